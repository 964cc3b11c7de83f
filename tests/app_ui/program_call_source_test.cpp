// The program's windows and wiring with the router's call monitor as its call source: a router
// on loopback in this process, the fake box client recording the requests.

#include <gtest/gtest.h>

#include <QLabel>
#include <QSlider>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>

#include "app_ui_fixture.h"
#include "boxtools/ui/frm_zap.h"
#include "support/named_child.h"
#include "support/wait.h"

namespace {

class ProgramCallSourceTest : public AppUiTest
{
protected:
    void SetUp() override
    {
        AppUiTest::SetUp();
        ASSERT_TRUE(router.listen(QHostAddress::LocalHost));
        writeGatewayList();
        writeIni("[FrmConfig]\nEdtMsn=41\nChkAllMsn=0\n"
                 "[CallSource]\nKind=1\nRouterAddress=127.0.0.1\nMuteDuringCall=1\nMonitorPort=" +
                 QByteArray::number(router.serverPort()) + "\n");
        callSourceFromSettings = true;
        createProgram();
        main->FormActivate();
        ASSERT_TRUE(waitUntil([this] { return router.hasPendingConnections(); }, 5000));
        peer = router.nextPendingConnection();
    }

    void send(const QByteArray &lines) { peer->write(lines); }
    bool waitForRequests(int count)
    {
        return waitUntil([&] { return box.requests.size() >= count; }, 5000);
    }

    // The zap window's slider, as the user moves it.
    void setZapVolume(int level)
    {
        auto *zap = qobject_cast<TFrmZap *>(main->navWindow(TFrmMain::NavItem::Zap));
        ASSERT_NE(zap, nullptr);
        child<QSlider>(*zap, "TrackBar1")->setValue(level);
    }

    QTcpServer router;
    QTcpSocket *peer = nullptr;
};

} // namespace

TEST_F(ProgramCallSourceTest, RingIsAnnouncedAndTheStatusBarShowsTheSource)
{
    auto *label = main->statusBar()->findChild<QLabel *>(QStringLiteral("lblCallSource"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(waitUntil(
        [&] { return label->text() == QStringLiteral("Calls: Router call monitor - ready"); }, 5000))
        << label->text().toStdString();

    send("04.04.18 12:22:10;CALL;1;10;41;0301#;SIP0;\r\n"
         "04.04.18 12:22:10;RING;0;0301234;41;SIP0;\r\n");
    ASSERT_TRUE(waitForRequests(1));
    EXPECT_EQ(box.requests,
              QList<QByteArray>{"/cgi-bin/xmessage?timeout=10&caption=Ein%20Anruf%20kommt...&body="
                                "Anrufer:%200301234%20:%20kein%20Name%20im%20Telefonbuch"})
        << "the outgoing call is not announced";
    const QStringList lines = program->log().lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString &line) {
        return line.startsWith(QStringLiteral("Outgoing Call ... Number : 0301  MSN : 41  "));
    })) << lines.join(u'\n').toStdString();

    peer->abort();
    EXPECT_TRUE(waitUntil(
        [&] { return label->text() == QStringLiteral("Calls: Router call monitor - connection lost"); },
        5000))
        << label->text().toStdString();
}

// Two calls at once: muted at the first answer, restored after the last end, to the level the
// zap window set; a call to another number (not announced) changes nothing.
TEST_F(ProgramCallSourceTest, MutedWhileAnsweredCallsLast)
{
    setZapVolume(6);
    ASSERT_TRUE(waitForRequests(1));
    box.requests.clear();

    send("04.04.18 12:22:10;RING;0;0301;41;SIP0;\r\n04.04.18 12:22:11;RING;1;0302;41;SIP0;\r\n"
         "04.04.18 12:22:12;RING;2;0303;99;SIP0;\r\n04.04.18 12:22:13;CONNECT;2;10;0303;\r\n"
         "04.04.18 12:22:14;CONNECT;0;10;0301;\r\n04.04.18 12:22:15;CONNECT;1;11;0302;\r\n"
         "04.04.18 12:22:16;DISCONNECT;0;2;\r\n");
    ASSERT_TRUE(waitForRequests(3));
    QTest::qWait(200);
    QList<QByteArray> volume;
    for (const QByteArray &r : std::as_const(box.requests))
        if (r.startsWith("/setVolume"))
            volume << r;
    EXPECT_EQ(volume, QList<QByteArray>{"/setVolume?volume=0"});

    send("04.04.18 12:22:20;DISCONNECT;1;5;\r\n");
    ASSERT_TRUE(waitUntil([&] { return box.requests.last() == "/setVolume?volume=6"; }, 5000));
}

// The program ending while the TV is muted gives the volume back first.
TEST_F(ProgramCallSourceTest, EndingMidCallRestoresTheVolume)
{
    setZapVolume(4);
    send("04.04.18 12:22:10;RING;0;0301;41;SIP0;\r\n04.04.18 12:22:14;CONNECT;0;10;0301;\r\n");
    ASSERT_TRUE(waitUntil([&] { return box.requests.contains("/setVolume?volume=0"); }, 5000));
    box.requests.clear();
    program.reset();
    EXPECT_EQ(box.requests, QList<QByteArray>{"/setVolume?volume=4"});
}
