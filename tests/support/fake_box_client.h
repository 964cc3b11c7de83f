/*
 * Stands in for the box behind the BoxClient interface without any network. FTP sessions it hands
 * out read and write the public files map, so a test seeds remote content by inserting into files
 * and checks uploads the same way. httpGet and ftpConnect log each call before looking at
 * reachable, so a test can count attempts made while the box is down. Both then throw
 * TransferError when reachable is false. Sessions keep a reference to their client and must not
 * outlive it.
 */
#pragma once

// A box client held in memory for the window and call tests: remote files in a map, every GET
// (also one the box did not answer) and every connection recorded, and a switch that makes the
// box unreachable.

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>

#include "box/box_client.h"
#include "common/error.h"

class FakeBoxClient final : public BoxClient
{
public:
    QHash<QString, QByteArray> files; // remote path -> content
    QList<QByteArray> requests;
    QList<AfterRequest> afters; // how each request left the connection
    int connects = 0;
    bool reachable = true;

    QString address() const override { return QStringLiteral("192.0.2.1"); }

    // Any target gets the same "+ok" body; nothing in files is consulted.
    QByteArray httpGet(const QByteArray &target, AfterRequest after) override
    {
        requests.append(target);
        afters.append(after);
        if (!reachable)
            throw TransferError(QStringLiteral("Die Box 192.0.2.1 antwortet nicht."), 7);
        return QByteArrayLiteral("+ok");
    }

    std::unique_ptr<FtpSession> ftpConnect() override
    {
        ++connects;
        if (!reachable)
            throw TransferError(QStringLiteral("Die Box 192.0.2.1 antwortet nicht."), 7);
        return std::make_unique<Session>(*this);
    }

private:
    class Session final : public FtpSession
    {
    public:
        explicit Session(FakeBoxClient &box) : m_box(box) {}
        void changeDir(const QString &) override {}
        void retrieve(const QString &remote, const QString &localPath,
                      const TransferProgress &progress) override
        {
            // A missing remote path raises an FTP-style 550 error carrying the path, before any
            // local file is created.
            if (!m_box.files.contains(remote))
                throw RemoteFileMissingError(QStringLiteral("550 ") + remote, 550, remote);
            const QByteArray data = m_box.files.value(remote);
            // Progress is reported once, with done equal to total, e.g. (42, 42) for a 42-byte
            // file.
            if (progress)
                progress(data.size(), data.size());
            QFile file(localPath);
            if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
                throw FileError(QStringLiteral("cannot write ") + localPath);
        }
        void store(const QString &localPath, const QString &remote, const TransferProgress &) override
        {
            QFile file(localPath);
            if (!file.open(QIODevice::ReadOnly))
                throw FileError(QStringLiteral("cannot read ") + localPath);
            m_box.files.insert(remote, file.readAll());
        }
        QStringList listNames(const QString &) override { return {}; }
        // An unknown path yields 0, the size of the empty default value.
        qint64 size(const QString &remote) override { return m_box.files.value(remote).size(); }
        void abort() override {}
        void quit() override {}
        void disconnect() override {}

    private:
        FakeBoxClient &m_box;
    };
};
