#pragma once

// Checks a server's certificate chain (DER, leaf first) against the system's trust store and
// an optional extra CA file, and the leaf against the host name or IP address the program
// connected to. libetpan, as Debian builds it, completes TLS handshakes without any check, so
// every connection passes through here before a password is sent.

#include <QByteArray>
#include <QList>
#include <QString>

// Empty when the chain is trusted and names host; otherwise the reason, for the user.
QString checkServerCertificate(const QList<QByteArray> &derChain, const QString &host, const QString &caFile);
