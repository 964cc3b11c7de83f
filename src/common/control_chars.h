#pragma once

// Texts from outside (calendar summaries, mail headers and bodies) may carry control characters
// that the box would show as garbage or act on. They are taken out where such texts are read.

#include <QString>
#include <QStringView>

enum class LineBreaks
{
    ToBlank, // a one-line text: CR, LF and tabs become blanks
    Keep     // a body of lines: CR, LF and tabs stay
};

// The text without C0 controls (but for the line breaks and tabs named above), DEL and C1 controls.
QString withoutControlChars(QStringView text, LineBreaks breaks = LineBreaks::ToBlank);
