#pragma once

// Which call source listens, as the settings say: the switch makes the chosen one at start and
// makes it anew when the user picks another source or changes its address, port or controller.
// Whoever handles calls follows sourceChanged. How a source of each kind is made is given by the
// program, so that this class needs none of the sources' libraries.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "callnotify/call_source.h"

class LiveSettings;
struct ConfigSettings;

// What of the settings decides the source.
struct CallSourceChoice
{
    enum class Kind
    {
        Capi = 0,
        RouterMonitor = 1,
        RouterCapi = 2
    };

    Kind kind = Kind::Capi;
    QString host;
    quint16 port = 0;
    int controller = 0; // 0: all

    static CallSourceChoice from(const ConfigSettings &settings);
    // The source's name as the configuration dialog offers it.
    static QString kindName(Kind kind);

    friend bool operator==(const CallSourceChoice &, const CallSourceChoice &) = default;
};

// The log's line when the router's CAPI over TCP port does not answer.
QString routerCapiClosedText(const QString &host, quint16 port);

// The main window's line about the source: "Calls: Router call monitor - ready".
QString callSourceStatusText(CallSourceChoice::Kind kind, CallSource::State state);

class CallSourceSwitch final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CallSourceSwitch)

public:
    // Makes and starts a source for the choice; null when none can be made.
    using Factory = std::function<std::unique_ptr<CallSource>(const CallSourceChoice &)>;

    CallSourceSwitch(LiveSettings &settings, Factory factory, QObject *parent = nullptr);
    ~CallSourceSwitch() override;

    // Makes the source the settings choose now (or the one given, when the settings are not
    // loaded yet), and follows their changes from here on.
    void start(const std::optional<CallSourceChoice> &initial = std::nullopt);
    // Drops the source (sourceChanged(nullptr)); the program's end.
    void stop();

    CallSource *source() const { return m_source.get(); }
    const CallSourceChoice &choice() const { return m_choice; }
    QString statusText() const;

signals:
    // Before the old source goes: listeners let go of it and take the new one (may be null).
    void sourceChanged(CallSource *source);
    void statusTextChanged(const QString &text);

private:
    void follow();
    void make(const CallSourceChoice &choice);

    LiveSettings &m_settings;
    Factory m_factory;
    CallSourceChoice m_choice;
    std::unique_ptr<CallSource> m_source;
    bool m_started = false;
};
