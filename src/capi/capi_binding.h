#pragma once

// Run-time binding to the CAPI 2.0 driver library (libcapi20.so.3 on Linux). One process-wide
// record says whether the binding worked (CapiDriverState) and holds the ten entry points
// behind the CapiDriverApi interface, so that tests can put an in-process driver in its place.
// The library's C header is never included here; the library is opened with dlopen.

#include <functional>
#include <memory>

#include <QByteArray>
#include <QString>

#include "common/error.h"

// The library file could not be loaded. Caught inside LoadCapiDriver, which turns it into state 2.
class EDLLLoadError : public BoxvisorError
{
public:
    using BoxvisorError::BoxvisorError;
};

// The ten entry points of the driver, and the application's descriptor where the driver has one.
// All return a CAPI Info value (0 = success) unless noted. Called from the user-interface thread;
// with a driver that gives no descriptor, wait and get are called from the engine's receiving
// thread as well, and an implementation must allow that.
class CapiDriverApi
{
public:
    virtual ~CapiDriverApi();

    // CAPI_INSTALLED: 0 when the driver is installed and reachable.
    virtual unsigned installed() = 0;
    // Points a driver that reaches its controllers over TCP at a host before its first call
    // (driver "fritzbox" for a router's CAPI over TCP); false where the driver has no such way.
    virtual bool setRemote(const QByteArray & /*driver*/, const QByteArray & /*host*/, quint16 /*port*/)
    {
        return false;
    }
    // Resolves the other nine entry points after installed() said 0; false when one is missing.
    virtual bool resolveEntryPoints() { return true; }

    // CAPI_REGISTER: fills applId on success.
    virtual unsigned registerApplication(unsigned messageBufferSize, unsigned maxLogicalConnection,
                                         unsigned maxBDataBlocks, unsigned maxBDataLen, unsigned *applId) = 0;
    // CAPI_RELEASE
    virtual unsigned release(unsigned applId) = 0;
    // CAPI_PUT_MESSAGE: message points at an encoded message (its first word is its length).
    virtual unsigned putMessage(unsigned applId, unsigned char *message) = 0;
    // CAPI_GET_MESSAGE: *message receives a driver-owned buffer, valid until the next call.
    virtual unsigned getMessage(unsigned applId, unsigned char **message) = 0;
    // CAPI_WAIT_FOR_SIGNAL: 0 when a message waits; 0x1104 when timeoutMs passed first
    // (timeoutMs < 0 waits without limit).
    virtual unsigned waitForSignal(unsigned applId, int timeoutMs) = 0;
    // capi20_fileno: a descriptor that is readable while a message waits for the application
    // (and for ever once the link to a remote driver is gone); -1 when the driver has none.
    virtual int fileDescriptor(unsigned /*applId*/) { return -1; }
    // Bytes readable at a message that getMessage hands out to an application registered with
    // maxBDataLen. The message's length field comes from the line and may claim more.
    virtual qsizetype receiveBufferSize(unsigned maxBDataLen) const = 0;

    // Resolved, never used by this program.
    virtual unsigned char *getManufacturer(unsigned controller, unsigned char *buffer) = 0;
    virtual unsigned char *getSerialNumber(unsigned controller, unsigned char *buffer) = 0;
    virtual unsigned char *getVersion(unsigned controller, unsigned char *buffer) = 0;
    virtual unsigned getProfile(unsigned controller, unsigned char *buffer) = 0;
};

// Driver binding states.
enum : int
{
    capiDriverInstalled = 0,
    capiDriverNotLoaded = 1,
    capiDriverFileNotFound = 2,
    capiDriverNotInstalled = 3,
};

// Opens the driver library; returns null when the library file cannot be loaded.
using CapiDriverOpener = std::function<std::shared_ptr<CapiDriverApi>()>;

// The real library: dlopen(fileName) and dlsym of the capi20_* functions.
std::shared_ptr<CapiDriverApi> openLibCapi20(const char *fileName = "libcapi20.so.3");

// Replaces how LoadCapiDriver opens the library (tests put an in-process driver here) and starts
// the binding afresh: the current library is released and the state returns to 1.
// An empty opener restores the real library.
void SetCapiDriverOpener(CapiDriverOpener opener);

// The remote driver, host and port LoadCapiDriver gives the library before its first call, for
// this process; an empty driver: the library's own configuration. The library takes them once
// per process, so a change after the first load counts from the next start of the program.
struct CapiRemote
{
    QByteArray driver;
    QByteArray host;
    quint16 port = 0;
};
void SetCapiRemote(const CapiRemote &remote);

void LoadCapiDriver();
bool UnloadCapiDriver();
int CapiDriverState();
bool CapiDriverLoaded();
QString CapiDriverStateText(int state);
unsigned CapiMessageBufferSize(unsigned maxLogicalConnection);

// The entry points while CapiDriverState is 0, else null. Holders keep the library object alive.
std::shared_ptr<CapiDriverApi> CapiDriver();
