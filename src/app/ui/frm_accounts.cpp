#include "app/ui/frm_accounts.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "settings/settings_file.h"
#include "widgets/error_box.h"

namespace {

// The settings file's words for the security choices, in the order of the drop-down.
struct SecurityChoice
{
    const char *word;
    const char *caption;
    MailSecurity security;
    int defaultPort;
};
constexpr SecurityChoice SecurityChoices[] = {
    {"TLS", "TLS", MailSecurity::Tls, 993},
    {"STARTTLS", "STARTTLS", MailSecurity::StartTls, 143},
    {"NONE", "keine (nur Loopback)", MailSecurity::None, 143},
};

// An unknown word counts as TLS: a typo must never turn encryption off.
int securityIndex(const QString &word)
{
    for (int i = 0; i < int(std::size(SecurityChoices)); ++i) {
        if (word.trimmed().compare(QLatin1String(SecurityChoices[i].word), Qt::CaseInsensitive) == 0)
            return i;
    }
    return 0;
}

template <typename W> W *named(W *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

} // namespace

TFrmAccounts::TFrmAccounts(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmAccounts"));
    setWindowTitle(QStringLiteral("Mail + Kalender"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(145, 145, 255));
    setPalette(pal);

    auto *mail = named(new QGroupBox(QStringLiteral("** Mail Account (IMAP) **"), this), "grpMailAccount");
    auto *gMail = new QGridLayout(mail);
    edtMailServer = named(new QLineEdit(mail), "edtMailServer");
    edtMailPort = named(new QSpinBox(mail), "edtMailPort");
    edtMailPort->setRange(1, 65535);
    edtMailPort->setValue(993);
    cbMailSecurity = named(new QComboBox(mail), "cbMailSecurity");
    for (const SecurityChoice &c : SecurityChoices)
        cbMailSecurity->addItem(QString::fromUtf8(c.caption), QLatin1String(c.word));
    edtMailUser = named(new QLineEdit(mail), "edtMailUser");
    edtMailPassword = named(new QLineEdit(mail), "edtMailPassword");
    edtMailPassword->setEchoMode(QLineEdit::Password);
    edtMailPassword->setPlaceholderText(QStringLiteral("aus dem Schlüsselbund, sonst einmal gefragt"));
    edtMailBox = named(new QLineEdit(QStringLiteral("INBOX"), mail), "edtMailBox");
    edtMailCaFile = named(new QLineEdit(mail), "edtMailCaFile");
    edtMailCaFile->setPlaceholderText(QStringLiteral("nur für einen eigenen Server (PEM)"));
    btnMailCaFile = named(new QPushButton(QStringLiteral("..."), mail), "btnMailCaFile");
    btnMailCaFile->setFixedWidth(30);
    int row = 0;
    auto addRow = [&row](QGridLayout *grid, const QString &text, QWidget *field, QWidget *extra = nullptr) {
        grid->addWidget(new QLabel(text, grid->parentWidget()), row, 0);
        grid->addWidget(field, row, 1, 1, extra ? 1 : 2);
        if (extra)
            grid->addWidget(extra, row, 2);
        ++row;
    };
    addRow(gMail, QStringLiteral("Server :"), edtMailServer);
    auto *portRow = new QWidget(mail);
    auto *portLayout = new QHBoxLayout(portRow);
    portLayout->setContentsMargins(0, 0, 0, 0);
    portLayout->addWidget(edtMailPort);
    portLayout->addWidget(new QLabel(QStringLiteral("Security :"), portRow));
    portLayout->addWidget(cbMailSecurity, 1);
    addRow(gMail, QStringLiteral("Port :"), portRow);
    addRow(gMail, QStringLiteral("User :"), edtMailUser);
    addRow(gMail, QStringLiteral("Password :"), edtMailPassword);
    addRow(gMail, QStringLiteral("Mailbox :"), edtMailBox);
    addRow(gMail, QStringLiteral("CA file :"), edtMailCaFile, btnMailCaFile);
    gMail->setColumnStretch(1, 1);

    auto *cal = named(new QGroupBox(QStringLiteral("** Calendar (iCalendar) **"), this), "grpCalendar");
    auto *gCal = new QGridLayout(cal);
    edtCalendarLocation = named(new QLineEdit(cal), "edtCalendarLocation");
    edtCalendarLocation->setPlaceholderText(QStringLiteral("*.ics, https://… oder webcal://…"));
    btnCalendarFile = named(new QPushButton(QStringLiteral("..."), cal), "btnCalendarFile");
    btnCalendarFile->setFixedWidth(30);
    edtCalendarRefresh = named(new QSpinBox(cal), "edtCalendarRefresh");
    edtCalendarRefresh->setRange(1, 1440);
    edtCalendarRefresh->setValue(15);
    edtCalendarRefresh->setSuffix(QStringLiteral(" min"));
    row = 0;
    addRow(gCal, QStringLiteral("File / URL :"), edtCalendarLocation, btnCalendarFile);
    addRow(gCal, QStringLiteral("Fetch every :"), edtCalendarRefresh);
    gCal->setColumnStretch(1, 1);

    btnClose = named(new QPushButton(QStringLiteral("&Close"), this), "btnClose");
    auto *main = new QVBoxLayout(this);
    main->addWidget(mail);
    main->addWidget(cal);
    main->addStretch();
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(btnClose);
    main->addLayout(bottom);
    resize(453, sizeHint().height());

    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
    connect(cbMailSecurity, &QComboBox::currentIndexChanged, this, [this] { cbMailSecurityChange(); });
    connect(btnMailCaFile, &QPushButton::clicked, this, [this] {
        browse(edtMailCaFile, QStringLiteral("PEM (*.pem *.crt);;* (*)"));
    });
    connect(btnCalendarFile, &QPushButton::clicked, this, [this] {
        browse(edtCalendarLocation, QStringLiteral("iCalendar (*.ics);;* (*)"));
    });
}

TFrmAccounts::~TFrmAccounts() = default;

void TFrmAccounts::loadSettings(const ConfigSettings &s)
{
    edtMailServer->setText(s.MailServer);
    {
        // The port is the file's, not the default of the security read with it.
        const QSignalBlocker quiet(cbMailSecurity);
        cbMailSecurity->setCurrentIndex(securityIndex(s.MailSecurity));
        m_lastSecurity = cbMailSecurity->currentIndex();
    }
    edtMailPort->setValue(s.MailPort);
    edtMailUser->setText(s.MailUser);
    edtMailBox->setText(s.MailBox);
    edtMailCaFile->setText(s.MailCaFile);
    edtCalendarLocation->setText(s.CalendarLocation);
    edtCalendarRefresh->setValue(s.CalendarRefreshMinutes);
}

void TFrmAccounts::storeSettings(ConfigSettings &s) const
{
    s.MailServer = edtMailServer->text();
    s.MailPort = edtMailPort->value();
    s.MailSecurity = cbMailSecurity->currentData().toString();
    s.MailUser = edtMailUser->text();
    s.MailBox = edtMailBox->text();
    s.MailCaFile = edtMailCaFile->text();
    s.CalendarLocation = edtCalendarLocation->text();
    s.CalendarRefreshMinutes = edtCalendarRefresh->value();
}

MailAccount TFrmAccounts::mailAccount() const
{
    MailAccount a;
    a.server = edtMailServer->text().trimmed();
    a.port = edtMailPort->value();
    a.security = SecurityChoices[std::max(0, cbMailSecurity->currentIndex())].security;
    a.user = edtMailUser->text().trimmed();
    const QString box = edtMailBox->text().trimmed();
    a.mailbox = box.isEmpty() ? QStringLiteral("INBOX") : box;
    a.caFile = edtMailCaFile->text().trimmed();
    return a;
}

CalendarAccount TFrmAccounts::calendarAccount() const
{
    CalendarAccount c;
    c.location = edtCalendarLocation->text().trimmed();
    c.refreshSeconds = edtCalendarRefresh->value() * 60;
    return c;
}

void TFrmAccounts::cbMailSecurityChange()
{
    // A port left at the old choice's usual one follows the new choice; one the user set stays.
    const int now = std::max(0, cbMailSecurity->currentIndex());
    if (edtMailPort->value() == SecurityChoices[m_lastSecurity].defaultPort)
        edtMailPort->setValue(SecurityChoices[now].defaultPort);
    m_lastSecurity = now;
}

void TFrmAccounts::browse(QLineEdit *edit, const QString &filter)
{
    const QString file = QFileDialog::getOpenFileName(this, windowTitle(), edit->text(), filter);
    if (!file.isEmpty())
        edit->setText(file);
}

void TFrmAccounts::showEvent(QShowEvent *event)
{
    m_shownMail = mailAccount();
    m_shownCalendar = calendarAccount();
    QDialog::showEvent(event);
}

void TFrmAccounts::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    const QString password = edtMailPassword->text();
    edtMailPassword->clear();
    const MailAccount mail = mailAccount();
    const CalendarAccount calendar = calendarAccount();
    const bool changed = !password.isEmpty() || mail != m_shownMail || calendar != m_shownCalendar;
    m_shownMail = mail;
    m_shownCalendar = calendar;
    runGuarded(this, [&] {
        if (!password.isEmpty() && mail.isConfigured() && OnMailPassword)
            OnMailPassword(mail, password);
        if (changed && OnAccountsChanged)
            OnAccountsChanged();
    });
}
