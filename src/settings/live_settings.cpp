#include "settings/live_settings.h"

void LiveSettings::load(const ConfigSettings &values)
{
    m_values = values;
    m_saved = values;
    emit loaded();
}

void LiveSettings::setGatewayList(const QStringList &lines)
{
    m_gatewayList = lines;
    emit gatewayListChanged();
}

QString LiveSettings::chosenGatewayLine() const
{
    const int index = m_values.edtGateway;
    return index >= 0 && index < m_gatewayList.size() ? m_gatewayList.at(index) : QString();
}
