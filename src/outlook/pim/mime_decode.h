#pragma once

// MIME decoding through GMime: RFC 2047 header words in any charset, and the readable text
// and attachment names of a whole message (quoted-printable and base64 bodies, multipart
// mails, HTML-only mails). Bad input gives what could be read, never a crash.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace mime {

// A header value as sent (encoded words, or raw 8-bit text) as Unicode.
QString decodeHeader(const QByteArray &raw);

struct MessageText
{
    QString body;
    QStringList attachmentNames;
};

// The first text/plain part that is not an attachment, else the first text/html part without
// its tags; and the names of the attachments.
MessageText decodeMessage(const QByteArray &message);

} // namespace mime
