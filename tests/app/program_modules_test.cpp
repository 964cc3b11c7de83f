// The program reaches libcurl and libphonenumber only through its modules (box/box_module.h,
// callnotify/number_notation.h). This test program links neither library: each must be mapped
// only once the first request or comparison has loaded its module, and work through it.

#include <gtest/gtest.h>

#include <QFile>

#include <link.h>

#include <cstring>

#include "box/box_module.h"
#include "callnotify/number_notation.h"
#include "support/simbox.h"

namespace {

bool mapped(const char *prefix)
{
    struct Search
    {
        const char *prefix;
        bool found = false;
    } search{prefix};
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            auto *s = static_cast<Search *>(data);
            const char *slash = std::strrchr(info->dlpi_name, '/');
            const char *name = slash ? slash + 1 : info->dlpi_name;
            if (std::strncmp(name, s->prefix, std::strlen(s->prefix)) == 0)
                s->found = true;
            return 0;
        },
        &search);
    return search.found;
}

} // namespace

TEST(ProgramModules, BoxClientLoadsLibcurlAtTheFirstRequestAndKeepsTheLogInGivenBefore)
{
    SimBox::Options options;
    options.auth = QStringLiteral("root:dreambox");
    SimBox box(options);
    QFile recording(box.filePath(QStringLiteral("/hdd/movie/Tagesschau.ts")));
    ASSERT_TRUE(recording.open(QIODevice::WriteOnly));
    recording.close();

    auto client = makeBoxClient([&] { return box.address(); });
    int refusals = 0;
    client->setLoginSource({[] { return std::optional<BoxLogin>(BoxLogin{QStringLiteral("root"), QStringLiteral("dreambox")}); },
                            [&] { ++refusals; },
                            {}});
    EXPECT_EQ(client->address(), box.address());
    EXPECT_FALSE(mapped("libcurl"));

    // Without the log-in the box would answer 401, which throws.
    EXPECT_TRUE(client->httpGet("/cgi-bin/currentService").startsWith("1:0:1:"));
    EXPECT_EQ(box.requests(), QList<QByteArray>{"/cgi-bin/currentService"});
    EXPECT_EQ(refusals, 0);
    EXPECT_TRUE(mapped("libboxvisor_curl"));
    EXPECT_TRUE(mapped("libcurl"));

    const std::unique_ptr<FtpSession> ftp = client->ftpConnect();
    ftp->changeDir(QStringLiteral("/hdd/movie"));
    EXPECT_EQ(ftp->listNames(), QStringList{QStringLiteral("Tagesschau.ts")});
    ftp->quit();
}

TEST(ProgramModules, NumberNotationsLoadLibphonenumberAtTheFirstComparison)
{
    // Blank texts are no number; they need no module.
    EXPECT_TRUE(numberNotationKey(QStringLiteral("  ")).isEmpty());
    EXPECT_FALSE(mapped("libphonenumber"));
    EXPECT_FALSE(mapped("libprotobuf"));

    EXPECT_TRUE(sameNumberNotation(QStringLiteral("+49 30 1234567"), QStringLiteral("(030) 123 45 67")));
    EXPECT_FALSE(sameNumberNotation(QStringLiteral("+49 30 1234567"), QStringLiteral("+49 40 1234567")));
    EXPECT_EQ(numberNotationKey(QStringLiteral("0049301234567")), QStringLiteral("+49301234567"));
    EXPECT_TRUE(mapped("libboxvisor_phonenumber"));
    EXPECT_TRUE(mapped("libphonenumber"));
}
