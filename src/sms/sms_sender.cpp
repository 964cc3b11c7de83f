#include "sms/sms_sender.h"

#include <utility>

#include <QLocale>
#include <QStringList>

#include "common/error.h"
#include "settings/live_settings.h"

const QString SmsSender::Signature = QStringLiteral(" ... by Boxvisor :-) ");

namespace {

QString number(qint64 value)
{
    return QString::number(value);
}

// A centre's text on one line: control characters (CR, ESC) as blanks, no blanks at the ends.
QString oneLine(QString text)
{
    for (QChar &c : text)
        if (c.unicode() < 0x20)
            c = QLatin1Char(' ');
    return text.simplified();
}

const QString NotSentStatus = QStringLiteral("Not sent.");

} // namespace

SmsSender::SmsSender(const LiveSettings &settings, QObject *parent)
    : QObject(parent), ISDNLine1(&ISDNManager1), ISDNLine2(&ISDNManager2), m_settings(settings)
{
    ISDNManager1.Name = QStringLiteral("ISDNManager1");
    ISDNManager2.Name = QStringLiteral("ISDNManager2");
    ISDNLine1.Name = QStringLiteral("ISDNLine1");
    ISDNLine2.Name = QStringLiteral("ISDNLine2");
    UCPDevice1.Name = QStringLiteral("UCPDevice1");
    TAPDevice1.Name = QStringLiteral("TAPDevice1");
    ISDNLine1.OwnMSN.Number = QStringLiteral("45");
    ISDNLine2.OwnMSN.Number = QStringLiteral("45");
    UCPDevice1.AutoSplitting = true;
    TAPDevice1.AutoSplitting = true;
    UCPDevice1.SetLine(&ISDNLine1);
    TAPDevice1.SetLine(&ISDNLine2);

    for (TISDNManager *manager : {&ISDNManager1, &ISDNManager2}) {
        manager->OnCapiNotFound = [this](TISDNManager *sender, quint16 error, QString &, bool &) {
            if (capiNotFound)
                capiNotFound(sender, error);
        };
        manager->OnError = [this](TISDNManager *, quint16 code1, quint16 code2, int connId) {
            if (showManagerError)
                showManagerError(ManagerErrorText(code1, code2, connId));
        };
    }
    const auto deviceLog = [this](TCustomISDNDevice *, const QString &text) { log(text); };
    UCPDevice1.OnLog = deviceLog;
    TAPDevice1.OnLog = deviceLog;
    wireUcp();
    wireTap();
}

SmsSender::~SmsSender()
{
    // The lines go before their managers; no event may reach the view while that happens.
    for (TISDNLine *line : {&ISDNLine1, &ISDNLine2}) {
        line->OnDisconnect = nullptr;
        line->OnCharge = nullptr;
    }
    UCPDevice1.OnDisconnect = nullptr;
    TAPDevice1.OnDisconnect = nullptr;
}

void SmsSender::Start()
{
    ISDNManager1.Register();
    ISDNManager2.Register();
}

void SmsSender::log(const QString &line)
{
    if (appendLog)
        appendLog(line);
}

QString SmsSender::ChargeAmount(int units, const QLocale &locale)
{
    QLocale l = locale;
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    return l.toString(units * 0.06, 'f', 2);
}

QString SmsSender::UcpChargeText(int units, const QLocale &locale)
{
    return QStringLiteral("Charge so far:") + number(units) + QStringLiteral(" Units, € ") +
           ChargeAmount(units, locale);
}

QString SmsSender::TapChargeText(int units, const QLocale &locale)
{
    return QStringLiteral("Gebühr: ") + ChargeAmount(units, locale) + QStringLiteral(" €");
}

QString SmsSender::ManagerErrorText(quint16 code1, quint16 code2, int connId)
{
    const QString cr = QStringLiteral("\r");
    return QStringLiteral("OnERROR INDICATES A ERROR !") + cr + QStringLiteral("Code 1: ") + number(code1) +
           QStringLiteral(", \t") + TISDNManager::ErrorText(code1) + cr + QStringLiteral("Code 2: ") + number(code2) +
           QStringLiteral(", \t") + TISDNManager::ErrorText(code2) + cr + QStringLiteral("ConID : ") + number(connId) +
           cr + cr;
}

QString SmsSender::UcpFailureText(int error, const QString &errorMsg)
{
    if (error <= 0)
        return oneLine(errorMsg);
    const QString code = QStringLiteral("Error ") + number(error).rightJustified(2, QLatin1Char('0'));
    const QString text = oneLine(errorMsg);
    return text.isEmpty() ? code : code + QStringLiteral(": ") + text;
}

QString SmsSender::TapFailureText(int error, const QString &errorMsg)
{
    const QString answer = error == TTAPDevice::ErrorNak   ? QStringLiteral("NAK")
                           : error == TTAPDevice::ErrorRs  ? QStringLiteral("RS")
                           : error == TTAPDevice::ErrorEot ? QStringLiteral("EOT")
                                                           : QStringLiteral("answer ") + number(error);
    const QString text = oneLine(errorMsg);
    return text.isEmpty() ? answer : answer + QStringLiteral(": ") + text;
}

void SmsSender::partResult(bool accepted, bool last, const QString &failure)
{
    if (!accepted && m_failure.isEmpty())
        m_failure = failure;
    if (last)
        m_lastPartAnswered = true;
}

SmsOutcome SmsSender::callOutcome(quint16 reason) const
{
    SmsOutcome outcome;
    outcome.Sent = m_lastPartAnswered && m_failure.isEmpty();
    if (outcome.Sent)
        return outcome;
    if (!m_failure.isEmpty())
        outcome.Reason = m_failure;
    else if (reason != 0 && reason != 0x3490) // anything but a normal clearing says why
        outcome.Reason = TISDNManager::ErrorText(reason);
    else
        outcome.Reason = QStringLiteral("the call ended before the SMS centre accepted every part");
    return outcome;
}

QString SmsSender::closingLine(const QString &line, const SmsOutcome &outcome) const
{
    if (outcome.Sent || !m_running)
        return line;
    // A reason the line already names in brackets is not repeated.
    if (line.contains(QLatin1Char('(') + outcome.Reason + QLatin1Char(')')))
        return line + QStringLiteral(" Message not sent.");
    return line + QStringLiteral(" Message not sent (") + outcome.Reason + QStringLiteral(").");
}

void SmsSender::finish(const SmsOutcome &outcome)
{
    if (!m_running)
        return;
    m_running = false;
    m_lastFailed = !outcome.Sent;
    if (m_lastFailed && setStatusPanel)
        setStatusPanel(0, NotSentStatus);
    const auto done = std::exchange(m_done, {});
    if (sendFinished)
        sendFinished(outcome);
    if (done)
        done(outcome);
}

bool SmsSender::sendMessageText(std::function<void(const SmsOutcome &)> done)
{
    return send(m_settings.values().MsgMemoIO, std::move(done));
}

bool SmsSender::send(const QString &text, std::function<void(const SmsOutcome &)> done)
{
    const ConfigSettings s = m_settings.values();
    const QStringList columns = m_settings.chosenGatewayLine().split(QLatin1Char(';'));
    const QString lengthText = columns.value(3);
    const int length = strToInt(lengthText);
    if (length < 1 || length > MaxGatewayLength)
        throw BoxvisorError(QStringLiteral("The gateway's \"Length\" column (%1) is not a usable message length "
                                           "(1 to %2 characters).")
                                .arg(lengthText)
                                .arg(MaxGatewayLength));
    // One call at a time: a second dial would go over the running one.
    if (Busy()) {
        const QString busy = QStringLiteral("An SMS call is still up; the new message was not sent.");
        log(busy);
        if (done)
            done({false, busy});
        return false;
    }
    m_text = text + Signature;
    m_recipient = s.edtSmsPhonenumber;
    if (m_lastFailed && setStatusPanel)
        setStatusPanel(0, QStringLiteral("Disconnected"));
    m_lastFailed = false;
    m_running = true;
    m_lastPartAnswered = false;
    m_failure.clear();
    m_done = std::move(done);
    bool dialled = false;
    if (s.GroupProv != 0) {
        UCPDevice1.MaxLength = length;
        UCPDevice1.Originator = s.EdtMsn;
        ISDNLine1.CalledMSN.Number = columns.value(2);
        ISDNLine1.OwnMSN.Number = s.EdtMsn;
        dialled = ISDNLine1.Connect();
    } else {
        TAPDevice1.MaxLength = length;
        TAPDevice1.LoginID = columns.value(4);
        ISDNLine2.CalledMSN.Number = columns.value(2);
        ISDNLine2.OwnMSN.Number = s.EdtMsn;
        dialled = ISDNLine2.Connect();
    }
    // A call that could not even be placed (no CAPI registration) ends here.
    if (!dialled)
        finish({false, QStringLiteral("the SMS centre could not be called")});
    return dialled;
}

void SmsSender::abort()
{
    ISDNLine1.Disconnect();
    ISDNLine2.Disconnect();
}

void SmsSender::wireUcp()
{
    ISDNLine1.OnOutgoingCall = [this](TISDNLine *) { log(QStringLiteral("Call outgoing...")); };
    ISDNLine1.OnConnect = [this](TISDNLine *) { log(QStringLiteral("Line connected.")); };
    ISDNLine1.OnCharge = [this](TISDNLine *, int units, int, TChargeKind) {
        if (setStatusPanel)
            setStatusPanel(1, UcpChargeText(units));
    };
    UCPDevice1.OnConnect = [this](TCustomISDNDevice *device) {
        log(device->Name + QStringLiteral(" connected."));
        if (setStatusPanel)
            setStatusPanel(0, QStringLiteral("Connected."));
    };
    UCPDevice1.OnGetMessage = [this](TCustomISDNDevice *, int &msgId, QString &recipient, QString &text,
                                     bool &more) {
        msgId = 0;
        recipient = m_recipient;
        text = m_text;
        log(QStringLiteral("Sending message #") + number(msgId) + QStringLiteral(" to ") + recipient +
            QStringLiteral(" ..."));
        more = false;
    };
    UCPDevice1.OnMessageSent = [this](TCustomISDNDevice *, int msgId, int error, const QString &errorMsg,
                                      bool more, bool splitted) {
        if (error == 0) {
            log(QStringLiteral("Message #") + number(msgId) + QStringLiteral(" sent. (Successful.") +
                (splitted ? QStringLiteral(" (splitted!)") : QString()) + QStringLiteral(")"));
        } else {
            log(QStringLiteral("Message #") + number(msgId) + QStringLiteral(" not sent. (") +
                UcpFailureText(error, errorMsg) + QStringLiteral(")"));
        }
        partResult(error == 0, !splitted && !more, UcpFailureText(error, errorMsg));
        if (!splitted && !more)
            ISDNLine1.Disconnect();
    };
    UCPDevice1.OnDisconnect = [this](TCustomISDNDevice *device, quint16 reason) {
        const SmsOutcome outcome = callOutcome(reason);
        log(closingLine(device->Name + QStringLiteral(" disconnected."), outcome));
        if (setStatusPanel)
            setStatusPanel(0, QStringLiteral("Disconnected."));
        finish(outcome);
    };
}

void SmsSender::wireTap()
{
    ISDNLine2.OnOutgoingCall = [this](TISDNLine *line) { log(line->Name + QStringLiteral(": Call outgoing...")); };
    ISDNLine2.OnConnect = [this](TISDNLine *line) { log(line->Name + QStringLiteral(" connected.")); };
    ISDNLine2.OnCharge = [this](TISDNLine *, int units, int, TChargeKind) {
        if (setStatusText)
            setStatusText(TapChargeText(units));
    };
    ISDNLine2.OnDisconnect = [this](TISDNLine *line, quint16 reason) {
        // The device's own reason for ending the call (a refused login) outranks the line's.
        const quint16 why = TAPDevice1.ProtocolError() != 0 ? TAPDevice1.ProtocolError() : reason;
        const SmsOutcome outcome = callOutcome(why);
        log(closingLine(line->Name + QStringLiteral(" disconnected (") + TISDNManager::ErrorText(why) +
                            QStringLiteral(")."),
                        outcome));
        finish(outcome);
    };
    TAPDevice1.OnConnect = [this](TCustomISDNDevice *device) {
        log(device->Name + QStringLiteral(" connected, loggin in..."));
    };
    TAPDevice1.OnLogin = [this](TCustomISDNDevice *, const QString &welcome) {
        log(QStringLiteral("Logged in. ") + welcome);
    };
    TAPDevice1.OnGetMessage = [this](TCustomISDNDevice *, int msgId, QString &recipient, QString &text, bool &more) {
        log(QStringLiteral("GetMessage called..."));
        recipient = m_recipient;
        text = m_text;
        more = false;
        log(QStringLiteral("Sending message #") + number(msgId) + QStringLiteral(" to ") + recipient +
            QStringLiteral(" ..."));
    };
    TAPDevice1.OnMessageSent = [this](TCustomISDNDevice *, int, int error, const QString &errorMsg, bool more,
                                      bool splitted) {
        if (error == 0)
            log(QStringLiteral("Message has been sent. ") + errorMsg);
        else
            log(QStringLiteral("Message has not been sent. ") + TapFailureText(error, errorMsg));
        partResult(error == 0, !splitted && !more, TapFailureText(error, errorMsg));
        if (!splitted && !more)
            ISDNLine2.Disconnect();
    };
}
