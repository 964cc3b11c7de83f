// libFuzzer target: the recordings list reader on arbitrary bytes. Run by hand:
//   recordings_list_fuzzer -max_len=4096 tools/fuzz/corpus/recordings_list

#include <cstddef>
#include <cstdint>

#include "boxtools/recordings_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A copy of exactly size bytes, so that reading past the input is caught.
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QList<RecordingEntry> entries = parseRecordingsList(bytes);
    volatile qsizetype sink = 0;
    for (const RecordingEntry &e : entries)
        sink = sink + e.description.size() + e.service.size() + e.type.size() + e.fileName.size();
    return 0;
}
