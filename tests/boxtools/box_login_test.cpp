#include <gtest/gtest.h>

#include "app/curl_box_client.h"
#include "boxtools/box_requests.h"
#include "common/error.h"
#include "support/simbox.h"

// A box whose web interface asks for a log-in, as builds since mid-2004 do by default.
TEST(BoxLogin, EveryRequestCarriesTheLogInAndWithoutItTheErrorSaysWhy)
{
    SimBox::Options options;
    options.auth = QStringLiteral("root:dreambox");
    options.bigScreen = true;
    options.volume63 = true;
    SimBox box(options);
    auto client = makeCurlBoxClient([&] { return box.address(); });

    try {
        client->httpGet(volumeTarget(3, BoxFirmware::Firmware2003));
        FAIL() << "no error without a log-in";
    } catch (const TransferError &e) {
        EXPECT_EQ(e.code(), 401);
        EXPECT_TRUE(e.message().contains(QStringLiteral("verlangt eine Anmeldung"))) << e.what();
    }

    QString password = QStringLiteral("falsch");
    int refusals = 0;
    client->setLoginSource({[&] { return std::optional<BoxLogin>(BoxLogin{QStringLiteral("root"), password}); },
                            [&] { ++refusals; }});
    try {
        client->httpGet("/cgi-bin/currentService");
        FAIL() << "no error for a wrong password";
    } catch (const TransferError &e) {
        EXPECT_EQ(e.code(), 401);
        EXPECT_TRUE(e.message().contains(QStringLiteral("\"root\" abgelehnt"))) << e.what();
    }
    EXPECT_EQ(refusals, 1);

    password = QStringLiteral("dreambox");
    const QString entry = QStringLiteral("6dca:044d:0001:00c00000: Das Erste");
    EXPECT_NO_THROW(client->httpGet(zapTarget(entry, BoxFirmware::Firmware2004), AfterRequest::KeepOpen));
    EXPECT_NO_THROW(client->httpGet(volumeTarget(10, BoxFirmware::Firmware2004), AfterRequest::KeepOpen));
    EXPECT_EQ(client->httpGet("/cgi-bin/currentService"), QByteArray("1:0:1:6dca:044d:0001:c00000:0:0:0:"));
    EXPECT_EQ(box.state().value(QStringLiteral("volume")).toInt(), 63);
    EXPECT_EQ(refusals, 1);
}
