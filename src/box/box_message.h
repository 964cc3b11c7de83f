#pragma once

// Messages on the TV through the box's message request. Their texts stay plain, as the user
// reads them on the PC, until the request is built here: the letter table spells German and a
// few accented letters in ASCII, then the text is percent-encoded, so that the box shows the
// same characters whatever the text holds.

#include <QByteArray>
#include <QString>

// German letters and a few accented ones spelt in ASCII, each in its case ("ä" -> "ae",
// "ß" -> "ss", "é" -> "e"); other letters are kept.
QString applyLetterTable(QString text);

// A text for the TV, built from the program's own words and outside text (a caller's name or
// number, a mail's sender or subject, a reminder).
class BoxText
{
public:
    // The program's own words: blanks go as "%20", line breaks as "%0a" and their punctuation
    // (":", "?", "*", ";", ")", ">") as it is, the way the box has always been sent them.
    BoxText &words(const QString &text);
    // Outside text: every byte but the unreserved URL characters is escaped, '%' included.
    BoxText &text(const QString &text);

    // As the user reads it (before the letter table).
    const QString &plain() const { return m_plain; }
    const QByteArray &encoded() const { return m_encoded; }

private:
    QString m_plain;
    QByteArray m_encoded;
};

struct BoxMessage
{
    QString timeout; // seconds as the user typed them
    BoxText caption;
    BoxText body;
};

// "/cgi-bin/xmessage?timeout=" + timeout + "&caption=" + caption + "&body=" + body.
QByteArray messageTarget(const BoxMessage &message);

// The activity log's line for a message the box refused or never got: its body on one line,
// then the cause.
QString messageNotSentLine(const BoxMessage &message, const QString &cause);
