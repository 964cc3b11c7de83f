#pragma once

// Windows-1252, the 8-bit code page of files written by older Windows programs (settings files,
// address-book exports). Qt's own converters do not offer it without ICU codecs.

#include <QByteArray>
#include <QString>

// Every byte maps to one character; the five unassigned bytes keep their C1 code points, so a
// decode/encode round trip returns the same bytes.
QString decodeCp1252(QByteArrayView bytes);
// Text files of the program may be saved in UTF-8 or in the old code page: UTF-8 when the bytes
// are valid UTF-8 (a leading byte-order mark dropped), else Windows-1252.
QString decodeUtf8OrCp1252(QByteArrayView bytes);
// Empty result and ok=false when a character has no Windows-1252 byte.
QByteArray encodeCp1252(const QString &text, bool *ok);
