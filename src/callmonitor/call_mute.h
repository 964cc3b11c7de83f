#pragma once

// The TV muted while an announced call is answered: at the first such call's answer the box's
// volume goes to 0, and once the last of them has ended it returns to the level it had. The
// level comes from the program (what the box or the zap window last said); without a known
// level nothing is muted, since there would be nothing sound to return to. The program's end
// restores first. QtCore only; the box is reached through the functions given.

#include <QMetaObject>
#include <QObject>
#include <QSet>

#include <functional>
#include <optional>

#include "callnotify/call_source.h"

class CallMute final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CallMute)

public:
    struct Box
    {
        // The option; read at each answer.
        std::function<bool()> enabled;
        // Whether the handler announces this call (MSN filter, messages on).
        std::function<bool(const IncomingCall &)> announced;
        // The level now, if known.
        std::function<std::optional<int>()> currentLevel;
        // Sets the box's volume; a failure is the caller's to report.
        std::function<void(int level)> setLevel;
    };

    explicit CallMute(Box box, QObject *parent = nullptr);
    // Restores a muted TV.
    ~CallMute() override;

    // Follows this source's calls from now on; a muted TV is restored when the source changes.
    void setSource(CallSource *source);
    // Restores the level now if the TV is muted (the program's end).
    void restore();

    bool muted() const { return m_savedLevel.has_value(); }

    void incomingCall(const IncomingCall &call);
    void callConnected(int id);
    void callEnded(int id);

private:
    Box m_box;
    QSet<int> m_announced; // ringing or answered, announced on the TV
    QSet<int> m_answered;  // of those, answered while muting was on
    std::optional<int> m_savedLevel;
    QList<QMetaObject::Connection> m_connections;
};
