#pragma once

// A folder served over HTTP on loopback by Python's file server, for calendar addresses; with a
// user, only to requests that log in as that user with that password (HTTP Basic, 401 otherwise).
//
//   HttpFolder http(QStringLiteral("anna"), QStringLiteral("geheim"));
//   http.put("cal.ics", bytes);
//   fetch(http.url("cal.ics"));                 // http://127.0.0.1:<port>/cal.ics
//
// port() is 0 when the server did not start.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class HttpFolder
{
public:
    explicit HttpFolder(const QString &user = {}, const QString &password = {});
    ~HttpFolder();
    HttpFolder(const HttpFolder &) = delete;
    HttpFolder &operator=(const HttpFolder &) = delete;

    QString url(const char *name) const;
    void put(const char *name, const QByteArray &bytes);
    int port() const { return m_port; }

private:
    QTemporaryDir m_dir;
    QProcess m_server;
    int m_port = 0;
};
