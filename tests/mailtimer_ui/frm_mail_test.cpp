#include "mailtimer/ui/frm_mail.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "widgets/error_box.h"
#include "common/activity_log.h"
#include "common/error.h"
#include "outlook/outlook_interface.h"
#include "settings/live_settings.h"
#include "timers/channel_settings.h"
#include "timers/ui/channel_chooser.h"
#include "receiver/enigma1_receiver.h"
#include "timers/ui/frm_timer.h"
#include "support/named_child.h"
#include "support/fake_box_client.h"

namespace {

// An inbox whose items are given, oldest first.
class FakeInbox final : public Outlook
{
public:
    bool isInstalled() const override { return true; }
    bool isRunning() const override { return true; }
    void connect() override {}
    void displayInbox() override {}
    int unreadItemCount() override { return 0; }
    std::unique_ptr<ContactFolder> openContacts() override { return nullptr; }
    int inboxItemCount() override { return int(items.size()); }
    MailItem inboxItem(int position) override
    {
        if (position < 1 || position > items.size())
            throw BoxvisorError(QStringLiteral("no such item"));
        return items.at(position - 1);
    }
    MailItem inboxItemById(const QString &id) override
    {
        ++byId;
        for (const MailItem &m : items)
            if (m.entryId == id)
                return m;
        throw BoxvisorError(QStringLiteral("gone"));
    }
    QList<MailItem> items;
    int byId = 0;
};

MailItem mail(const QString &id, bool unread, const QString &sender, const QString &subject, const QString &body = {})
{
    MailItem m;
    m.entryId = id;
    m.unRead = unread;
    m.senderName = sender;
    m.subject = subject;
    m.body = body;
    m.receivedTime = QDateTime(QDate(2026, 12, 12), QTime(20, 15, 30));
    return m;
}

const QString CommandBody = QStringLiteral(
    "Hallo Box,\r\nCode: 47 11-08 15\r\nBegin\r\nSender:2ee3:0441:0001:\r\nDesc:Weihnachtskonzert\r\n"
    "StartDate:24.12.2004\r\nStopDate:24.12.2004\r\nStartTime:20:15\r\nStopTime:21:45\r\nID:23135.4706025185\r\n");

class FrmMailTest : public ::testing::Test
{
protected:
    FrmMailTest()
    {
        TimerFolders folders(dir.path());
        folders.ensureExist();
        ChannelSettings channels;
        channels.bouquets = {{QStringLiteral("Favourites"), {QStringLiteral("2EE3:0441:0001:00C00000: Das Erste")}}};
        channels.save(folders.settingsFile());
        box.files.insert(QLatin1String(BoxTimerPath), QByteArray());
        settings.update([](ConfigSettings &s) {
            s.chkMail2Timer = true;
            s.edtSecurecode = QStringLiteral("4711-0815");
        });
        inbox.items = {mail(QStringLiteral("1:1"), true, QStringLiteral("Alt"), QStringLiteral("alte Mail")),
                       mail(QStringLiteral("1:2"), false, QStringLiteral("Gelesen"), QStringLiteral("schon gelesen")),
                       mail(QStringLiteral("1:3"), true, QStringLiteral("Anna Becker"), QStringLiteral("Grüße"),
                            QStringLiteral("Hallo\r\nbis bald")),
                       mail(QStringLiteral("1:4"), true, QStringLiteral("Ich"), QStringLiteral("Mail2BoxTimer"),
                            CommandBody)};
        MailWindowDeps deps;
        deps.outlook = [this] { return &inbox; };
        deps.newMailCount = [this] { return NewMailCount; };
        deps.mailReadFailed = [this] { MailReadFailed = true; };
        deps.timerWindow = [this] { return &timer; };
        deps.sendSms = [this] { ++smsSent; };
        deps.log = &log;
        deps.StartDir = dir.path();
        window = std::make_unique<TFrmMail>(settings, deps);
    }

    QString cell(int row, int column) const
    {
        const QTableWidgetItem *item = child<QTableWidget>(*window, "SGMail")->item(row, column);
        return item ? item->text() : QString();
    }

    // The log's lines without their time stamps (its first line is the title).
    QStringList logTexts() const
    {
        QStringList out;
        const qsizetype stamp = ActivityLog::timeStamp().size();
        for (const QString &l : log.lines().mid(1))
            out.append(l.left(l.size() - stamp));
        return out;
    }

    QTemporaryDir dir;
    ActivityLog log;
    FakeBoxClient box;
    Enigma1Receiver receiver{box, nullptr, dir.path()};
    TFrmTimer timer{receiver, log, dir.path()};
    FakeInbox inbox;
    LiveSettings settings;
    int NewMailCount = 0;
    bool MailReadFailed = false;
    int smsSent = 0;
    QStringList messages;
    ScopedMessagePresenter presenter{
        [this](QWidget *, MessageKind, const QString &text) { messages.append(text); }};
    std::unique_ptr<TFrmMail> window;
};

TEST_F(FrmMailTest, WindowLayout)
{
    // Hidden at start-up, before the window is first opened.
    window->hideTestButtons();
    window->show();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Mail"));
    QStringList headers;
    QList<int> widths;
    for (int c = 0; c < child<QTableWidget>(*window, "SGMail")->columnCount(); ++c) {
        headers.append(child<QTableWidget>(*window, "SGMail")->horizontalHeaderItem(c)->text());
        widths.append(child<QTableWidget>(*window, "SGMail")->columnWidth(c));
    }
    EXPECT_EQ(headers, (QStringList{"Nr", "SenderName", "Subject", "Received", "EntryID"}));
    EXPECT_EQ(widths, (QList<int>{64, 239, 266, 112, 2}));
    EXPECT_EQ(child<QTableWidget>(*window, "SGMail")->palette().color(QPalette::Base), QColor(187, 187, 255));
    EXPECT_EQ(child<QTableWidget>(*window, "SGMail")->toolTip(), QStringLiteral("doppelklick zum lesen ..."));
    EXPECT_EQ(child<QTableWidget>(*window, "SGMail")->rowCount(), 1) << "one empty data row";
    EXPECT_FALSE(child<QPushButton>(*window, "LMDOfficeButton3")->isVisible());
    EXPECT_FALSE(child<QPushButton>(*window, "LMDOfficeButton5")->isVisible());
    EXPECT_TRUE(child<QPushButton>(*window, "LMDOfficeButton1")->isVisible());
    QTest::mouseClick(child<QPushButton>(*window, "LMDOfficeButton1"), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(FrmMailTest, NewUnreadMailsAreListedAndTheCommandMailSendsItsTimer)
{
    NewMailCount = 3;
    settings.set(&ConfigSettings::chkSmsFeedback, true);
    window->MailToGrid();
    // The mail check lists and carries out the command before the window was ever opened.
    const QList<mailnotify::SummaryRow> rows = window->mailRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].senderName, QStringLiteral("Anna Becker"));
    EXPECT_EQ(rows[1].subject, QStringLiteral("Mail2BoxTimer"));
    EXPECT_EQ(window->findChild<QWidget *>(), nullptr);
    window->show();

    // Items 2 to 4 are the new ones; the read one is left out, the numbers run on.
    ASSERT_EQ(child<QTableWidget>(*window, "SGMail")->rowCount(), 2);
    EXPECT_EQ(cell(0, 0), QStringLiteral("1"));
    EXPECT_EQ(cell(0, 1), QStringLiteral("Anna Becker"));
    EXPECT_EQ(cell(0, 2), QStringLiteral("Grüße"));
    EXPECT_EQ(cell(0, 3), QStringLiteral("20:15:30"));
    EXPECT_EQ(cell(0, 4), QStringLiteral("1:3"));
    EXPECT_EQ(cell(1, 0), QStringLiteral("2"));
    EXPECT_EQ(cell(1, 2), QStringLiteral("Mail2BoxTimer"));
    EXPECT_FALSE(MailReadFailed);

    EXPECT_EQ(child<QPlainTextEdit>(*window, "Memo1")->toPlainText(), QString(CommandBody).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).chopped(1));
    const QByteArray sent = box.files.value(QLatin1String(BoxTimerPath));
    EXPECT_TRUE(sent.contains("#DESCRIPTION: /Weihnachtskonzert **by Boxvisor**\r\n")) << sent.toStdString();
    EXPECT_TRUE(sent.contains("#SERVICE: 1:0:1:2EE3:0441:0001:00C00000:0:0:0:\r\n")) << sent.toStdString();
    EXPECT_TRUE(sent.contains("#DURATION 5400\r\n")) << sent.toStdString();
    EXPECT_EQ(box.requests, QList<QByteArray>{"/cgi-bin/reloadTimerList"});
    EXPECT_EQ(smsSent, 1);
    EXPECT_EQ(logTexts(), (QStringList{"Start Procedure MailToGrid ... ", "Mail2BoxTimer übertragen -  OK  -  "}));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('|')).toStdString();

    // A double click on the first mail shows its body.
    child<QTableWidget>(*window, "SGMail")->setCurrentCell(0, 1);
    window->SGMailDblClick();
    EXPECT_EQ(child<QPlainTextEdit>(*window, "Memo1")->toPlainText(), QStringLiteral("Hallo\nbis bald"));
}

TEST_F(FrmMailTest, CommandSwitchOffOnlyListsAndNoNewMailListsNothing)
{
    settings.set(&ConfigSettings::chkMail2Timer, false);
    window->show();
    NewMailCount = 1;
    window->MailToGrid();
    ASSERT_EQ(child<QTableWidget>(*window, "SGMail")->rowCount(), 1);
    EXPECT_EQ(cell(0, 2), QStringLiteral("Mail2BoxTimer"));
    EXPECT_EQ(inbox.byId, 0);
    EXPECT_TRUE(box.requests.isEmpty());
    EXPECT_TRUE(child<QPlainTextEdit>(*window, "Memo1")->toPlainText().isEmpty());

    NewMailCount = 0;
    window->MailToGrid();
    EXPECT_EQ(child<QTableWidget>(*window, "SGMail")->rowCount(), 1);
    EXPECT_TRUE(cell(0, 1).isEmpty());
    ASSERT_EQ(window->mailRows().size(), 1);
    EXPECT_TRUE(window->mailRows()[0].subject.isEmpty());
}

TEST_F(FrmMailTest, MoreNewMailsThanItemsCountsTheMissingAsFailures)
{
    // Items 0 and -1 do not exist; only when every new item failed is the summary suppressed.
    NewMailCount = 6;
    window->MailToGrid();
    EXPECT_FALSE(MailReadFailed);
    inbox.items.clear();
    NewMailCount = 2;
    window->MailToGrid();
    EXPECT_TRUE(MailReadFailed);
}

TEST_F(FrmMailTest, SucheProcessesTheBodyViewAsTyped)
{
    window->show();
    child<QPlainTextEdit>(*window, "Memo1")->setPlainText(QStringLiteral("Code:0000\nBegin"));
    window->MailTransferToTimer();
    EXPECT_EQ(logTexts(), QStringList{"Fehler PIN Falsch ! - Abbruch!-  "});
    EXPECT_TRUE(box.requests.isEmpty());
    EXPECT_EQ(box.connects, 0) << "a wrong code never reaches the box";

    // An empty body view does nothing at all, not even read the box's list.
    child<QPlainTextEdit>(*window, "Memo1")->clear();
    const int connects = box.connects;
    window->MailTransferToTimer();
    EXPECT_EQ(box.connects, connects);
}

TEST_F(FrmMailTest, ChannelKeyChoosesAChannelNotABouquetOfTheSameName)
{
    // A bouquet named like the key comes first in the tree; the timer must still get the channel.
    ChannelSettings channels;
    channels.bouquets = {{QStringLiteral("2EE3:0441:0001: Lieblinge"), {QStringLiteral("2EEF:0441:0001:00C00000: ZDF")}},
                         {QStringLiteral("Alle"), {QStringLiteral("2EE3:0441:0001:00C00000: Das Erste")}}};
    channels.save(TimerFolders(dir.path()).settingsFile());
    NewMailCount = 1;
    window->MailToGrid();
    const QByteArray sent = box.files.value(QLatin1String(BoxTimerPath));
    EXPECT_TRUE(sent.contains("#SERVICE: 1:0:1:2EE3:0441:0001:00C00000:0:0:0:\r\n")) << sent.toStdString();
    EXPECT_EQ(child<ChannelChooser>(timer, "cb1")->shownText(), QStringLiteral("2EE3:0441:0001:00C00000: Das Erste"));
}

TEST_F(FrmMailTest, CommandMailOfAnotherSenderIsIgnoredWithALogLine)
{
    settings.set(&ConfigSettings::MailTimerSenders, QStringLiteral("ich@example.org, zweit@example.org"));
    inbox.items.last().senderAddress = QStringLiteral("fremd@example.net");
    NewMailCount = 1;
    window->MailToGrid();
    EXPECT_EQ(logTexts(), (QStringList{"Start Procedure MailToGrid ... ",
                                       "Mail2BoxTimer-Mail von fremd@example.net ignoriert: Absender nicht erlaubt !  "}));
    EXPECT_EQ(box.connects, 0);
    EXPECT_EQ(inbox.byId, 0);

    inbox.items.last().senderAddress = QStringLiteral("Ich@Example.org");
    window->MailToGrid();
    EXPECT_EQ(logTexts().last(), QStringLiteral("Mail2BoxTimer übertragen -  OK  -  "));
    EXPECT_EQ(box.requests, QList<QByteArray>{"/cgi-bin/reloadTimerList"});
}

TEST_F(FrmMailTest, PlaceholderCodeLoadsButCarriesOutNoCommandAndSaysSoOnce)
{
    // A settings file of an older version: the feature on, the placeholder code kept.
    settings.set(&ConfigSettings::edtSecurecode, ConfigSettings().edtSecurecode);
    inbox.items.last().body.replace(QStringLiteral("Code: 47 11-08 15"), QStringLiteral("Code:") + ConfigSettings().edtSecurecode);
    NewMailCount = 1;
    window->MailToGrid();
    window->MailToGrid();
    const QStringList lines = logTexts();
    ASSERT_EQ(lines.size(), 3) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("Mail2BoxTimer wartet auf einen eigenen Securecode")));
    EXPECT_EQ(lines.at(2), QStringLiteral("Start Procedure MailToGrid ... "));
    EXPECT_EQ(box.connects, 0);
    EXPECT_TRUE(box.requests.isEmpty());
}

TEST_F(FrmMailTest, ControlsAreMadeAtTheFirstOpeningAndKept)
{
    settings.set(&ConfigSettings::chkMail2Timer, false);
    window->show();
    QTableWidget *const grid = child<QTableWidget>(*window, "SGMail");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(window->mailRows().size(), 1) << "the empty grid";
    window->close();

    // A check while the window is closed lists into the grid kept; it is shown as it was.
    NewMailCount = 3;
    window->MailToGrid();
    window->show();
    EXPECT_EQ(child<QTableWidget>(*window, "SGMail"), grid);
    EXPECT_EQ(window->findChildren<QTableWidget *>().size(), 1);
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(cell(1, 1), QStringLiteral("Ich"));
    EXPECT_EQ(window->mailRows().size(), 2);
}

} // namespace
