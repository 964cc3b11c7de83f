#include "sms/sms_sender.h"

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

bool SmsSender::send(const QString &text)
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
        log(QStringLiteral("An SMS call is still up; the new message was not sent."));
        return false;
    }
    m_text = text + Signature;
    m_recipient = s.edtSmsPhonenumber;
    if (s.GroupProv != 0) {
        UCPDevice1.MaxLength = length;
        UCPDevice1.Originator = s.EdtMsn;
        ISDNLine1.CalledMSN.Number = columns.value(2);
        ISDNLine1.OwnMSN.Number = s.EdtMsn;
        return ISDNLine1.Connect();
    }
    TAPDevice1.MaxLength = length;
    TAPDevice1.LoginID = columns.value(4);
    ISDNLine2.CalledMSN.Number = columns.value(2);
    ISDNLine2.OwnMSN.Number = s.EdtMsn;
    return ISDNLine2.Connect();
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
    UCPDevice1.OnMessageSent = [this](TCustomISDNDevice *, int msgId, int error, const QString &errorMsg, bool more,
                                      bool splitted) {
        QString result = errorMsg;
        if (error == 0)
            result = QStringLiteral("Successful.") + (splitted ? QStringLiteral(" (splitted!)") : QString());
        log(QStringLiteral("Message #") + number(msgId) + QStringLiteral(" sent. (") + result + QStringLiteral(")"));
        if (!splitted && !more)
            ISDNLine1.Disconnect();
    };
    UCPDevice1.OnDisconnect = [this](TCustomISDNDevice *device, quint16) {
        log(device->Name + QStringLiteral(" disconnected."));
        if (setStatusPanel)
            setStatusPanel(0, QStringLiteral("Disconnected."));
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
        log(line->Name + QStringLiteral(" disconnected (") + TISDNManager::ErrorText(reason) + QStringLiteral(")."));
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
    TAPDevice1.OnMessageSent = [this](TCustomISDNDevice *, int, int, const QString &errorMsg, bool more,
                                      bool splitted) {
        log(QStringLiteral("Message has been sent. ") + errorMsg);
        if (!splitted && !more)
            ISDNLine2.Disconnect();
    };
}
