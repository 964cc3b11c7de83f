// The program with "Router CAPI over TCP": it points the CAPI library's fritzbox driver at the
// router (here the simulated exchange speaking that framing with five controllers) without any
// configuration file, listens on all controllers, lets every call ring on (Reject 1) and
// announces the SIP call on controller 5 but not the router's own extension ("**610").

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "support/program_process.h"
#include "support/simbox.h"
#include "support/simexchange.h"
#include "support/wait.h"

TEST(RouterCapiProgramE2e, AnnouncesSipCallsAndNotTheRoutersExtensions)
{
    SimExchange::Options options;
    options.controllers = 5;
    options.framing = QStringLiteral("fritzbox");
    SimExchange router(options);
    SimBox box;
    ProgramProcess program;
    QTemporaryDir home; // no .capi20rc: the program gives the library its line itself
    ASSERT_TRUE(program.isValid() && home.isValid());
    ASSERT_TRUE(ProgramProcess::writeFile(program.startDir() + QStringLiteral("/SMSProvider.txt"),
                                          "[Vodafone D2]; (D);01722278020;160;;UCP\r\n"));
    ASSERT_TRUE(ProgramProcess::writeFile(program.programDir() + QStringLiteral("/Boxvisor.ini"),
                                          "[FrmConfig]\nEdtBoxIP=" + box.address().toUtf8() +
                                              "\nEdtTime=10\n[CallSource]\nKind=2\nRouterAddress=127.0.0.1\n"
                                              "CapiPort=" +
                                              QByteArray::number(router.capiPort()) +
                                              "\nCapiController=0\n"));
    ASSERT_TRUE(program.start(home.path()));

    ASSERT_TRUE(router.waitFor(QStringLiteral("LISTEN_REQ"), 5, 30000)) << program.output().toStdString();
    QList<int> listened;
    for (const SimExchange::Message &m : router.received(QStringLiteral("LISTEN_REQ")))
        listened << m.fields.value(QStringLiteral("controller")).toInt();
    std::sort(listened.begin(), listened.end());
    EXPECT_EQ(listened.mid(0, 5), (QList<int>{1, 2, 3, 4, 5}));

    // The library is listening from the window's creation on; the box address comes with the
    // settings at the end of the start-up.
    ASSERT_TRUE(program.waitForOutput("start-up done")) << program.output().toStdString();

    router.placeCall(QStringLiteral("**610"), 0x00, 0x80, QStringLiteral("41"), 16, 5);
    ASSERT_TRUE(router.waitFor(QStringLiteral("CONNECT_RESP"), 1));
    router.placeCall(QStringLiteral("301234"), 0x21, 0x80, QStringLiteral("41"), 16, 5);
    ASSERT_TRUE(router.waitFor(QStringLiteral("CONNECT_RESP"), 2));
    for (const SimExchange::Message &m : router.received(QStringLiteral("CONNECT_RESP")))
        EXPECT_EQ(m.fields.value(QStringLiteral("reject")).toInt(), 1) << "the phones keep ringing";

    ASSERT_TRUE(waitUntil([&box] { return !box.requests().isEmpty(); }, 10000))
        << program.output().toStdString();
    QTest::qWait(300);
    EXPECT_EQ(box.requests(),
              QList<QByteArray>{"/cgi-bin/xmessage?timeout=10&caption=Ein%20Anruf%20kommt...&body="
                                "Anrufer:%200301234%20:%20kein%20Name%20im%20Telefonbuch"});
}
