/*
 * Builds the mail dialog on demand and drives the mail check. MailToGrid lists the new unread
 * mails, puts the chosen command mail's body into the body view and hands its lines to the command
 * reader, which works on the timer window through TimerWindowTarget. Until the controls exist, the
 * rows and body text live in m_rows and m_body, so the unattended check works on a window never
 * opened; buildWindow later copies them in. Failures are thrown as BoxvisorError, and
 * m_commandMemory carries the reader's state from one command mail to the next.
 */
#include "mailtimer/ui/frm_mail.h"

#include <QFile>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

#include "widgets/error_box.h"
#include "common/activity_log.h"
#include "mailtimer/mail_command.h"
#include "mailtimer/mail_listing.h"
#include "outlook/outlook_interface.h"
#include "settings/live_settings.h"
#include "timers/box_time.h"
#include "timers/ui/channel_chooser.h"
#include "timers/ui/frm_timer.h"

namespace {

const char MailTimerPage[] = "https://boxvisor.example.org/mail2boxtimer.html";
// The grid column holding each mail's entry id, which SGMailDblClick reads to fetch the mail it
// shows.
constexpr int ColEntryId = 4;

// The command reader's view of the timer window and the SMS window.
class TimerWindowTarget final : public MailCommandTarget
{
public:
    // Holds a reference to the timer window, so the target must not outlive it;
    // MailTransferToTimer keeps it only for one call.
    TimerWindowTarget(TFrmTimer &timer, std::function<void()> sendSms)
        : m_timer(timer), m_sendSms(std::move(sendSms))
    {
    }

    void readTimer() override { m_timer.readTimer(); }
    // Only checks that the settings file exists in the timer window's folders; nothing is loaded
    // here.
    bool channelSettingsExist() const override { return QFile::exists(m_timer.folders().settingsFile()); }
    void loadChannelSettings() override { m_timer.loadChannelSettings(); }
    TimerList &timerList() override { return m_timer.timerList(); }
    const ChannelSettings &channelSettings() const override { return m_timer.channelSettings(); }
    void showChannel(std::optional<qsizetype> node) override { m_timer.showChannel(node); }
    void saveAndTransfer() override { m_timer.saveAndTransfer(); }
    // Without an SMS sender in the dependencies, the feedback step does nothing.
    void sendSmsFeedback() override
    {
        if (m_sendSms)
            m_sendSms();
    }
    void listChanged() override { m_timer.listChanged(); }

private:
    TFrmTimer &m_timer;
    std::function<void()> m_sendSms;
};

} // namespace

// Only names, sizes and centres the dialog on its screen's available area; the controls are made
// by setVisible when the dialog is first shown.
TFrmMail::TFrmMail(const LiveSettings &settings, MailWindowDeps deps, QWidget *parent)
    : QDialog(parent), m_settings(settings), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("FrmMail"));
    setWindowTitle(QStringLiteral("Mail"));
    resize(710, 730);
    if (const QScreen *s = screen())
        move(s->availableGeometry().center() - rect().center());
}

// SGMail serves as the marker that the controls exist, and they are built before the base class
// shows the dialog, so it appears filled.
void TFrmMail::setVisible(bool visible)
{
    // The mail check fills the list unattended; the grid and body view wait for the first opening.
    if (visible && !SGMail)
        buildWindow();
    QDialog::setVisible(visible);
}

TFrmMail::~TFrmMail() = default;

// Runs once, from setVisible: makes the controls, fills them from m_rows and m_body, applies an
// earlier hideTestButtons and connects the actions.
void TFrmMail::buildWindow()
{
    auto *layout = new QVBoxLayout(this);

    auto *top = new QHBoxLayout;
    Label1 = new QLabel(QStringLiteral("Mails ..."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont big = Label1->font();
    big.setPixelSize(28);
    big.setBold(true);
    Label1->setFont(big);
    lblLink = new QLabel(this);
    lblLink->setObjectName(QStringLiteral("lblLink"));
    lblLink->setText(QStringLiteral("<a href=\"%1\">mail2boxtimer</a>").arg(QLatin1String(MailTimerPage)));
    lblLink->setTextFormat(Qt::RichText);
    lblLink->setOpenExternalLinks(true);
    auto button = [this](const char *name, const QString &text, const QString &hint) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        if (!hint.isEmpty())
            b->setToolTip(hint);
        // Without auto-default, a focused button does not become the default, so Enter does not
        // click it.
        b->setAutoDefault(false);
        return b;
    };
    LMDOfficeButton3 = button("LMDOfficeButton3", QStringLiteral("Read new Mails"), {});
    LMDOfficeButton5 = button("LMDOfficeButton5", QStringLiteral("Suche"), {});
    LMDOfficeButton1 = button("LMDOfficeButton1", QStringLiteral("&Exit"), QStringLiteral("Exit"));
    top->addWidget(Label1);
    top->addWidget(lblLink);
    top->addStretch();
    top->addWidget(LMDOfficeButton3);
    top->addWidget(LMDOfficeButton5);
    top->addWidget(LMDOfficeButton1);
    layout->addLayout(top);

    SGMail = new QTableWidget(this);
    SGMail->setObjectName(QStringLiteral("SGMail"));
    SGMail->setToolTip(QStringLiteral("doppelklick zum lesen ..."));
    SGMail->setColumnCount(5);
    SGMail->setHorizontalHeaderLabels({QStringLiteral("Nr"), QStringLiteral("SenderName"), QStringLiteral("Subject"),
                                       QStringLiteral("Received"), QStringLiteral("EntryID")});
    // The 2-pixel column keeps each mail's entry id out of sight.
    SGMail->horizontalHeader()->setMinimumSectionSize(0);
    // The Nr, SenderName, Subject, Received and EntryID columns, in pixels.
    const int widths[] = {64, 239, 266, 112, 2};
    for (int c = 0; c < 5; ++c)
        SGMail->setColumnWidth(c, widths[c]);
    SGMail->verticalHeader()->hide();
    SGMail->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SGMail->setSelectionBehavior(QAbstractItemView::SelectRows);
    SGMail->setSelectionMode(QAbstractItemView::SingleSelection);
    SGMail->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont bold = SGMail->font();
    bold.setBold(true);
    SGMail->setFont(bold);
    QPalette pal = SGMail->palette();
    pal.setColor(QPalette::Base, QColor(187, 187, 255));
    SGMail->setPalette(pal);
    layout->addWidget(SGMail, 1);

    Label2 = new QLabel(QStringLiteral("Message Body Text ...."), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    layout->addWidget(Label2);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The kept body moves into Memo1 and m_body is cleared; from now on Memo1 holds the only copy,
    // and both showBody and MailTransferToTimer use it.
    Memo1->setPlainText(m_body);
    m_body.clear();
    layout->addWidget(Memo1, 1);

    // Rows the mail check listed before the first opening appear now.
    showRows();
    if (m_testButtonsHidden)
        hideTestButtons();

    connect(LMDOfficeButton1, &QPushButton::clicked, this, &QDialog::close);
    // Each action is wrapped in runGuarded with this dialog, so the BoxvisorError that MailToGrid,
    // MailTransferToTimer or SGMailDblClick throws is passed there and does not leave the slot.
    connect(LMDOfficeButton3, &QPushButton::clicked, this, [this] { runGuarded(this, [this] { MailToGrid(); }); });
    connect(LMDOfficeButton5, &QPushButton::clicked, this,
            [this] { runGuarded(this, [this] { MailTransferToTimer(); }); });
    connect(SGMail, &QTableWidget::cellDoubleClicked, this, [this] { runGuarded(this, [this] { SGMailDblClick(); }); });
}

void TFrmMail::hideTestButtons()
{
    // The flag is kept so that buildWindow hides the buttons when they are made later.
    m_testButtonsHidden = true;
    if (!LMDOfficeButton3)
        return;
    LMDOfficeButton3->hide();
    LMDOfficeButton5->hide();
}

void TFrmMail::log(const QString &text)
{
    // Without a log in the dependencies, messages are dropped.
    if (m_deps.log)
        m_deps.log->add(text);
}

void TFrmMail::showRows()
{
    if (!SGMail)
        return;
    SGMail->clearContents();
    // With nothing listed the grid keeps one empty data row.
    SGMail->setRowCount(m_rows.isEmpty() ? 1 : int(m_rows.size()));
    for (int r = 0; r < m_rows.size(); ++r) {
        const MailRow &row = m_rows.at(r);
        const QString cells[] = {row.number, row.senderName, row.subject, row.received, row.entryId};
        for (int c = 0; c < 5; ++c)
            SGMail->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
}

void TFrmMail::showBody(const QString &body)
{
    // Line breaks become LF and a trailing break is dropped, the same split the command reader
    // uses: "a\r\nb\r\n" becomes "a\nb".
    const QString text = bodyLines(body).join(QLatin1Char('\n'));
    if (Memo1) {
        Memo1->clear();
        Memo1->setPlainText(text);
    } else {
        m_body = text;
    }
}

QList<mailnotify::SummaryRow> TFrmMail::mailRows() const
{
    // As the grid shows them: one empty row when nothing is listed.
    if (m_rows.isEmpty())
        return {mailnotify::SummaryRow{}};
    QList<mailnotify::SummaryRow> rows;
    for (const MailRow &row : m_rows)
        rows.append({row.senderName, row.subject});
    return rows;
}

void TFrmMail::MailToGrid()
{
    log(QStringLiteral("Start Procedure MailToGrid ... "));
    // The grid is emptied before the inbox is touched, so a failure below leaves no stale rows,
    // just the one empty row.
    m_rows.clear();
    showRows();
    Outlook *outlook = m_deps.outlook ? m_deps.outlook() : nullptr;
    if (!outlook)
        throw BoxvisorError(QStringLiteral("Outlook ist nicht installiert (keine Quelle eingerichtet)."));
    // Without a count function newMails is 0, and listNewMails returns an empty listing.
    const int newMails = m_deps.newMailCount ? m_deps.newMailCount() : 0;

    // The switch and sender list are read at this moment, so changed settings apply to the next
    // check.
    const MailListing listing = listNewMails(*outlook, newMails, m_settings.values().chkMail2Timer,
                                             mailcommand::senderList(m_settings.values().MailTimerSenders));
    if (listing.readFailed && m_deps.mailReadFailed)
        m_deps.mailReadFailed();
    m_rows = listing.rows;
    showRows();
    // Each refused command mail gets its own log line, even when the same sender appears twice.
    for (const QString &sender : listing.refusedSenders)
        log(mailcommand::refusedSenderLog(sender));

    if (listing.commandEntryId.isEmpty())
        return;
    std::optional<MailItem> command;
    try {
        command = outlook->inboxItemById(listing.commandEntryId);
    } catch (const BoxvisorError &) {
        // Gone since it was listed (deleted or moved meanwhile): nothing to carry out.
        return;
    }
    // The command's body goes into the body view (or m_body) first, because MailTransferToTimer
    // reads its lines from there; it replaces whatever mail was shown.
    showBody(command->body);
    MailTransferToTimer();
}

void TFrmMail::MailTransferToTimer()
{
    // With no body lines, nothing happens, not even the request for the timer window.
    const QStringList lines = bodyLines(Memo1 ? Memo1->toPlainText() : m_body);
    if (lines.isEmpty())
        return;
    // The timer window is fetched only here, so it is made only when a body is to be carried out.
    TFrmTimer *timer = m_deps.timerWindow ? m_deps.timerWindow() : nullptr;
    if (!timer)
        throw BoxvisorError(QStringLiteral("Das Timer-Fenster fehlt."));
    // The locale keeps its default, the system locale.
    MailCommandSettings command;
    command.securityCode = m_settings.values().edtSecurecode;
    command.smsFeedback = m_settings.values().chkSmsFeedback;
    // The target lives only for this call; the reader logs through log(), which drops text when no
    // activity log is set.
    TimerWindowTarget target(*timer, m_deps.sendSms);
    ::MailTransferToTimer(lines, command, target, BoxClock(), [this](const QString &text) { log(text); },
                          m_commandMemory);
}

void TFrmMail::SmsFeedbackDone(bool sent, const QString &reason)
{
    // The reason is logged only when the message was not sent.
    log(sent ? QStringLiteral("SMS-Feedback gesendet.")
             : QStringLiteral("SMS-Feedback nicht gesendet: ") + reason);
}

void TFrmMail::SGMailDblClick()
{
    Outlook *outlook = m_deps.outlook ? m_deps.outlook() : nullptr;
    const int row = SGMail ? SGMail->currentRow() : -1;
    const QTableWidgetItem *item = row >= 0 ? SGMail->item(row, ColEntryId) : nullptr;
    // Nothing happens without an inbox, a current row, or an entry id; the empty placeholder row
    // has no items, so item is null there.
    if (!outlook || !item || item->text().isEmpty())
        return;
    // suspendConfirmation is set to false for the read by entry id and back to true after it.
    outlook->suspendConfirmation(false);
    const MailItem mail = outlook->inboxItemById(item->text());
    outlook->suspendConfirmation(true);
    showBody(mail.body);
}
