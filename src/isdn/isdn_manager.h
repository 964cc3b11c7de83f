#pragma once

// The ISDN line layer's manager: one CAPI 2.0 application of its own (over our engine in
// capi/), registered when Register is called, listening on controller 1 for charge information
// but for no incoming call (the call monitor answers those). It routes each CAPI message to the
// line that owns the call, on the user-interface thread, and reports a missing driver through
// OnCapiNotFound and every other failure of the CAPI layer through OnError. Errors are posted
// to the event loop, so a handler that shows a message box never holds up the engine.
//
// This layer knows nothing of SMS; sms/ puts its UCP and TAP devices on its lines.

#include <functional>
#include <memory>
#include <vector>

#include <QObject>
#include <QString>

class TCapi;
class TCapiMessage;
class TConnection;
class TISDNLine;

// Disconnect reasons of the layer itself beside the CAPI Info and Reason values.
enum : quint16
{
    isdnReasonTapNoId = 750,
    isdnReasonTapUnexpected = 751,
    isdnReasonTapNoGoAhead = 752,
    isdnReasonTapLoginRefused = 753,
    isdnReasonUcpNoStx = 760,
    isdnReasonNoAnswer = 770,
};

class TISDNManager final : public QObject
{
public:
    explicit TISDNManager(QObject *parent = nullptr);
    ~TISDNManager() override;
    Q_DISABLE_COPY_MOVE(TISDNManager)

    QString Name;
    quint32 MaxLogConns = 2;
    quint32 MaxB3Blocks = 7;
    quint32 MaxB3BlockSize = 2048; // the Linux library crashes on blocks above 2146 bytes
    quint32 Controller = 1;
    quint32 InfoMask = 0x40; // charge information

    // The driver is missing. ErrorCode is 0x9000 + the driver binding state; the handler may
    // set Retry to try once more (at most three times in all).
    std::function<void(TISDNManager *Sender, quint16 ErrorCode, QString &Path, bool &Retry)> OnCapiNotFound;
    // A failure of the CAPI layer: Code1 the CAPI Info (or the layer's code), Code2 a second
    // value where there is one (the message's command word), ConnId the connection's number or -1.
    std::function<void(TISDNManager *Sender, quint16 Code1, quint16 Code2, int ConnId)> OnError;

    // Registers the application and listens. False when the driver is missing (OnCapiNotFound
    // was raised) or registration failed (OnError).
    bool Register();
    bool Registered() const;
    // The last CAPI error (0 = none).
    quint32 Error() const { return m_error; }

    // A text for every code this layer reports: CAPI Info and Reason values, the driver binding
    // states (0x9000 + state) and the layer's own disconnect reasons.
    static QString ErrorText(quint32 code);

    TCapi *Engine() const { return m_capi.get(); }
    const std::vector<TISDNLine *> &Lines() const { return m_lines; }

private:
    friend class TISDNLine;

    void AddLine(TISDNLine *line);
    void RemoveLine(TISDNLine *line);
    TISDNLine *lineOf(const TConnection *connection) const;
    void HandleMessage(TConnection *connection, TCapiMessage &message, bool &respond);
    void ReportError(quint16 code1, quint16 code2, int connId);

    std::unique_ptr<TCapi> m_capi;
    std::vector<TISDNLine *> m_lines;
    quint32 m_error = 0;
};
