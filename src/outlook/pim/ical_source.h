#pragma once

// The iCalendar reminder source: a local .ics file, read again whenever it changes (watched
// through the file system, not polled), or an http(s)/webcal address fetched with libcurl on a
// worker thread every refreshSeconds. One wall-clock timer (timerfd on CLOCK_REALTIME, so that
// suspend and clock changes cannot shift it) waits for the next alarm; at its time OnReminder
// gets the item's summary, once. Alarms that fell due before start() are not replayed, and a
// changed calendar never repeats an alarm already announced. Lives on the creating thread.
//
// An address that names a user logs in with HTTP authentication (Basic or Digest, as the
// server asks); the password comes through setPassword, after OnPasswordNeeded, and is never
// part of the address handed to libcurl, a log line or an error text.

#include <memory>

#include "outlook/mail_source.h"

class ICalendarSource final : public CalendarSource
{
public:
    explicit ICalendarSource(CalendarAccount account);
    ~ICalendarSource() override;
    ICalendarSource(const ICalendarSource &) = delete;
    ICalendarSource &operator=(const ICalendarSource &) = delete;

    void start() override;
    QList<qint64> pendingAlarms() const override;
    void setPassword(const QString &password) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
