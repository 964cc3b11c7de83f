/*
 * Turns each call reported by the connected CallSource into label updates, a phone book lookup
 * and, when the called number passes the MSN filter, an announcement on the box and optionally in
 * a PC balloon, followed by a log line. m_caller changes only through setCaller, which emits
 * callerChanged just when a field really differs. The window is reached only through the CallView
 * callbacks, each skipped when unset, and settings are read at each use. SendCapiMessageToBox
 * enables Timer1, and Timer1Timer disables it again and returns the labels to their idle texts.
 */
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

CallHandler::CallHandler(const LiveSettings &settings, PhoneBook &phoneBook, Receiver &receiver,
                         ActivityLog &log, QObject *parent)
    : QObject(parent), m_settings(settings), m_phoneBook(phoneBook), m_receiver(receiver), m_log(log)
{
}

void CallHandler::setCaller(const Caller &caller)
{
    // Equal callers emit nothing, so a step that changes no field stays silent.
    if (caller == m_caller)
        return;
    m_caller = caller;
    emit callerChanged(m_caller);
}

CallHandler::~CallHandler()
{
    // The connection's context is the source, not this handler, so a source that outlives the
    // handler would otherwise still call the lambda on a destroyed this.
    QObject::disconnect(m_sourceConnection);
}

void CallHandler::setSource(CallSource *source)
{
    // The previous source is cut off first, so at most one source feeds the handler. A null source
    // simply leaves none connected.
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
    // Example: with a current caller {"030", "X", "111"}, a call from "040" to "222" first gives
    // {"040", "", "111"}, then at the second setCaller {"040", "", "222"}, after which the lookup
    // may fill in the name.
    setCaller(Caller{calling, QString(), m_caller.called});
    setLabel(CallLabel::lblrufnummer, calling);
    setLabel(CallLabel::lblTime, QTime::currentTime().toString(QStringLiteral("hh:mm:ss")));
    setLabel(CallLabel::lblMsn, called);
    if (m_view.setFindNumber)
        m_view.setFindNumber(calling);
    setCaller(Caller{m_caller.number, m_caller.name, called});
    // lookUp changes the caller only on a match, so an unknown caller keeps the raw number and an
    // empty name here.
    lookUp(calling);
    // Shown before announce. A withheld number therefore reads "keine Nummer" already, while the
    // name placeholders appear only once SendCapiMessageToBox stores them.
    setLabel(CallLabel::lblrufnummer, callerLine());
    // The call came in the background: nobody waits for an error box, so a message the box
    // did not take is logged and the call is handled all the same.
    announce(OnFailure::Log);
    m_log.add(QStringLiteral("Incoming Call ... Number : ") + calling + QStringLiteral("  MSN : ") + called +
              QStringLiteral("  "));
}

void CallHandler::lookUp(const QString &text)
{
    if (const auto match = m_phoneBook.find(text))
        setCaller(Caller{match->number, match->name, m_caller.called});
}

void CallHandler::SucheNummer(const QString &text)
{
    lookUp(text);
    // Throw, because this search is started by the user, who should see a failed request.
    announce(OnFailure::Throw);
}

void CallHandler::announce(OnFailure onFailure)
{
    // The filter checks the called number kept from the last call, not the text that was searched.
    if (passesMsnFilter(m_caller.called))
        SendCapiMessageToBox(onFailure);
}

bool CallHandler::passesMsnFilter(const QString &called) const
{
    const ConfigSettings &settings = m_settings.values();
    // Example: with ChkAllMsn off and EdtMsn "111", a call to "111" passes and a call to "112"
    // does not.
    return settings.ChkAllMsn || called == settings.EdtMsn;
}

QString CallHandler::callerLine() const
{
    const QString number = m_caller.number.isEmpty() ? NoNumber : m_caller.number;
    // Example: number "040" with name "B" gives "040, B"; an empty number without a name gives
    // "keine Nummer".
    return m_caller.name.isEmpty() ? number : number + QStringLiteral(", ") + m_caller.name;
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
    part(message.body, m_caller.number, {NoNumber});
    message.body.words(QStringLiteral(" : "));
    part(message.body, m_caller.name, {NoCaller, NotInPhoneBook});
    return message;
}

void CallHandler::SendCapiMessageToBox(OnFailure onFailure)
{
    // When inactive, nothing at all follows: no placeholders, no box message, no balloon and no
    // Timer1.
    if (!m_settings.values().ChkAktive)
        return;
    Caller announced = m_caller;
    if (announced.name.isEmpty() && announced.number.isEmpty()) {
        announced.name = NoCaller;
        announced.number = NoNumber;
    }
    if (announced.name.isEmpty())
        announced.name = NotInPhoneBook;
    // The placeholders are stored in m_caller, so message(), callerLine() and callerChanged
    // listeners all see them.
    setCaller(announced);

    const BoxMessage sent = message();
    try {
        m_receiver.showMessage(sent);
    } catch (const BoxvisorError &error) {
        // Rethrowing skips the balloon and Timer1. With Log, both still follow after the failure
        // is logged.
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
    // Only the labels are reset; m_caller, including its called number, stays as it is.
    setLabel(CallLabel::lblrufnummer, waitingText);
    setLabel(CallLabel::lblTime, idleText);
    setLabel(CallLabel::lblMsn, idleText);
    setLabel(CallLabel::lblUnreadMails, idleText);
    setLabel(CallLabel::lblUnreadMailTime, idleText);
    if (m_view.setTimer1Interval)
        m_view.setTimer1Interval(m_settings.values().EdtTime.intervalMs());
}
