#include "callnotify/call_handler.h"

#include "box/box_message.h"
#include "callnotify/call_source.h"
#include "callnotify/phone_book.h"
#include "common/activity_log.h"
#include "common/error.h"
#include "receiver/receiver.h"
#include "settings/live_settings.h"

#include <QTime>

#include <algorithm>

const QString CallHandler::waitingText = QStringLiteral("-- waiting ... --");
const QString CallHandler::idleText = QStringLiteral("------");

namespace {
// The program's words for a caller it cannot name; the TV, the balloon and the main window
// show the same.
const QString NoNumber = QStringLiteral("keine Nummer");
const QString NoCaller = QStringLiteral("???");
const QString NotInPhoneBook = QStringLiteral("kein Name im Telefonbuch");
} // namespace

CallHandler::CallHandler(const LiveSettings &settings, CallerFields fields, PhoneBook &phoneBook, Receiver &receiver,
                         ActivityLog &log)
    : m_settings(settings), m_fields(fields), m_phoneBook(phoneBook), m_receiver(receiver), m_log(log)
{
}

CallHandler::CallHandler(const CallHandler &other)
    : m_settings(other.m_settings), m_fields(other.m_fields), m_phoneBook(other.m_phoneBook), m_receiver(other.m_receiver),
      m_log(other.m_log), m_view(other.m_view)
{
}

CallHandler::~CallHandler()
{
    QObject::disconnect(m_sourceConnection);
}

void CallHandler::setSource(CallSource *source)
{
    QObject::disconnect(m_sourceConnection);
    m_sourceConnection = {};
    if (source)
        m_sourceConnection = QObject::connect(source, &CallSource::incomingCall, source,
                                              [this](const IncomingCall &call) { incomingCall(call); });
}

void CallHandler::incomingCall(const IncomingCall &call)
{
    // The bearer (CIP) is an ISDN matter the handler never used.
    CapiMonitor1IncomingCall(call.callingNumber, call.calledNumber, 0);
}

void CallHandler::setLabel(CallLabel label, const QString &text)
{
    if (m_view.setLabel)
        m_view.setLabel(label, text);
}

void CallHandler::CapiMonitor1IncomingCall(const QString &calling, const QString &called, int cip)
{
    (void)cip;
    m_fields.CallerNumber = calling;
    m_fields.CallerName.clear();
    setLabel(CallLabel::lblrufnummer, calling);
    setLabel(CallLabel::lblTime, QTime::currentTime().toString(QStringLiteral("hh:mm:ss")));
    setLabel(CallLabel::lblMsn, called);
    if (m_view.setFindNumber)
        m_view.setFindNumber(calling);
    m_fields.CalledNumber = called;
    lookUp(calling);
    setLabel(CallLabel::lblrufnummer, callerLine());
    // The call came in the background: nobody waits for an error box, so a message the box
    // did not take is logged and the call is handled all the same.
    announce(OnFailure::Log);
    m_log.add(QStringLiteral("Incoming Call ... Number : ") + calling + QStringLiteral("  MSN : ") + called +
              QStringLiteral("  "));
}

void CallHandler::lookUp(const QString &text)
{
    if (const auto match = m_phoneBook.find(text)) {
        m_fields.CallerNumber = match->number;
        m_fields.CallerName = match->name;
    }
}

void CallHandler::SucheNummer(const QString &text)
{
    lookUp(text);
    announce(OnFailure::Throw);
}

void CallHandler::announce(OnFailure onFailure)
{
    const ConfigSettings &settings = m_settings.values();
    if (settings.ChkAllMsn || m_fields.CalledNumber == settings.EdtMsn)
        SendCapiMessageToBox(onFailure);
}

QString CallHandler::callerLine() const
{
    const QString number = m_fields.CallerNumber.isEmpty() ? NoNumber : m_fields.CallerNumber;
    return m_fields.CallerName.isEmpty() ? number : number + QStringLiteral(", ") + m_fields.CallerName;
}

BoxMessage CallHandler::message() const
{
    // The placeholders are the program's words; whatever else stands there came from the call
    // or the phone book. Either way the box shows the same characters.
    const auto part = [](BoxText &text, const QString &value, std::initializer_list<QString> ownWords) {
        if (std::find(ownWords.begin(), ownWords.end(), value) != ownWords.end())
            text.words(value);
        else
            text.text(value);
    };
    BoxMessage message;
    message.timeout = m_settings.values().EdtTime.boxText();
    message.caption.words(QStringLiteral("Ein Anruf kommt..."));
    message.body.words(QStringLiteral("Anrufer: "));
    part(message.body, m_fields.CallerNumber, {NoNumber});
    message.body.words(QStringLiteral(" : "));
    part(message.body, m_fields.CallerName, {NoCaller, NotInPhoneBook});
    return message;
}

void CallHandler::SendCapiMessageToBox(OnFailure onFailure)
{
    if (!m_settings.values().ChkAktive)
        return;
    if (m_fields.CallerName.isEmpty() && m_fields.CallerNumber.isEmpty()) {
        m_fields.CallerName = NoCaller;
        m_fields.CallerNumber = NoNumber;
    }
    if (m_fields.CallerName.isEmpty())
        m_fields.CallerName = NotInPhoneBook;

    const BoxMessage sent = message();
    try {
        m_receiver.showMessage(sent);
    } catch (const BoxvisorError &error) {
        if (onFailure == OnFailure::Throw)
            throw;
        m_log.add(messageNotSentLine(sent, error.message()));
    }

    const ConfigSettings &settings = m_settings.values();
    if (settings.ChkMsgOnPC && m_view.showBalloon)
        m_view.showBalloon(QPoint(settings.edtSpinX, settings.edtSpinY),
                           QStringLiteral("Ein Anruf kommt ...\r\nNr : ") + callerLine());
    if (m_view.setTimer1Enabled)
        m_view.setTimer1Enabled(true);
}

void CallHandler::Timer1Timer()
{
    if (m_view.hideBalloon)
        m_view.hideBalloon();
    if (m_view.setTimer1Enabled)
        m_view.setTimer1Enabled(false);
    setLabel(CallLabel::lblrufnummer, waitingText);
    setLabel(CallLabel::lblTime, idleText);
    setLabel(CallLabel::lblMsn, idleText);
    setLabel(CallLabel::lblUnreadMails, idleText);
    setLabel(CallLabel::lblUnreadMailTime, idleText);
    if (m_view.setTimer1Interval)
        m_view.setTimer1Interval(m_settings.values().EdtTime.intervalMs());
}
