#pragma once

// The readable text of an HTML mail part: tags dropped, scripts and styles left out, line
// breaks where blocks end, character references decoded. Not a renderer: enough to show and
// read a mail whose sender sent no plain-text part.

#include <QString>

QString htmlToText(const QString &html);
