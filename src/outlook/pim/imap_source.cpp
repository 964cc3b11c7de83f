#include "outlook/pim/imap_source.h"

#include "common/error.h"
#include "outlook/pim/mime_decode.h"
#include "outlook/pim/tls_check.h"

#include <libetpan/libetpan.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QTimeZone>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace {

// Far beyond any real mail text; the rest of a huge message is never fetched.
constexpr uint32_t MaxMessageBytes = 2 * 1024 * 1024;
constexpr int MaxBackoffSeconds = 300;
// Servers drop an IDLE after 30 minutes; it is renewed before that.
constexpr int IdleRenewMs = 25 * 60 * 1000;
constexpr time_t NetworkTimeoutSeconds = 15;

using Clock = std::chrono::steady_clock;

bool isLoopback(const QString &host)
{
    return host == QLatin1String("localhost") || host.startsWith(QLatin1String("127.")) || host == QLatin1String("::1");
}

QString responseText(mailimap *imap)
{
    if (imap && imap->imap_response)
        return QString::fromUtf8(imap->imap_response).trimmed();
    return {};
}

// An IMAP failure the worker reports; sessionLost means the connection is gone.
struct ImapFailure
{
    QString message;
    bool sessionLost = true;
    bool loginRefused = false;
};

template<typename T, void (*Free)(T *)>
struct Owned
{
    T *p = nullptr;
    ~Owned()
    {
        if (p)
            Free(p);
    }
};

QDateTime toDateTime(const mailimap_date_time *dt)
{
    if (!dt)
        return {};
    const int sign = dt->dt_zone < 0 ? -1 : 1;
    const int zone = dt->dt_zone * sign;
    const int offset = sign * ((zone / 100) * 3600 + (zone % 100) * 60);
    QDateTime t(QDate(dt->dt_year, dt->dt_month, dt->dt_day), QTime(dt->dt_hour, dt->dt_min, dt->dt_sec),
                Qt::OffsetFromUTC, offset);
    return t.isValid() ? t.toLocalTime() : QDateTime();
}

const mailimap_address *firstFrom(const mailimap_envelope *env)
{
    if (!env || !env->env_from || !env->env_from->frm_list)
        return nullptr;
    clistiter *it = clist_begin(env->env_from->frm_list);
    return it ? static_cast<const mailimap_address *>(clist_content(it)) : nullptr;
}

QString addressOf(const mailimap_address *address)
{
    if (!address)
        return {};
    QString mailbox = address->ad_mailbox_name ? QString::fromUtf8(address->ad_mailbox_name) : QString();
    if (address->ad_host_name)
        mailbox += QLatin1Char('@') + QString::fromUtf8(address->ad_host_name);
    return mailbox;
}

QString senderOf(const mailimap_address *address)
{
    if (!address)
        return {};
    if (address->ad_personal_name) {
        const QString name = mime::decodeHeader(QByteArray(address->ad_personal_name));
        if (!name.isEmpty())
            return name;
    }
    return addressOf(address);
}

struct Fetched
{
    uint32_t seq = 0;
    uint32_t uid = 0;
    MailItem item;
    QByteArray message;
};

Fetched parseAttributes(const mailimap_msg_att *att, uint32_t uidValidity)
{
    Fetched f;
    f.seq = att->att_number;
    bool seen = false;
    for (clistiter *it = clist_begin(att->att_list); it; it = clist_next(it)) {
        const auto *item = static_cast<const mailimap_msg_att_item *>(clist_content(it));
        if (item->att_type == MAILIMAP_MSG_ATT_ITEM_DYNAMIC) {
            // "FLAGS ()" comes without a list at all.
            const clist *flags = item->att_data.att_dyn ? item->att_data.att_dyn->att_list : nullptr;
            if (!flags)
                continue;
            for (clistiter *fi = clist_begin(const_cast<clist *>(flags)); fi; fi = clist_next(fi)) {
                const auto *ff = static_cast<const mailimap_flag_fetch *>(clist_content(fi));
                if (ff->fl_type == MAILIMAP_FLAG_FETCH_OTHER && ff->fl_flag && ff->fl_flag->fl_type == MAILIMAP_FLAG_SEEN)
                    seen = true;
            }
            continue;
        }
        const mailimap_msg_att_static *st = item->att_data.att_static;
        if (!st)
            continue;
        switch (st->att_type) {
        case MAILIMAP_MSG_ATT_UID:
            f.uid = st->att_data.att_uid;
            break;
        case MAILIMAP_MSG_ATT_INTERNALDATE:
            f.item.receivedTime = toDateTime(st->att_data.att_internal_date);
            break;
        case MAILIMAP_MSG_ATT_ENVELOPE:
            if (st->att_data.att_env) {
                const mailimap_address *from = firstFrom(st->att_data.att_env);
                f.item.senderName = senderOf(from);
                f.item.senderAddress = addressOf(from);
                if (st->att_data.att_env->env_subject)
                    f.item.subject = mime::decodeHeader(QByteArray(st->att_data.att_env->env_subject));
            }
            break;
        case MAILIMAP_MSG_ATT_BODY_SECTION:
            if (st->att_data.att_body_section && st->att_data.att_body_section->sec_body_part)
                f.message = QByteArray(st->att_data.att_body_section->sec_body_part,
                                       qsizetype(st->att_data.att_body_section->sec_length));
            break;
        default:
            break;
        }
    }
    f.item.unRead = !seen;
    f.item.entryId = QStringLiteral("%1:%2").arg(uidValidity).arg(f.uid);
    return f;
}

mailimap_fetch_type *listingFetchType(bool withMessage)
{
    mailimap_fetch_type *ft = mailimap_fetch_type_new_fetch_att_list_empty();
    mailimap_fetch_type_new_fetch_att_list_add(ft, mailimap_fetch_att_new_flags());
    mailimap_fetch_type_new_fetch_att_list_add(ft, mailimap_fetch_att_new_uid());
    mailimap_fetch_type_new_fetch_att_list_add(ft, mailimap_fetch_att_new_internaldate());
    mailimap_fetch_type_new_fetch_att_list_add(ft, mailimap_fetch_att_new_envelope());
    if (withMessage) {
        mailimap_section *whole = mailimap_section_new(nullptr);
        mailimap_fetch_type_new_fetch_att_list_add(
            ft, mailimap_fetch_att_new_body_peek_section_partial(whole, 0, MaxMessageBytes));
    }
    return ft;
}

} // namespace

struct ImapMailSource::Worker
{
    struct Job
    {
        std::function<void(mailimap *)> run;
        std::atomic<bool> done{false};
        QString error;
    };

    ImapMailSource &owner;
    MailAccount account;
    QObject context; // lives on the owner's thread; events are posted to it
    std::thread thread;
    std::mutex mutex;
    std::deque<std::shared_ptr<Job>> jobs;
    QString password;
    bool havePassword = false;
    bool stop = false;
    int wakeRead = -1;
    int wakeWrite = -1;
    std::atomic<bool> connected{false};
    std::atomic<Clock::rep> noticeAt{0};

    // Worker-only state.
    mailimap *imap = nullptr;
    uint32_t uidValidity = 0;
    uint32_t highestUid = 0;

    Worker(ImapMailSource &o, MailAccount a) : owner(o), account(std::move(a))
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            wakeRead = fds[0];
            wakeWrite = fds[1];
        }
    }

    ~Worker()
    {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        wake();
        if (thread.joinable())
            thread.join();
        if (wakeRead >= 0)
            ::close(wakeRead);
        if (wakeWrite >= 0)
            ::close(wakeWrite);
    }

    void wake()
    {
        if (wakeWrite >= 0) {
            const char b = 1;
            [[maybe_unused]] const ssize_t n = ::write(wakeWrite, &b, 1);
        }
    }

    void drainWake()
    {
        char buf[64];
        while (::read(wakeRead, buf, sizeof buf) > 0) {
        }
    }

    void post(std::function<void()> f)
    {
        QMetaObject::invokeMethod(&context, std::move(f), Qt::QueuedConnection);
    }

    void log(const QString &text)
    {
        post([this, text] {
            if (owner.OnLog)
                owner.OnLog(text);
        });
    }

    QString where() const { return QStringLiteral("%1@%2:%3").arg(account.user, account.server).arg(account.port); }

    bool stopping()
    {
        std::lock_guard lock(mutex);
        return stop;
    }

    // Waits until woken or ms have passed (-1: until woken).
    void waitWake(int ms)
    {
        pollfd p{wakeRead, POLLIN, 0};
        ::poll(&p, 1, ms);
        drainWake();
    }

    void dropSession()
    {
        if (imap) {
            mailimap_free(imap);
            imap = nullptr;
        }
        connected = false;
    }

    void check(int rc, const char *what)
    {
        if (rc == MAILIMAP_NO_ERROR)
            return;
        const bool lost = rc == MAILIMAP_ERROR_STREAM || rc == MAILIMAP_ERROR_CONNECTION_REFUSED ||
                          rc == MAILIMAP_ERROR_SSL || rc == MAILIMAP_ERROR_PARSE;
        throw ImapFailure{QStringLiteral("%1 fehlgeschlagen (%2) %3").arg(QLatin1String(what)).arg(rc).arg(responseText(imap)),
                          lost, rc == MAILIMAP_ERROR_LOGIN};
    }

    QList<QByteArray> certificateChain()
    {
        QList<QByteArray> chain;
        carray *certs = mailstream_get_certificate_chain(imap->imap_stream);
        if (!certs)
            return chain;
        for (unsigned i = 0; i < carray_count(certs); ++i) {
            const auto *der = static_cast<MMAPString *>(carray_get(certs, i));
            chain.append(QByteArray(der->str, qsizetype(der->len)));
        }
        mailstream_certificate_chain_free(certs);
        return chain;
    }

    // Connects, checks the certificate, logs in and selects the mailbox. Throws ImapFailure.
    void connectSession(const QString &pass)
    {
        dropSession();
        imap = mailimap_new(0, nullptr);
        if (!imap)
            throw ImapFailure{QStringLiteral("kein Speicher")};
        mailimap_set_timeout(imap, NetworkTimeoutSeconds);
        const QByteArray host = account.server.trimmed().toUtf8();
        const auto port = uint16_t(account.port);
        int rc = MAILIMAP_NO_ERROR;
        switch (account.security) {
        case MailSecurity::Tls:
            rc = mailimap_ssl_connect(imap, host.constData(), port);
            break;
        case MailSecurity::StartTls:
            rc = mailimap_socket_connect(imap, host.constData(), port);
            if (rc == MAILIMAP_NO_ERROR_NON_AUTHENTICATED || rc == MAILIMAP_NO_ERROR_AUTHENTICATED)
                rc = mailimap_socket_starttls(imap);
            break;
        case MailSecurity::None:
            if (!isLoopback(account.server.trimmed()))
                throw ImapFailure{QStringLiteral("eine unverschlüsselte Verbindung ist nur zu einem Server auf diesem "
                                                 "Rechner erlaubt; bitte TLS oder STARTTLS wählen"),
                                  true};
            rc = mailimap_socket_connect(imap, host.constData(), port);
            break;
        }
        if (rc != MAILIMAP_NO_ERROR && rc != MAILIMAP_NO_ERROR_AUTHENTICATED && rc != MAILIMAP_NO_ERROR_NON_AUTHENTICATED)
            throw ImapFailure{QStringLiteral("Verbindung fehlgeschlagen (%1)").arg(rc)};
        if (account.security != MailSecurity::None) {
            const QString refused = checkServerCertificate(certificateChain(), account.server.trimmed(), account.caFile);
            if (!refused.isEmpty())
                throw ImapFailure{QStringLiteral("Verbindung abgelehnt: ") + refused};
        }
        const QByteArray user = account.user.toUtf8();
        const QByteArray secret = pass.toUtf8();
        check(mailimap_login(imap, user.constData(), secret.constData()), "Anmeldung");
        mailimap_capability_data *caps = nullptr;
        if (mailimap_capability(imap, &caps) == MAILIMAP_NO_ERROR && caps)
            mailimap_capability_data_free(caps);
        const QByteArray mailbox = (account.mailbox.isEmpty() ? QStringLiteral("INBOX") : account.mailbox).toUtf8();
        check(mailimap_select(imap, mailbox.constData()), "Postfach öffnen");
        const mailimap_selection_info *sel = imap->imap_selection_info;
        const uint32_t validity = sel ? sel->sel_uidvalidity : 0;
        const uint32_t next = sel ? sel->sel_uidnext : 0;
        // Mails already there when the watch starts are not new mail; after a lost connection
        // the mails that came meanwhile are (announceArrivals() finds them).
        if (validity != uidValidity || highestUid == 0)
            highestUid = next > 0 ? next - 1 : 0;
        uidValidity = validity;
        connected = true;
    }

    template<typename F>
    void forEachUid(mailimap_set *set, F f)
    {
        mailimap_fetch_type *ft = mailimap_fetch_type_new_fetch_att_list_empty();
        mailimap_fetch_type_new_fetch_att_list_add(ft, mailimap_fetch_att_new_uid());
        clist *result = nullptr;
        const int rc = mailimap_uid_fetch(imap, set, ft, &result);
        mailimap_fetch_type_free(ft);
        mailimap_set_free(set);
        if (result) {
            for (clistiter *it = clist_begin(result); it; it = clist_next(it))
                f(parseAttributes(static_cast<mailimap_msg_att *>(clist_content(it)), uidValidity).uid);
            mailimap_fetch_list_free(result);
        }
        check(rc, "Abruf");
    }

    // New messages since the last look: one event per message with a higher UID.
    void announceArrivals()
    {
        int arrived = 0;
        uint32_t highest = highestUid;
        forEachUid(mailimap_set_new_interval(highestUid + 1, 0), [&](uint32_t uid) {
            if (uid > highestUid) {
                ++arrived;
                highest = std::max(highest, uid);
            }
        });
        highestUid = highest;
        for (int i = 0; i < arrived; ++i)
            post([this] {
                if (owner.OnNewMail)
                    owner.OnNewMail();
            });
    }

    // Waits for the server's notice (IDLE) or the poll interval, or for a call to run.
    void watchOnce()
    {
        const bool idle = mailimap_has_idle(imap);
        if (idle) {
            check(mailimap_idle(imap), "IDLE");
            // A notice that came with the server's "+ idling" is already read into the stream's
            // buffer, where poll() cannot see it.
            const bool buffered = imap->imap_stream && imap->imap_stream->read_buffer_len > 0;
            pollfd p[2] = {{mailimap_idle_get_fd(imap), POLLIN, 0}, {wakeRead, POLLIN, 0}};
            if (!buffered)
                ::poll(p, 2, IdleRenewMs);
            const bool notice = buffered || p[0].revents != 0;
            if (notice)
                noticeAt = Clock::now().time_since_epoch().count();
            drainWake();
            check(mailimap_idle_done(imap), "IDLE");
            if (notice)
                announceArrivals();
        } else {
            waitWake(std::max(5, account.pollSeconds) * 1000);
            if (stopping())
                return;
            check(mailimap_noop(imap), "NOOP");
            announceArrivals();
        }
    }

    void failJobs(const QString &error)
    {
        std::deque<std::shared_ptr<Job>> failed;
        {
            std::lock_guard lock(mutex);
            failed.swap(jobs);
        }
        for (const auto &job : failed) {
            job->error = error;
            job->done = true;
        }
        if (!failed.empty())
            post([] {});
    }

    void runJobs()
    {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::lock_guard lock(mutex);
                if (jobs.empty())
                    return;
                job = jobs.front();
                jobs.pop_front();
            }
            try {
                job->run(imap);
            } catch (const ImapFailure &f) {
                job->error = f.message;
                if (f.sessionLost)
                    dropSession();
            } catch (const BoxvisorError &e) {
                job->error = e.message();
            }
            job->done = true;
            post([] {});
            if (!imap)
                return;
        }
    }

    void main()
    {
        // A write to a connection the server has closed must fail with EPIPE, not end the program.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        int backoff = 1;
        bool down = false;
        bool asked = false;
        while (!stopping()) {
            if (!imap) {
                QString pass;
                bool have = false;
                {
                    std::lock_guard lock(mutex);
                    pass = password;
                    have = havePassword;
                }
                if (!have) {
                    if (!asked) {
                        asked = true;
                        post([this] {
                            if (owner.OnPasswordNeeded)
                                owner.OnPasswordNeeded();
                        });
                    }
                    failJobs(QStringLiteral("Für das Postfach %1 ist kein Passwort bekannt.").arg(where()));
                    waitWake(-1);
                    continue;
                }
                try {
                    connectSession(pass);
                    // Whatever arrived between the log-in and the first IDLE.
                    announceArrivals();
                    if (down)
                        log(QStringLiteral("Postfach %1 wieder verbunden").arg(where()));
                    down = false;
                    backoff = 1;
                } catch (const ImapFailure &f) {
                    dropSession();
                    const QString text = QStringLiteral("Postfach %1: %2").arg(where(), f.message);
                    if (!down)
                        log(text);
                    down = true;
                    failJobs(text);
                    if (f.loginRefused) {
                        std::lock_guard lock(mutex);
                        havePassword = false;
                        password.clear();
                        asked = false;
                        continue;
                    }
                    // Growing pauses: a server that stays away costs one attempt every few minutes.
                    waitWake(backoff * 1000);
                    backoff = std::min(backoff * 2, MaxBackoffSeconds);
                    continue;
                }
            }
            runJobs();
            if (!imap)
                continue;
            {
                std::lock_guard lock(mutex);
                if (!jobs.empty() || stop)
                    continue;
            }
            try {
                watchOnce();
            } catch (const ImapFailure &f) {
                // A session whose IDLE or NOOP failed is of no further use.
                {
                    dropSession();
                    log(QStringLiteral("Postfach %1: Verbindung verloren: %2").arg(where(), f.message));
                    down = true;
                }
            }
        }
        if (imap) {
            mailimap_logout(imap);
            dropSession();
        }
        failJobs(QStringLiteral("Das Postfach %1 wurde geschlossen.").arg(where()));
    }

    void start()
    {
        if (!thread.joinable())
            thread = std::thread([this] { main(); });
    }

    // Runs f on the worker and waits, handling this thread's events except user input.
    void run(std::function<void(mailimap *)> f)
    {
        start();
        auto job = std::make_shared<Job>();
        job->run = std::move(f);
        {
            std::lock_guard lock(mutex);
            jobs.push_back(job);
        }
        wake();
        while (!job->done)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
        if (!job->error.isEmpty())
            throw BoxvisorError(job->error);
    }
};

ImapMailSource::ImapMailSource(MailAccount account) : m_worker(std::make_unique<Worker>(*this, std::move(account))) {}

ImapMailSource::~ImapMailSource() = default;

void ImapMailSource::start()
{
    m_worker->start();
}

void ImapMailSource::setPassword(const QString &password)
{
    {
        std::lock_guard lock(m_worker->mutex);
        m_worker->password = password;
        m_worker->havePassword = true;
    }
    m_worker->wake();
}

bool ImapMailSource::isConnected() const
{
    return m_worker->connected;
}

std::chrono::steady_clock::time_point ImapMailSource::lastNotice() const
{
    return Clock::time_point(Clock::duration(m_worker->noticeAt.load()));
}

int ImapMailSource::count()
{
    int n = 0;
    m_worker->run([&](mailimap *imap) {
        m_worker->check(mailimap_noop(imap), "NOOP");
        n = imap->imap_selection_info ? int(imap->imap_selection_info->sel_exists) : 0;
    });
    return n;
}

int ImapMailSource::unseenCount()
{
    int n = 0;
    const QByteArray mailbox = (m_worker->account.mailbox.isEmpty() ? QStringLiteral("INBOX") : m_worker->account.mailbox).toUtf8();
    m_worker->run([&](mailimap *imap) {
        mailimap_status_att_list *atts = mailimap_status_att_list_new_empty();
        mailimap_status_att_list_add(atts, MAILIMAP_STATUS_ATT_UNSEEN);
        mailimap_mailbox_data_status *status = nullptr;
        const int rc = mailimap_status(imap, mailbox.constData(), atts, &status);
        mailimap_status_att_list_free(atts);
        if (status) {
            for (clistiter *it = clist_begin(status->st_info_list); it; it = clist_next(it)) {
                const auto *info = static_cast<mailimap_status_info *>(clist_content(it));
                if (info->st_att == MAILIMAP_STATUS_ATT_UNSEEN)
                    n = int(info->st_value);
            }
            mailimap_mailbox_data_status_free(status);
        }
        m_worker->check(rc, "STATUS");
    });
    return n;
}

QList<std::optional<MailItem>> ImapMailSource::items(int first, int last)
{
    QList<std::optional<MailItem>> out;
    if (last < first)
        return out;
    out.resize(last - first + 1);
    m_worker->run([&](mailimap *imap) {
        const uint32_t exists = imap->imap_selection_info ? imap->imap_selection_info->sel_exists : 0;
        const uint32_t from = uint32_t(std::max(first, 1));
        const uint32_t to = std::min<uint32_t>(uint32_t(std::max(last, 0)), exists);
        if (from > to)
            return;
        mailimap_set *set = mailimap_set_new_interval(from, to);
        mailimap_fetch_type *ft = listingFetchType(false);
        clist *result = nullptr;
        const int rc = mailimap_fetch(imap, set, ft, &result);
        mailimap_fetch_type_free(ft);
        mailimap_set_free(set);
        if (result) {
            for (clistiter *it = clist_begin(result); it; it = clist_next(it)) {
                Fetched f = parseAttributes(static_cast<mailimap_msg_att *>(clist_content(it)), m_worker->uidValidity);
                const qsizetype index = qsizetype(f.seq) - first;
                if (f.uid != 0 && index >= 0 && index < out.size())
                    out[index] = std::move(f.item);
            }
            mailimap_fetch_list_free(result);
        }
        m_worker->check(rc, "Abruf");
    });
    return out;
}

MailItem ImapMailSource::itemById(const QString &entryId)
{
    const qsizetype colon = entryId.indexOf(QLatin1Char(':'));
    bool okValidity = false, okUid = false;
    const uint32_t validity = entryId.left(colon).toUInt(&okValidity);
    const uint32_t uid = entryId.mid(colon + 1).toUInt(&okUid);
    if (colon < 0 || !okValidity || !okUid || uid == 0)
        throw BoxvisorError(QStringLiteral("Die Mail-Kennung \"%1\" ist ungültig.").arg(entryId));
    std::optional<Fetched> found;
    m_worker->run([&](mailimap *imap) {
        if (validity != m_worker->uidValidity)
            return;
        mailimap_set *set = mailimap_set_new_single(uid);
        mailimap_fetch_type *ft = listingFetchType(true);
        clist *result = nullptr;
        const int rc = mailimap_uid_fetch(imap, set, ft, &result);
        mailimap_fetch_type_free(ft);
        mailimap_set_free(set);
        if (result) {
            for (clistiter *it = clist_begin(result); it; it = clist_next(it)) {
                Fetched f = parseAttributes(static_cast<mailimap_msg_att *>(clist_content(it)), m_worker->uidValidity);
                if (f.uid == uid)
                    found = std::move(f);
            }
            mailimap_fetch_list_free(result);
        }
        m_worker->check(rc, "Abruf");
    });
    if (!found)
        throw BoxvisorError(QStringLiteral("Die Mail \"%1\" ist nicht mehr im Postfach.").arg(entryId));
    const mime::MessageText text = mime::decodeMessage(found->message);
    found->item.body = text.body;
    found->item.attachmentNames = text.attachmentNames;
    return found->item;
}
