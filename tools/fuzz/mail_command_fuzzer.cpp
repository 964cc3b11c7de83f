// libFuzzer target: a mail body (lines split as the body view splits them) through the timer
// command reader against a timer list, two channels and a fixed clock. Run by hand:
//   mail_command_fuzzer -max_len=4096 -dict=tools/fuzz/mail_command.dict tools/fuzz/corpus/mail_command

#include <cstddef>
#include <cstdint>

#include <QTimeZone>

#include "mailtimer/mail_command.h"
#include "mailtimer/mail_listing.h"
#include "timers/box_time.h"
#include "timers/channel_settings.h"
#include "timers/timer_list.h"

namespace {

class Target final : public MailCommandTarget
{
public:
    void readTimer() override {}
    bool channelSettingsExist() const override { return true; }
    void loadChannelSettings() override {}
    TimerList &timerList() override { return list; }
    const ChannelSettings &channelSettings() const override
    {
        static const ChannelSettings settings = ChannelSettings::fromFileData(
            "ARD\r\n\t2EE3:0441:0001:00C00000: Das Erste\r\n\t2EEF:0441:0001:00C00000: ZDF\r\n");
        return settings;
    }
    void saveAndTransfer() override
    {
        // The file written must keep its structure whatever the mail held.
        const QByteArray data = list.toFileData();
        TimerList back;
        back.appendFromFileData(data);
        if (back.size() != list.size())
            __builtin_trap();
    }
    void sendSmsFeedback() override {}
    TimerList list;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QTimeZone berlin("Europe/Berlin");
    static const BoxClock clock(berlin, [] { return QDateTime(QDate(2004, 12, 1), QTime(12, 0), berlin); });
    const QString body = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    Target target;
    MailCommandSettings settings;
    settings.securityCode = QStringLiteral("4711-0815");
    settings.smsFeedback = true;
    settings.locale = QLocale(QLocale::German, QLocale::Germany);
    qsizetype logged = 0;
    MailCommandMemory memory;
    MailTransferToTimer(bodyLines(body), settings, target, clock, [&logged](const QString &l) { logged += l.size(); },
                        memory);
    return 0;
}
