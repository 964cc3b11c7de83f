/*
 * Converts between Windows-1252 bytes and QString using a 32-entry table for bytes 0x80..0x9F;
 * every other byte equals its own Latin-1 code point. Decoding maps each byte straight to one
 * QChar. Encoding reverses this with a range test and, for any other character, a linear search of
 * the same table. The UTF-8 fallback decodes the whole input a second time as Windows-1252 only
 * when the UTF-8 decoder reports an error.
 */
#include "common/windows1252.h"

#include <QStringDecoder>

#include <array>

namespace {

// Windows-1252 differs from Latin-1 only in 0x80..0x9F.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

QString decodeCp1252(QByteArrayView bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out.append(b >= 0x80 && b < 0xA0 ? QChar(kCp1252High[b - 0x80]) : QChar(b));
    }
    return out;
}

QString decodeUtf8OrCp1252(QByteArrayView bytes)
{
    // Stateless, so that a sequence cut at the end counts as an error instead of vanishing.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    // One invalid sequence anywhere sends the whole input to Windows-1252, so mixed text is never
    // decoded part one way and part the other.
    return utf8.hasError() ? decodeCp1252(bytes) : text;
}

QByteArray encodeCp1252(const QString &text, bool *ok)
{
    QByteArray out;
    out.reserve(text.size());
    *ok = true;
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out.append(static_cast<char>(u));
            continue;
        }
        bool found = false;
        for (std::size_t i = 0; i < kCp1252High.size(); ++i) {
            if (kCp1252High[i] == u) {
                // The table index gives back the byte: index 0 is byte 0x80, index 31 is byte
                // 0x9F.
                out.append(static_cast<char>(0x80 + i));
                found = true;
                break;
            }
        }
        if (!found) {
            *ok = false;
            return {};
        }
    }
    return out;
}
