#pragma once

// A device's call without a line: records what the device sends and whether it asked to clear
// the call, and a timer the test fires by hand.

#include <QByteArray>
#include <QList>

#include "isdn/isdn_device.h"

class FakeLink final : public TDeviceLink
{
public:
    bool SendData(const QByteArray &data) override
    {
        sent.append(data);
        return true;
    }
    void DisconnectCall() override { ++disconnects; }

    QList<QByteArray> sent;
    int disconnects = 0;
};

class FakeTimer final : public TDeviceTimer
{
public:
    void Start(int ms) override
    {
        running = true;
        startedWith.append(ms);
    }
    void Stop() override { running = false; }
    void Fire()
    {
        running = false;
        if (OnExpired)
            OnExpired();
    }

    bool running = false;
    QList<int> startedWith;
};

// Puts a fake link and timer under a device; the timer stays owned by the device.
template <typename Device> FakeTimer *attachFakes(Device &device, TDeviceLink &link)
{
    auto timer = std::make_unique<FakeTimer>();
    FakeTimer *raw = timer.get();
    device.SetTimer(std::move(timer));
    device.SetLink(&link);
    return raw;
}
