#include "settings/calendar_address.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "settings/settings_file.h"
#include "support/qt_printers.h"
#include "support/test_files.h"

namespace {

struct SplitCase
{
    const char *name;
    const char *typed;
    const char *kept;  // the address as stored: the user at most
    const char *shown; // as texts show it
    bool hasUser;
    const char *user;
    const char *host;
    const char *password; // nullptr: none
};

const SplitCase kSplitCases[] = {
    {"with password", "https://anna:geheim@cloud.example.org/cal.ics",
     "https://anna@cloud.example.org/cal.ics", "https://cloud.example.org/cal.ics", true, "anna",
     "cloud.example.org", "geheim"},
    {"user only", "https://anna@cloud.example.org/cal.ics", "https://anna@cloud.example.org/cal.ics",
     "https://cloud.example.org/cal.ics", true, "anna", "cloud.example.org", nullptr},
    {"no user", "https://cloud.example.org/cal.ics", "https://cloud.example.org/cal.ics",
     "https://cloud.example.org/cal.ics", false, "", "cloud.example.org", nullptr},
    {"an '@' in the path is no user", "https://cloud.example.org/dav/calendars/anna@example.org/p?export",
     "https://cloud.example.org/dav/calendars/anna@example.org/p?export",
     "https://cloud.example.org/dav/calendars/anna@example.org/p?export", false, "", "cloud.example.org",
     nullptr},
    {"file path with ':' and '@'", "/home/anna/a:b@c/cal.ics", "/home/anna/a:b@c/cal.ics",
     "/home/anna/a:b@c/cal.ics", false, "", "", nullptr},
    {"file address", "file:///home/anna/x:y@z.ics", "file:///home/anna/x:y@z.ics",
     "file:///home/anna/x:y@z.ics", false, "", "", nullptr},
    {"webcal, port, '@' in the query, spaces around",
     "  WEBCAL://Bert:Pw@Kalender.Example.ORG:8443/k.ics?t=a@b ",
     "WEBCAL://Bert@Kalender.Example.ORG:8443/k.ics?t=a@b", "WEBCAL://Kalender.Example.ORG:8443/k.ics?t=a@b",
     true, "Bert", "kalender.example.org", "Pw"},
    {"raw '@', ':' and '%' in the password", "https://anna:p@ss:w%2Frd 100%@host/c.ics",
     "https://anna@host/c.ics", "https://host/c.ics", true, "anna", "host", "p@ss:w/rd 100%"},
    {"encoded user and password", "https://anna%40example.org:%C3%A4%20x@host/c",
     "https://anna%40example.org@host/c", "https://host/c", true, "anna@example.org", "host", "\xc3\xa4 x"},
    {"IPv6 host", "http://anna:pw@[::1]:8080/c.ics", "http://anna@[::1]:8080/c.ics",
     "http://[::1]:8080/c.ics", true, "anna", "::1", "pw"},
    {"empty password", "https://anna:@host/c", "https://anna@host/c", "https://host/c", true, "anna", "host",
     nullptr},
    {"no authority end", "https://anna:pw@host", "https://anna@host", "https://host", true, "anna", "host",
     "pw"},
};

TEST(CalendarAddress, PasswordIsSplitOffAndNeverShown)
{
    for (const SplitCase &c : kSplitCases) {
        SCOPED_TRACE(c.name);
        const CalendarAddress a = splitCalendarAddress(QString::fromUtf8(c.typed));
        EXPECT_EQ(a.location, QString::fromUtf8(c.kept));
        EXPECT_EQ(a.hasUser, c.hasUser);
        EXPECT_EQ(a.user, QString::fromUtf8(c.user));
        EXPECT_EQ(a.host, QString::fromUtf8(c.host));
        EXPECT_EQ(a.password,
                  c.password ? std::optional<QString>(QString::fromUtf8(c.password)) : std::nullopt);
        EXPECT_EQ(calendarLocationShown(QString::fromUtf8(c.typed)), QString::fromUtf8(c.shown));
        // Split once is split for good: the kept address holds nothing more to take.
        EXPECT_EQ(splitCalendarAddress(a.location).location, a.location);
        EXPECT_FALSE(splitCalendarAddress(a.location).password);
    }
}

TEST(CalendarAddress, SettingsFileNeverHoldsThePassword)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Boxvisor.ini"));
    ConfigSettings s;
    s.CalendarLocation = QStringLiteral("https://anna:geheim@cloud.example.org/cal.ics");
    saveSettings(path, s);
    const QByteArray text = testfiles::readOrEmpty(path);
    EXPECT_FALSE(text.contains("geheim")) << text.constData();
    EXPECT_EQ(loadSettings(path).CalendarLocation, QStringLiteral("https://anna@cloud.example.org/cal.ics"));
}

} // namespace
