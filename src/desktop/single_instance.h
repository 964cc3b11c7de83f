#pragma once

// One running program per user. The first start takes a lock file in the user's runtime folder
// and listens on a local socket beside it; a later start finds the lock held, asks the first one
// through the socket to show its main window, and ends before it registers anything with CAPI
// (two registrations would announce every call twice).
//
// The lock, not the socket, decides who runs: QLockFile records the holder's process id, so a
// lock left by a killed program is recognised as stale and taken over, and the socket it left
// behind is removed before listening again.

#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;

class SingleInstance : public QObject
{
public:
    // What a later start asks of the running program.
    enum class Request
    {
        Show,      // bring the main window to the front
        StayHidden // a start for the notification area: the running program is enough
    };

    // folder holds the lock file and the socket; defaultFolder() in the program.
    explicit SingleInstance(QString folder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // The user's runtime folder (private to the user, emptied at log-out).
    static QString defaultFolder();

    // True: this process is the running program from now on and serves later starts.
    // False: another program runs; request was handed to it and this process should end.
    bool claim(Request request = Request::Show);

    // Called in the running program when a later start asks for the main window.
    std::function<void()> onShowRequest;

    QString lockFilePath() const;
    QString socketPath() const;

private:
    class Client;
    void listen();
    void serve();
    bool handOver(Request request);

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    int m_serverFd = -1;
    QSocketNotifier *m_serverNotifier = nullptr;
};
