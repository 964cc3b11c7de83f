/*
 * Checks the text and number helpers behind the FTP window's status line. sizeText and
 * averageSpeedText format numbers with the locale they are given, and progressPosition maps bytes
 * onto a bar of ProgressSteps steps. TransferMeter measures speed across its start and
 * averageSpeed calls, and transferOutcomeText turns the error that ended a transfer into a
 * sentence. localFilePath joins a download folder with a name from the box or refuses the name.
 * German and US English are used side by side so that both decimal separators are checked.
 */
#include "boxtools/transfer_texts.h"

#include <gtest/gtest.h>

#include "boxtools/local_names.h"
#include "common/error.h"

namespace {
// Both locales are built explicitly, so results do not depend on the machine's own locale: German
// writes a decimal comma, US English a point.
const QLocale German(QLocale::German, QLocale::Germany);
const QLocale English(QLocale::English, QLocale::UnitedStates);
} // namespace

TEST(TransferTexts, SizeInMegabytes)
{
    struct Case
    {
        const char *name;
        qint64 bytes;
        const char *german;
        const char *english;
    };
    // Megabytes here are bytes divided by 1,000,000, with up to six decimals and no trailing
    // zeros. For example, 1500000 gives "1,5" and 1234567 gives "1,234567" in German. Two blanks
    // stand before MB.
    const Case cases[] = {
        {"OneAndAHalf", 1500000, "1,5  MB", "1.5  MB"},
        {"Whole", 1000000, "1  MB", "1  MB"},
        {"Zero", 0, "0  MB", "0  MB"},
        {"SixDecimals", 1234567, "1,234567  MB", "1.234567  MB"},
        // Above 4 GiB: no 32-bit wrap, no thousands separator.
        {"FourAndAHalfGiB", 4831838208, "4831,838208  MB", "4831.838208  MB"},
        {"Terabyte", 1234567890123, "1234567,890123  MB", "1234567.890123  MB"},
        // A refused size query reads as a sentence, not as 4294967295.
        {"Refused", -1, "Größe unbekannt", "Größe unbekannt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sizeText(c.bytes, German), QString::fromUtf8(c.german));
        EXPECT_EQ(sizeText(c.bytes, English), QString::fromUtf8(c.english));
    }
}

TEST(TransferTexts, AverageSpeed)
{
    // The speed shows two decimals in each case, so 12345.678 rounds to 12345,68. The label
    // wording is English whatever the locale; only the number follows it, and the bool picks the
    // upload wording.
    EXPECT_EQ(averageSpeedText(0, false, German), QStringLiteral("Average Download speed 0,00 KB/s"));
    EXPECT_EQ(averageSpeedText(12345.678, false, German),
              QStringLiteral("Average Download speed 12345,68 KB/s"));
    EXPECT_EQ(averageSpeedText(0.5, true, English), QStringLiteral("Average Uploade speed 0.50 KB/s"));
}

TEST(TransferTexts, ProgressPositionFitsAnyFileSize)
{
    struct Case
    {
        const char *name;
        qint64 done;
        qint64 total;
        int position;
    };
    // Five GiB exceeds 32 bits. "AlmostAllOfFiveGiB" expects ProgressSteps - 1, so the position is
    // rounded down and not to the nearest step. Progress past the total is capped at
    // ProgressSteps, and a total of 0 or -1 gives 0.
    constexpr qint64 GiB = qint64(1) << 30;
    const Case cases[] = {
        {"Start", 0, 1000, 0},
        {"Half", 500, 1000, ProgressSteps / 2},
        {"Done", 1000, 1000, ProgressSteps},
        {"HalfOfFiveGiB", 5 * GiB / 2, 5 * GiB, ProgressSteps / 2},
        {"AlmostAllOfFiveGiB", 5 * GiB - 1, 5 * GiB, ProgressSteps - 1},
        {"PastTheEnd", 1200, 1000, ProgressSteps},
        {"UnknownTotal", 500, 0, 0},
        {"RefusedTotal", 500, -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(progressPosition(c.done, c.total), c.position);
    }
}

// A small recording arrives between two ticks of a millisecond clock; its speed is still real.
TEST(TransferMeter, AFileThatArrivesAtOnceHasASpeed)
{
    // averageSpeed takes the byte count received so far. The calls at 0 and 100 can fall within
    // one millisecond, yet the speed must be positive, and lastSpeed must be positive too.
    TransferMeter meter;
    meter.start();
    meter.averageSpeed(0);
    EXPECT_GT(meter.averageSpeed(100), 0.0);
    EXPECT_GT(meter.lastSpeed(), 0.0);

    // A continued download: the part already there is no transfer, so no speed yet.
    meter.start(5000);
    // start(5000) counts 5000 bytes as already present. Reporting 5000 means nothing was
    // transferred, so the speed is exactly 0; 5100 means 100 new bytes.
    EXPECT_EQ(meter.averageSpeed(5000), 0.0);
    EXPECT_GT(meter.averageSpeed(5100), 0.0);
}

TEST(TransferTexts, OutcomeByErrorType)
{
    // The table holds these stack objects through pointers to std::exception; nullptr stands for a
    // transfer that ended without an error.
    const CancelledError cancelled(QStringLiteral("abgebrochen"));
    const LoginRefusedError refused(QStringLiteral("x"), 67);
    const RemoteFileMissingError missing(QStringLiteral("x"), 78, QStringLiteral("/hdd/movie/a.ts"));
    const FileError file(QStringLiteral("x"));
    const TransferError transfer(QStringLiteral("Transfer complete."), 28); // its text plays no part
    const struct
    {
        const char *name;
        const std::exception *error;
        const char *text;
    } cases[] = {
        {"Finished", nullptr, "Transfer complete."},
        {"Aborted", &cancelled, "Transfer aborted."},
        {"LoginRefused", &refused, "Transfer failed: login refused."},
        {"NotOnTheBox", &missing, "Transfer failed: file not on the box."},
        {"LocalFile", &file, "Transfer failed: local file error."},
        {"OtherTransferError", &transfer, "Transfer failed."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(transferOutcomeText(c.error), QString::fromLatin1(c.text));
    }
}

TEST(LocalNames, NamesThatWouldLeaveTheFolderAreRefused)
{
    // Each refused name throws FileError: empty, "." or "..", one with a slash or backslash, one
    // starting at the root, or one with a line break.
    for (const char *name : {"../evil.ts", "..", ".", "", "a/b.ts", "/etc/passwd", "..\\evil.ts", "a\nb.ts"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(localFilePath(QStringLiteral("/data/films"), QString::fromUtf8(name)), FileError);
    }
    // Two dots inside a name are allowed, and a trailing slash on the folder is not doubled in the
    // result.
    EXPECT_EQ(localFilePath(QStringLiteral("/data/films"), QStringLiteral("film..ts")),
              QStringLiteral("/data/films/film..ts"));
    EXPECT_EQ(localFilePath(QStringLiteral("/data/films/"), QStringLiteral("20061231 2015 - ARD.ts.001")),
              QStringLiteral("/data/films/20061231 2015 - ARD.ts.001"));
}
