// libFuzzer target: the vCard reader on arbitrary bytes, and every contact property the phone
// book can ask of each card it reads.

#include <cstddef>
#include <cstdint>

#include "common/error.h"
#include "fuzz_check.h"
#include "outlook/vcard_contacts.h"
#include "outlook/vcard_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QList<VCard> cards = parseVCards(bytes);
    volatile qsizetype sink = 0;
    for (const VCard &card : cards) {
        for (const VCardProperty &property : card.properties) {
            FUZZ_CHECK(!property.name.isEmpty());
            sink = sink + property.text().size() + property.components().size() + property.types().size();
        }
        for (const QString &name : contactPropertyNames()) {
            try {
                sink = sink + contactProperty(card, name).size();
            } catch (const BoxvisorError &) {
                FUZZ_CHECK(isContactGroup(card)); // only a group refuses its properties
            }
        }
    }
    (void)sink;
    return 0;
}
