#include "app/start_context.h"

StartContext::StartContext(QString startDir, QObject *parent) : QObject(parent), m_startDir(std::move(startDir))
{
}

void StartContext::setStarted(bool started)
{
    if (started == m_started)
        return;
    m_started = started;
    emit startedChanged(m_started);
}
