// libFuzzer target: the pay-TV guide files reader on arbitrary bytes, read as the movie guide
// and as the erotic guide for 5 July 2003. Checks that every item fits its day and a column of
// its file, that only a heading line starts a programme, and that CR LF line ends read like LF.

#include <cstddef>
#include <cstdint>

#include <QDate>

#include "fuzz_check.h"
#include "planner/guide_reader.h"

namespace {

bool columnOfFile(GuideFile file, int position)
{
    for (const GuidePass &pass : guidePasses())
        if (pass.file == file && pass.position == position)
            return true;
    return false;
}

// How many (line, pass) pairs there are where the line holds the pass's heading.
qsizetype headingHits(const QByteArray &bytes, GuideFile file)
{
    qsizetype count = 0;
    for (const QByteArray &line : bytes.split('\n'))
        for (const GuidePass &pass : guidePasses())
            count += pass.file == file && line.contains(pass.heading) ? 1 : 0;
    return count;
}

GuideReadResult readGuide(const QByteArray &bytes, GuideFile file)
{
    GuideReadResult result;
    readGuideData(bytes, file, QDate(2003, 7, 5), QStringLiteral("guide.txt"), result);
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    for (const GuideFile file : {GuideFile::Movie, GuideFile::Erotic}) {
        const GuideReadResult result = readGuide(bytes, file);
        volatile qsizetype sink = 0;
        for (const PlannerProgramme &item : result.items) {
            FUZZ_CHECK(columnOfFile(file, item.position));
            FUZZ_CHECK(item.startSeconds >= 0 && item.startSeconds < SecondsPerDay);
            FUZZ_CHECK(item.durationSeconds >= 0 && item.durationSeconds < SecondsPerDay);
            sink = sink + item.text().size() + item.hint().size() + item.endOnDay();
        }
        sink = sink + skippedProgrammesMessage(result.skipped).size();
        (void)sink;
        // A line starts at most one programme for each pass whose heading it holds.
        FUZZ_CHECK(result.items.size() + result.skipped.size() <= headingHits(bytes, file));

        // The operator's files come with CR LF; the reader must not care.
        if (!bytes.contains('\r')) {
            QByteArray crlf = bytes;
            crlf.replace("\n", "\r\n");
            const GuideReadResult again = readGuide(crlf, file);
            FUZZ_CHECK(again.items == result.items);
            FUZZ_CHECK(again.skipped == result.skipped);
        }
    }
    return 0;
}
