#include "outlook/pim/ical_source.h"

#include "common/error.h"
#include "outlook/pim/calendar_alarms.h"
#include "settings/calendar_address.h"

#include <curl/curl.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace {

// Far beyond any real calendar; a wrongly chosen file or a hostile server is refused.
constexpr qint64 MaxCalendarBytes = 16 * 1024 * 1024;
// How far ahead alarms are expanded; with none in it, the timer wakes at its end to look again.
constexpr qint64 HorizonSeconds = 31 * 24 * 3600;
// Editors write a file in several steps; it is read once they are done.
constexpr int SettleMs = 150;
constexpr int MinRefreshSeconds = 60;
// The work of reading one calendar and expanding its alarms, however the calendar is made.
constexpr qint64 MaxExpansionSteps = 1'000'000;
constexpr auto MaxExpansionTime = std::chrono::seconds(5);

qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

// webcal is the calendar programs' name for a subscription over HTTP; it is fetched over TLS.
// The user and password go to libcurl apart, never in the address.
QUrl fetchUrl(const QString &location)
{
    QUrl url(calendarLocationShown(location));
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("webcal") || scheme == QLatin1String("webcals"))
        url.setScheme(QStringLiteral("https"));
    return url;
}

struct Login
{
    bool use = false;
    QByteArray user;
    QByteArray password;
};

QString localPath(const QString &location)
{
    const QString l = location.trimmed();
    if (l.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return QUrl(l).toLocalFile();
    return l;
}

struct FetchResult
{
    QByteArray body;
    QString error;
    bool refused = false; // the server refused the log-in (401)
};

size_t writeBody(char *data, size_t size, size_t n, void *user)
{
    auto *body = static_cast<QByteArray *>(user);
    if (body->size() + qint64(size * n) > MaxCalendarBytes)
        return 0;
    body->append(data, qsizetype(size * n));
    return size * n;
}

int progress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<std::atomic<bool> *>(user)->load() ? 1 : 0;
}

FetchResult fetch(const QUrl &url, const Login &login, std::atomic<bool> *abort)
{
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    FetchResult r;
    CURL *curl = curl_easy_init();
    if (!curl) {
        r.error = QStringLiteral("kein Speicher");
        return r;
    }
    char errorText[CURL_ERROR_SIZE] = {};
    const QByteArray address = url.toEncoded();
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 30L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Boxvisor");
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, abort);
    if (login.use) {
        // Sent only to the address's own host, not after a redirect to another one.
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC | CURLAUTH_DIGEST));
        curl_easy_setopt(curl, CURLOPT_USERNAME, login.user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, login.password.constData());
    }
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // libcurl may let a 401 after its own authentication round through as success.
    if ((rc == CURLE_HTTP_RETURNED_ERROR || rc == CURLE_OK) && status == 401) {
        r.refused = true;
        r.error = login.use ? QStringLiteral("die Anmeldung wurde abgelehnt (falsches Passwort?)")
                            : QStringLiteral("der Server verlangt eine Anmeldung (Benutzer in der Adresse angeben)");
    } else if (rc == CURLE_WRITE_ERROR && r.body.size() >= MaxCalendarBytes - CURL_MAX_WRITE_SIZE)
        r.error = QStringLiteral("der Kalender ist größer als %1 MB").arg(MaxCalendarBytes / 1024 / 1024);
    else if (rc != CURLE_OK)
        r.error = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(rc));
    curl_easy_cleanup(curl);
    if (!r.error.isEmpty())
        r.body.clear();
    return r;
}

struct FileSignature
{
    bool exists = false;
    qint64 size = 0;
    qint64 mtimeNs = 0;
    quint64 inode = 0;
    bool operator==(const FileSignature &) const = default;
};

FileSignature signatureOf(const QString &path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {true, qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, quint64(st.st_ino)};
}

// Reads calendars and expands their alarms on a thread of its own, so that a large or hostile
// calendar costs that thread some seconds at most and never the window's. The calendar lives
// on that thread only; results go back through deliver, called on that thread.
class AlarmWorker
{
public:
    struct Result
    {
        quint64 request = 0;        // the newest request this answers
        quint64 load = 0;           // the load whose calendar it was computed from
        bool loaded = false;        // a new text was read (else only the window moved)
        QString error;              // the new text could not be read; nothing else is set
        bool hasCalendar = false;
        int itemsWithAlarms = 0;
        QList<CalendarAlarm> alarms; // from..to, in time order
        qint64 to = 0;
        QStringList problems;       // not reported before
    };

    explicit AlarmWorker(std::function<void(Result)> deliver) : m_deliver(std::move(deliver))
    {
        m_thread = std::thread([this] { run(); });
    }

    ~AlarmWorker()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_abort = true;
        m_wake.notify_one();
        m_thread.join();
    }

    AlarmWorker(const AlarmWorker &) = delete;
    AlarmWorker &operator=(const AlarmWorker &) = delete;

    // A new text replaces any text not yet read; either call moves the window.
    void load(quint64 request, quint64 load, const QByteArray &text, qint64 from, qint64 to)
    {
        const std::lock_guard lock(m_mutex);
        m_text = text;
        m_pendingLoad = load;
        queue(request, from, to);
    }

    void expand(quint64 request, qint64 from, qint64 to)
    {
        const std::lock_guard lock(m_mutex);
        queue(request, from, to);
    }

private:
    void queue(quint64 request, qint64 from, qint64 to)
    {
        m_request = request;
        m_from = from;
        m_to = to;
        m_pending = true;
        m_wake.notify_one();
    }

    void run()
    {
        std::unique_ptr<CalendarAlarms> calendar;
        quint64 calendarLoad = 0;
        qsizetype reported = 0; // problems of the calendar already handed on
        for (;;) {
            std::optional<QByteArray> text;
            Result result;
            qint64 from = 0;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stop || m_pending; });
                if (m_stop)
                    return;
                m_pending = false;
                text.swap(m_text);
                result.request = m_request;
                result.load = m_pendingLoad;
                from = m_from;
                result.to = m_to;
            }
            if (text) {
                result.loaded = true;
                try {
                    std::unique_ptr<CalendarAlarms> next;
                    if (!text->trimmed().isEmpty())
                        next = std::make_unique<CalendarAlarms>(*text);
                    calendar = std::move(next);
                    calendarLoad = result.load;
                    reported = 0;
                } catch (const BoxvisorError &e) {
                    // A half-written or broken calendar keeps the one read before.
                    result.error = e.message();
                    m_deliver(std::move(result));
                    continue;
                }
            }
            result.load = calendarLoad;
            result.hasCalendar = bool(calendar);
            if (calendar) {
                ExpansionLimits limits;
                limits.maxSteps = MaxExpansionSteps;
                limits.deadline = std::chrono::steady_clock::now() + MaxExpansionTime;
                limits.abort = &m_abort;
                result.alarms = calendar->between(from, result.to, limits);
                if (m_abort)
                    return;
                result.itemsWithAlarms = calendar->itemsWithAlarms();
                const QStringList problems = calendar->problems();
                result.problems = problems.mid(reported);
                reported = problems.size();
            }
            m_deliver(std::move(result));
        }
    }

    std::function<void(Result)> m_deliver;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_pending = false;
    std::optional<QByteArray> m_text;
    quint64 m_pendingLoad = 0;
    quint64 m_request = 0;
    qint64 m_from = 0;
    qint64 m_to = 0;
    std::atomic<bool> m_abort{false};
    std::thread m_thread; // last: started when everything it uses is there
};

} // namespace

struct ICalendarSource::Impl
{
    ICalendarSource &owner;
    CalendarAccount account;
    QObject context;
    // The alarms of the calendar as last expanded, up to coveredTo; the worker expands the
    // next stretch when less than half a horizon is left.
    bool haveCalendar = false;
    QList<CalendarAlarm> alarms;
    qint64 coveredTo = 0;
    QByteArray digest;     // of the text last handed to the worker
    QByteArray goodDigest; // of the text the alarms come from
    quint64 loadSerial = 0;    // counts loads (and the loss of the file)
    quint64 requestSerial = 0; // counts requests to the worker
    quint64 answered = 0;      // the newest request answered
    qint64 deliveredUpTo = 0; // alarms at or before this second are done with
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    CalendarAddress address; // the location split into its log-in
    QString password;
    bool havePassword = false;
    bool passwordAsked = false;

    int timerFd = -1;
    QSocketNotifier *timerNotifier = nullptr;

    QFileSystemWatcher *watcher = nullptr;
    QTimer *settle = nullptr;
    FileSignature signature;
    bool missingLogged = false;

    QTimer *refresh = nullptr;
    std::thread fetcher;
    std::atomic<bool> abortFetch{false};
    bool fetching = false;
    bool fetchAgain = false; // a password arrived while a fetch ran
    bool fetchFailed = false;
    bool refusedLogged = false;

    // Last member: stopped and joined first, while everything its results reach still exists.
    AlarmWorker worker;

    Impl(ICalendarSource &o, CalendarAccount a)
        : owner(o), account(std::move(a)), address(splitCalendarAddress(account.location)),
          worker([this](AlarmWorker::Result r) {
              // Queued to the owner's thread; dropped with the context if the source is gone.
              QMetaObject::invokeMethod(&context, [this, r = std::move(r)]() mutable { expanded(std::move(r)); },
                                        Qt::QueuedConnection);
          })
    {
        // An address handed over with its password (not through the settings) logs in with it.
        if (address.password) {
            password = *address.password;
            havePassword = true;
        }
    }

    ~Impl()
    {
        *alive = false;
        abortFetch = true;
        if (fetcher.joinable())
            fetcher.join();
        if (timerFd >= 0)
            ::close(timerFd);
    }

    void log(const QString &text)
    {
        if (owner.OnLog)
            owner.OnLog(text);
    }

    QString where() const { return calendarLocationShown(account.location); }

    void start()
    {
        deliveredUpTo = nowSeconds() - 1;
        timerFd = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (timerFd < 0)
            throw BoxvisorError(QStringLiteral("Für den Kalender %1 lässt sich kein Zeitgeber anlegen: %2")
                                    .arg(where(), QString::fromLocal8Bit(strerror(errno))));
        timerNotifier = new QSocketNotifier(timerFd, QSocketNotifier::Read, &context);
        QObject::connect(timerNotifier, &QSocketNotifier::activated, &context, [this] { fire(); });

        if (isCalendarAddress(account.location)) {
            refresh = new QTimer(&context);
            refresh->setInterval(std::max(account.refreshSeconds, MinRefreshSeconds) * 1000);
            QObject::connect(refresh, &QTimer::timeout, &context, [this] { startFetch(); });
            refresh->start();
            startFetch();
            return;
        }

        const QString path = localPath(account.location);
        watcher = new QFileSystemWatcher(&context);
        settle = new QTimer(&context);
        settle->setSingleShot(true);
        settle->setInterval(SettleMs);
        QObject::connect(settle, &QTimer::timeout, &context, [this] { readFile(); });
        QObject::connect(watcher, &QFileSystemWatcher::fileChanged, &context, [this] { settle->start(); });
        QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, &context, [this, path] {
            // The folder changes for every file in it; only a change of ours is read.
            if (!(signatureOf(path) == signature))
                settle->start();
        });
        const QString dir = QFileInfo(path).absolutePath();
        if (QFileInfo(dir).isDir())
            watcher->addPath(dir);
        readFile();
    }

    void readFile()
    {
        const QString path = localPath(account.location);
        signature = signatureOf(path);
        // An editor that saves by renaming a new file over the old one ends the watch of the old.
        if (signature.exists && !watcher->files().contains(path))
            watcher->addPath(path);
        if (!signature.exists) {
            if (!missingLogged)
                log(QStringLiteral("Die Kalenderdatei %1 fehlt; bis sie da ist, gibt es keine Erinnerungen.").arg(path));
            missingLogged = true;
            // Whatever the worker still brings for the old text is of no use any more.
            ++loadSerial;
            haveCalendar = false;
            alarms.clear();
            digest.clear();
            goodDigest.clear();
            arm();
            return;
        }
        missingLogged = false;
        QFile file(path);
        if (signature.size > MaxCalendarBytes) {
            log(QStringLiteral("Die Kalenderdatei %1 ist mit %2 Bytes zu groß und wird nicht gelesen.").arg(path).arg(signature.size));
            return;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            log(QStringLiteral("Die Kalenderdatei %1 kann nicht gelesen werden: %2").arg(path, file.errorString()));
            return;
        }
        load(file.read(MaxCalendarBytes + 1));
    }

    // Asked once; asked again only after the server refused the answer.
    void askPassword()
    {
        if (passwordAsked)
            return;
        passwordAsked = true;
        QMetaObject::invokeMethod(
            &context, [this] {
                if (owner.OnPasswordNeeded)
                    owner.OnPasswordNeeded();
            },
            Qt::QueuedConnection);
    }

    void setPassword(const QString &p)
    {
        password = p;
        havePassword = true;
        if (!refresh)
            return; // not started, or not an address
        if (fetching)
            fetchAgain = true;
        else
            startFetch();
    }

    void startFetch()
    {
        if (fetching)
            return;
        Login login;
        if (address.hasUser) {
            if (!havePassword) {
                askPassword();
                return;
            }
            login = {true, address.user.toUtf8(), password.toUtf8()};
        }
        if (fetcher.joinable())
            fetcher.join();
        fetching = true;
        fetchAgain = false;
        const QUrl url = fetchUrl(account.location);
        fetcher = std::thread([this, url, login] {
            FetchResult r = fetch(url, login, &abortFetch);
            // Queued to the owner's thread; dropped with the context if the source is gone.
            QMetaObject::invokeMethod(&context, [this, r = std::move(r)] { fetched(r); }, Qt::QueuedConnection);
        });
    }

    void fetched(const FetchResult &r)
    {
        fetching = false;
        if (fetchAgain) {
            // A new password came while the old one was in use: its answer counts.
            startFetch();
            return;
        }
        if (r.refused && address.hasUser) {
            // As the mailbox does: reported once, the password forgotten and asked for again;
            // the keeper then asks the user rather than offering the refused one.
            if (!refusedLogged)
                log(QStringLiteral("Der Kalender %1 ist nicht abrufbar: %2").arg(where(), r.error));
            refusedLogged = true;
            fetchFailed = true;
            password.clear();
            havePassword = false;
            passwordAsked = false;
            askPassword();
            return;
        }
        if (!r.error.isEmpty()) {
            if (!fetchFailed)
                log(QStringLiteral("Der Kalender %1 ist nicht abrufbar: %2").arg(where(), r.error));
            fetchFailed = true;
            return;
        }
        if (fetchFailed)
            log(QStringLiteral("Der Kalender %1 ist wieder abrufbar.").arg(where()));
        fetchFailed = false;
        refusedLogged = false;
        load(r.body);
    }

    bool expanding() const { return answered < requestSerial; }

    qint64 windowEnd() const { return std::max(deliveredUpTo, nowSeconds()) + HorizonSeconds; }

    void load(const QByteArray &data)
    {
        const QByteArray sum = QCryptographicHash::hash(data, QCryptographicHash::Sha256);
        if (sum == digest)
            return;
        digest = sum;
        worker.load(++requestSerial, ++loadSerial, data, deliveredUpTo + 1, windowEnd());
        arm();
    }

    void expanded(AlarmWorker::Result r)
    {
        answered = std::max(answered, r.request);
        if (!r.error.isEmpty()) {
            log(QStringLiteral("Kalender %1: %2").arg(where(), r.error));
            digest = goodDigest; // the same broken text read again is reported again
        } else if (r.load == loadSerial) {
            haveCalendar = r.hasCalendar;
            alarms = std::move(r.alarms);
            coveredTo = r.to;
            if (r.loaded) {
                goodDigest = digest;
                log(QStringLiteral("Kalender %1 gelesen: %2 Einträge mit Erinnerung.").arg(where()).arg(r.itemsWithAlarms));
            }
            for (const QString &p : std::as_const(r.problems))
                log(QStringLiteral("Kalender %1: %2").arg(where(), p));
        }
        arm();
    }

    // The expanded alarms after those delivered, up to to.
    QList<CalendarAlarm> alarmsUpTo(qint64 to) const
    {
        QList<CalendarAlarm> due;
        for (const CalendarAlarm &a : alarms) {
            if (a.at > to)
                break;
            if (a.at > deliveredUpTo)
                due.append(a);
        }
        return due;
    }

    // One timer for the next alarm. With none expanded ahead, it wakes when the expanded stretch
    // is half used, to have the next one expanded; while the worker is at it, only alarms wake it.
    void arm()
    {
        if (timerFd < 0)
            return;
        itimerspec spec{};
        if (haveCalendar) {
            if (!expanding() && coveredTo - deliveredUpTo < HorizonSeconds / 2)
                worker.expand(++requestSerial, deliveredUpTo + 1, windowEnd());
            const QList<CalendarAlarm> ahead = alarmsUpTo(coveredTo);
            if (!ahead.isEmpty())
                spec.it_value.tv_sec = time_t(ahead.first().at);
            else if (!expanding())
                spec.it_value.tv_sec = time_t(coveredTo - HorizonSeconds / 2 + 1);
        }
        // CANCEL_ON_SET wakes the timer when the clock is set, so that the wait is measured again.
        ::timerfd_settime(timerFd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr);
    }

    void fire()
    {
        quint64 expirations = 0;
        [[maybe_unused]] const ssize_t n = ::read(timerFd, &expirations, sizeof expirations);
        const qint64 now = nowSeconds();
        QList<CalendarAlarm> due;
        if (now > deliveredUpTo) {
            // Beyond the expanded stretch (after a long suspend) the worker has to expand first.
            const qint64 upTo = haveCalendar ? std::min(now, coveredTo) : now;
            due = alarmsUpTo(upTo);
            deliveredUpTo = std::max(deliveredUpTo, upTo);
        }
        arm();
        // The handler may run a local event loop (the box request): state is settled before it.
        const std::shared_ptr<bool> stillAlive = alive;
        for (const CalendarAlarm &a : due) {
            if (!*stillAlive)
                return;
            try {
                if (owner.OnReminder)
                    owner.OnReminder(a.summary);
            } catch (const std::exception &e) {
                if (*stillAlive)
                    log(QStringLiteral("Erinnerung \"%1\": %2").arg(a.summary, QString::fromUtf8(e.what())));
            }
        }
    }
};

ICalendarSource::ICalendarSource(CalendarAccount account) : d(std::make_unique<Impl>(*this, std::move(account))) {}

ICalendarSource::~ICalendarSource() = default;

void ICalendarSource::start()
{
    d->start();
}

void ICalendarSource::setPassword(const QString &password)
{
    d->setPassword(password);
}

QList<qint64> ICalendarSource::pendingAlarms() const
{
    QList<qint64> times;
    for (const CalendarAlarm &a : d->alarmsUpTo(std::min(d->coveredTo, d->deliveredUpTo + HorizonSeconds)))
        times.append(a.at);
    return times;
}
