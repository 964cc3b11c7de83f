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

#include "outlook/account_settings.h"
#include "settings/calendar_address.h"
#include "settings/live_settings.h"
#include "widgets/error_box.h"
#include "widgets/settings_binding.h"
#include "widgets/named_widget.h"

namespace {

// The drop-down's captions, in the order of kMailSecurityChoices.
const char *const SecurityCaptions[] = {"TLS", "STARTTLS", "keine (nur Loopback)"};

} // namespace

TFrmAccounts::TFrmAccounts(LiveSettings &settings, QWidget *parent) : QDialog(parent), m_settings(settings)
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
    cbMailSecurity = named(new QComboBox(mail), "cbMailSecurity");
    for (int i = 0; i < int(std::size(kMailSecurityChoices)); ++i)
        cbMailSecurity->addItem(QString::fromUtf8(SecurityCaptions[i]), QLatin1String(kMailSecurityChoices[i].word));
    edtMailUser = named(new QLineEdit(mail), "edtMailUser");
    edtMailPassword = named(new QLineEdit(mail), "edtMailPassword");
    edtMailPassword->setEchoMode(QLineEdit::Password);
    edtMailPassword->setPlaceholderText(QStringLiteral("aus dem Schlüsselbund, sonst einmal gefragt"));
    edtMailBox = named(new QLineEdit(mail), "edtMailBox");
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

    bindSetting(edtMailServer, settings, &ConfigSettings::MailServer);
    // Shown without the port following it: the port is the settings', not the security's default.
    bindSetting(
        cbMailSecurity, settings, &ConfigSettings::MailSecurity, &QComboBox::currentIndexChanged,
        [](QComboBox *c) { return c->currentData().toString(); },
        [this](QComboBox *c, const QString &word) {
            {
                const QSignalBlocker quiet(c);
                c->setCurrentIndex(mailSecurityIndex(word));
                m_lastSecurity = c->currentIndex();
            }
            m_settings.set(&ConfigSettings::MailSecurity, c->currentData().toString());
        });
    bindSetting(edtMailPort, settings, &ConfigSettings::MailPort);
    bindSetting(edtMailUser, settings, &ConfigSettings::MailUser);
    bindSetting(edtMailBox, settings, &ConfigSettings::MailBox);
    bindSetting(edtMailCaFile, settings, &ConfigSettings::MailCaFile);
    bindSetting(edtCalendarLocation, settings, &ConfigSettings::CalendarLocation);
    bindSetting(edtCalendarRefresh, settings, &ConfigSettings::CalendarRefreshMinutes);

    connect(edtCalendarLocation, &QLineEdit::editingFinished, this, [this] {
        runGuarded(this, [this] { takeCalendarPassword(); });
    });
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

void TFrmAccounts::cbMailSecurityChange()
{
    // A port left at the old choice's usual one follows the new choice; one the user set stays.
    const int now = std::max(0, cbMailSecurity->currentIndex());
    if (edtMailPort->value() == kMailSecurityChoices[m_lastSecurity].defaultPort)
        edtMailPort->setValue(kMailSecurityChoices[now].defaultPort);
    m_lastSecurity = now;
}

void TFrmAccounts::browse(QLineEdit *edit, const QString &filter)
{
    const QString file = QFileDialog::getOpenFileName(this, windowTitle(), edit->text(), filter);
    if (!file.isEmpty())
        edit->setText(file);
}

void TFrmAccounts::takeCalendarPassword()
{
    const CalendarAddress address = splitCalendarAddress(m_settings.values().CalendarLocation);
    if (!address.password)
        return;
    m_settings.set(&ConfigSettings::CalendarLocation, address.location);
    m_calendarPasswordTaken = true;
    if (OnCalendarPassword)
        OnCalendarPassword(calendarAccountFrom(m_settings.values()), *address.password);
}

void TFrmAccounts::showEvent(QShowEvent *event)
{
    m_calendarPasswordTaken = false;
    m_shownMail = mailAccountFrom(m_settings.values());
    m_shownCalendar = calendarAccountFrom(m_settings.values());
    QDialog::showEvent(event);
}

void TFrmAccounts::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    const QString password = edtMailPassword->text();
    edtMailPassword->clear();
    runGuarded(this, [this] { takeCalendarPassword(); });
    const MailAccount mail = mailAccountFrom(m_settings.values());
    const CalendarAccount calendar = calendarAccountFrom(m_settings.values());
    const bool changed = !password.isEmpty() || m_calendarPasswordTaken || mail != m_shownMail ||
                         calendar != m_shownCalendar;
    m_shownMail = mail;
    m_shownCalendar = calendar;
    m_calendarPasswordTaken = false;
    runGuarded(this, [&] {
        if (!password.isEmpty() && mail.isConfigured() && OnMailPassword)
            OnMailPassword(mail, password);
        if (changed && OnAccountsChanged)
            OnAccountsChanged();
    });
}
