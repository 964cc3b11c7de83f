#pragma once

// The ISDN call monitor as a call source: it owns a TCapiMonitor, reports the calls it is offered
// with the calling number's type and presentation, their end, and whether it listens.

#include <QSet>
#include <QtGlobal>

#include "callnotify/call_source.h"
#include "capi/capi_monitor.h"

class CapiCallSource final : public CallSource
{
    Q_OBJECT

public:
    explicit CapiCallSource(QObject *parent = nullptr);

    // Registers with the driver and listens on the controller: Ready, or NotConfigured when
    // there is no driver or it refused (the monitor's ErrorString says why).
    bool start(quint32 controller = 1, int rejectTimeOut = 0);

    TCapiMonitor &monitor() { return m_monitor; }

    // A router's own extensions call with numbers starting with "**": such calls are not
    // reported (the router's CAPI over TCP offers them like any other).
    void setSkipInternalCallers(bool skip) { m_skipInternal = skip; }

    // What the octets of a CAPI calling party number say.
    static IncomingCall::NumberType numberType(quint8 typeOctet);
    static IncomingCall::Presentation presentation(quint8 presentationOctet);

private:
    TCapiMonitor m_monitor;
    bool m_skipInternal = false;
    QSet<int> m_skipped; // connections of calls not reported
};
