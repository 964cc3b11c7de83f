#include "app/ui/call_wiring.h"

#include <QLabel>

#include "app/ui/frm_main.h"
#include "widgets/mssg_hint.h"
#include "widgets/periodic_timer.h"

namespace {
QLabel *callLabel(TFrmMain &main, CallLabel label)
{
    switch (label) {
    case CallLabel::lblrufnummer:
        return main.lblrufnummer;
    case CallLabel::lblTime:
        return main.lblTime;
    case CallLabel::lblMsn:
        return main.lblMsn;
    case CallLabel::lblUnreadMails:
        return main.lblUnreadMails;
    case CallLabel::lblUnreadMailTime:
        return main.lblUnreadMailTime;
    }
    return main.lblrufnummer;
}
} // namespace

void connectCallHandler(TFrmMain &main, CallHandler &handler, std::function<void(const QString &)> setFindNumber)
{
    CallView view;
    view.setLabel = [&main](CallLabel label, const QString &text) { callLabel(main, label)->setText(text); };
    view.callLabelText = [&main] { return main.lblrufnummer->text(); };
    view.setFindNumber = std::move(setFindNumber);
    view.showBalloon = [&main](const QPoint &at, const QString &text) { main.MssgHint->showAt(at, text); };
    view.hideBalloon = [&main] { main.MssgHint->hideHint(); };
    view.setTimer1Enabled = [&main](bool on) { main.Timer1->setEnabled(on); };
    view.setTimer1Interval = [&main](int ms) { main.Timer1->setInterval(ms); };
    handler.setView(std::move(view));
    main.setIncomingCallHandler([&handler](const QString &calling, const QString &called, int cip) {
        handler.CapiMonitor1IncomingCall(calling, called, cip);
    });
    main.setMessageTimerHandler([&handler] { handler.Timer1Timer(); });
}
