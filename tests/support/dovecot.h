#pragma once

// A throwaway IMAP server for tests: Debian's dovecot on a loopback address of its own, with a
// temporary configuration, one user (test@example.org / "secret"), a maildir, and a server
// certificate signed by a test CA made at start (EC P-256). Ports: IMAP 14143, IMAPS 14993.
//
//   DovecotPeer mail;                        // throws std::runtime_error when it cannot start
//   mail.deliver("From: a@b\r\nSubject: x\r\n\r\nbody\r\n");   // into Maildir/new, as an MTA does
//   EXPECT_EQ(mail.seenCount(), 0);
//
// stop() ends the server with every process and session of it, as a service manager stops it;
// start() starts it again on the same folder and address.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class QProcess;
class QTemporaryDir;

class DovecotPeer
{
public:
    struct Options
    {
        // subjectAltName of the server certificate; empty: the peer's address and localhost.
        QString certNames;
    };

    DovecotPeer();
    explicit DovecotPeer(const Options &options);
    ~DovecotPeer();
    DovecotPeer(const DovecotPeer &) = delete;
    DovecotPeer &operator=(const DovecotPeer &) = delete;

    QString address() const { return m_address; }
    static constexpr int ImapPort = 14143;
    static constexpr int ImapsPort = 14993;
    static QString user() { return QStringLiteral("test@example.org"); }
    static QString password() { return QStringLiteral("secret"); }
    // The test CA's certificate (PEM), and one of an unrelated CA.
    QString caFile() const;
    QString otherCaFile() const;

    // Drops a whole message (CRLF line ends) into the maildir, as a delivery agent does.
    void deliver(const QByteArray &message);
    int messageCount() const;
    // Messages carrying \Seen.
    int seenCount() const;

    void start();
    void stop();
    bool isRunning() const;

    // What the server logged so far, and the processes of this instance still alive (for the
    // message of a failed wait).
    QString logText() const;
    QString processes() const;

private:
    void makeCertificates(const Options &options);
    void writeConfig();
    QString maildir() const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    qint64 m_group = 0; // process group of the running instance
    QString m_address;
    int m_delivered = 0;
};
