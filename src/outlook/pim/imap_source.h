#pragma once

// The IMAP mailbox source: libetpan for the protocol (it has IDLE), GnuTLS to check the
// server's certificate (libetpan does not), GMime to decode. One worker thread owns the
// session: it logs in, selects the mailbox, waits in IDLE (or polls every pollSeconds where the
// server has no IDLE), and runs the calls of the owning thread in between. Messages are only
// ever fetched with BODY.PEEK, so looking at a mail never marks it as read.

#include <chrono>
#include <memory>

#include "outlook/mail_source.h"

class ImapMailSource final : public MailSource
{
public:
    explicit ImapMailSource(MailAccount account);
    ~ImapMailSource() override;
    ImapMailSource(const ImapMailSource &) = delete;
    ImapMailSource &operator=(const ImapMailSource &) = delete;

    void start() override;
    void setPassword(const QString &password) override;
    bool isConnected() const override;
    int count() override;
    int unseenCount() override;
    QList<std::optional<MailItem>> items(int first, int last) override;
    MailItem itemById(const QString &entryId) override;

    // When the worker last woke up to a notice from the server (for the latency benchmark).
    std::chrono::steady_clock::time_point lastNotice() const;

private:
    struct Worker;
    std::unique_ptr<Worker> m_worker;
};
