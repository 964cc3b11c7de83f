#pragma once

// Text helpers shared by the UCP and TAP devices: where a long text is split, the digits of a
// number, and the reduction of a text to the 7-bit characters the centres take.

#include <QByteArray>
#include <QString>
#include <QStringList>

struct TSplitPoint
{
    int End = 0;       // last character of the part, 1-based
    bool More = false; // text follows after End
};

// The part of text that starts at position from (1-based) and holds at most max characters.
// It ends at the last break character (" !,.:;?") within reach, which stays with the part; with
// no break character it is cut at max characters. The part is never empty and never reaches
// back before from (max below 1 counts as 1).
TSplitPoint SplitPoint(const QString &text, int from, int max);

// The parts a message text goes out in, in order; always at least one (an empty text is one
// empty part). A text of at most max characters goes whole. A longer one is split at the break
// points above when autoSplitting is on, else cut after max characters and the rest dropped.
QStringList SplitText(const QString &text, int max, bool autoSplitting);

// The characters "0" to "9" of s, in order.
QString DigitsOnly(const QString &s);

enum class TTextFilter
{
    Ucp, // German letters, "ß" and "§" to the national variant's codes
    Tap, // only the umlauts; "ß" and "§" go like every other 8-bit character
};

// The text as the centre takes it: national substitutions, line feeds removed, carriage returns
// to blanks, every character above 0x7F removed. For TAP the other control characters go too,
// since they would end the block early.
QByteArray FilterText(const QString &text, TTextFilter filter);

// Each byte as two upper-case hexadecimal digits (IA5 hex): "abc" is "616263".
QByteArray HexEncode(const QByteArray &bytes);
