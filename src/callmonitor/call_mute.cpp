/*
 * Mutes the box while an announced incoming call is answered and puts the saved level back once
 * the last answered call ends. incomingCall marks the calls that count, callConnected mutes at the
 * first answer and records the level, and callEnded restores once m_answered is empty.
 * m_savedLevel holds a value only while muted.
 */
#include "callmonitor/call_mute.h"

#include "common/logging.h"

CallMute::CallMute(Box box, QObject *parent) : QObject(parent), m_box(std::move(box)) {}

CallMute::~CallMute()
{
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        disconnect(c);
    // Runs after the disconnects, so no call event can arrive while the level is being put back.
    restore();
}

void CallMute::setSource(CallSource *source)
{
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    // The old source's calls will never report their end.
    restore();
    m_announced.clear();
    m_answered.clear();
    if (!source)
        return;
    m_connections << connect(source, &CallSource::incomingCall, this, &CallMute::incomingCall)
                  << connect(source, &CallSource::callConnected, this, &CallMute::callConnected)
                  << connect(source, &CallSource::callEnded, this, &CallMute::callEnded);
}

void CallMute::incomingCall(const IncomingCall &call)
{
    if (m_box.announced && m_box.announced(call))
        m_announced.insert(call.id);
}

void CallMute::callConnected(int id)
{
    if (!m_announced.contains(id) || m_answered.contains(id))
        return;
    if (!m_box.enabled || !m_box.enabled())
        return;
    if (m_answered.isEmpty() && !muted()) {
        // Without a known level the id is not added to m_answered, so its end later restores
        // nothing.
        const std::optional<int> level = m_box.currentLevel ? m_box.currentLevel() : std::nullopt;
        if (!level) {
            qCInfo(lcCallNotify) << "call answered: the TV is not muted, its volume is not known";
            return;
        }
        m_box.setLevel(0);
        m_savedLevel = level;
    }
    m_answered.insert(id);
}

void CallMute::callEnded(int id)
{
    m_announced.remove(id);
    // remove is true only for an id that was answered, so the level returns only when the last
    // answered call ends.
    if (m_answered.remove(id) && m_answered.isEmpty())
        restore();
}

void CallMute::restore()
{
    m_answered.clear();
    // exchange empties the saved level, so a second restore, e.g. from the destructor after
    // setSource, sets nothing.
    if (const std::optional<int> level = std::exchange(m_savedLevel, std::nullopt))
        m_box.setLevel(*level);
}
