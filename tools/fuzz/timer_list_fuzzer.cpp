// libFuzzer target: the timer list reader on arbitrary bytes. Checks that writing the list and
// reading it back gives the same entries, and that the display conversion of each description
// gives its bytes back.

#include <cstddef>
#include <algorithm>
#include <cstdint>

#include "fuzz_check.h"
#include "timers/timer_list.h"

namespace {

bool isAscii(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    TimerList list;
    list.appendFromFileData(bytes);

    TimerList again;
    again.appendFromFileData(list.toFileData());
    FUZZ_CHECK(again.entries() == list.entries());

    for (const TimerEntry &entry : list.entries()) {
        const QString shown = fileTextToDisplay(entry.description);
        // Text that was UTF-8 (or plain ASCII) comes back as the same bytes after an edit.
        if (shown != entry.description || isAscii(entry.description))
            FUZZ_CHECK(displayTextToFile(shown) == entry.description);
        FUZZ_CHECK(fileTextToDisplay(displayTextToFile(shown)) == shown);
    }
    return 0;
}
