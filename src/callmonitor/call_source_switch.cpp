/*
 * Reads which call source the settings pick, builds it through a factory supplied by the caller
 * and rebuilds it when the relevant settings change. CallSourceSwitch listens to LiveSettings'
 * changed and loaded signals, but follow acts only after start. Each rebuild emits
 * sourceChanged(nullptr) before destroying the old source, then sourceChanged with the new one and
 * a fresh status text. The status text pairs the kind's name with the source's state, or
 * NotConfigured when there is no source.
 */
#include "callmonitor/call_source_switch.h"

#include "settings/live_settings.h"

CallSourceChoice CallSourceChoice::from(const ConfigSettings &settings)
{
    CallSourceChoice choice;
    // Only 1 and 2 pick the router kinds; any other value, 0 included, falls to the ISDN card.
    switch (settings.CallSourceKind) {
    case 1:
        choice.kind = Kind::RouterMonitor;
        choice.host = settings.RouterAddress.trimmed();
        choice.port = static_cast<quint16>(settings.RouterMonitorPort);
        break;
    case 2:
        choice.kind = Kind::RouterCapi;
        choice.host = settings.RouterAddress.trimmed();
        choice.port = static_cast<quint16>(settings.RouterCapiPort);
        choice.controller = settings.RouterCapiController;
        break;
    default:
        // The ISDN card: controller 1, as always; address and port mean nothing to it.
        choice.kind = Kind::Capi;
        choice.controller = 1;
        break;
    }
    return choice;
}

QString CallSourceChoice::kindName(Kind kind)
{
    switch (kind) {
    case Kind::RouterMonitor:
        return QStringLiteral("Router call monitor");
    case Kind::RouterCapi:
        return QStringLiteral("Router CAPI over TCP");
    case Kind::Capi:
        // Shares the fallback text below, which also covers a value outside the enum.
        break;
    }
    return QStringLiteral("ISDN card / CAPI");
}

QString routerCapiClosedText(const QString &host, quint16 port)
{
    return QStringLiteral(
               "Router CAPI over TCP: no answer from %1 port %2. CAPI over TCP may be switched off on "
               "the router; dialling #96*3* on a telephone connected to it switches it on.")
        .arg(host)
        .arg(port);
}

QString callSourceStatusText(CallSourceChoice::Kind kind, CallSource::State state)
{
    QString said;
    switch (state) {
    case CallSource::State::Ready:
        said = QStringLiteral("ready");
        break;
    case CallSource::State::Lost:
        said = QStringLiteral("connection lost");
        break;
    case CallSource::State::NotConfigured:
        said = QStringLiteral("not listening");
        break;
    }
    return QStringLiteral("Calls: %1 - %2").arg(CallSourceChoice::kindName(kind), said);
}

CallSourceSwitch::CallSourceSwitch(LiveSettings &settings, Factory factory, QObject *parent)
    : QObject(parent), m_settings(settings), m_factory(std::move(factory))
{
    connect(&m_settings, &LiveSettings::changed, this, &CallSourceSwitch::follow);
    connect(&m_settings, &LiveSettings::loaded, this, &CallSourceSwitch::follow);
}

CallSourceSwitch::~CallSourceSwitch()
{
    stop();
}

void CallSourceSwitch::start(const std::optional<CallSourceChoice> &initial)
{
    m_started = true;
    // The given choice wins; the settings are read only when none is given.
    make(initial.value_or(CallSourceChoice::from(m_settings.values())));
}

void CallSourceSwitch::stop()
{
    m_started = false;
    if (!m_source)
        return;
    // Listeners hear of it before the reset, so they drop the pointer while it is still valid.
    emit sourceChanged(nullptr);
    m_source.reset();
}

void CallSourceSwitch::follow()
{
    if (!m_started)
        return;
    const CallSourceChoice choice = CallSourceChoice::from(m_settings.values());
    // The defaulted == compares kind, host, port and controller, so a change to any other setting
    // keeps the running source.
    if (choice != m_choice)
        make(choice);
}

void CallSourceSwitch::make(const CallSourceChoice &choice)
{
    // The old source is let go of first: two sources on one line would announce a call twice.
    if (m_source) {
        emit sourceChanged(nullptr);
        m_source.reset();
    }
    m_choice = choice;
    // Without a factory, or when it returns null, m_source stays null and the status reads "not
    // listening".
    m_source = m_factory ? m_factory(choice) : nullptr;
    if (m_source)
        connect(m_source.get(), &CallSource::stateChanged, this,
                [this] { emit statusTextChanged(statusText()); });
    emit sourceChanged(m_source.get());
    emit statusTextChanged(statusText());
}

QString CallSourceSwitch::statusText() const
{
    // E.g. RouterMonitor with a Lost source gives "Calls: Router call monitor - connection lost".
    return callSourceStatusText(m_choice.kind,
                                m_source ? m_source->state() : CallSource::State::NotConfigured);
}
