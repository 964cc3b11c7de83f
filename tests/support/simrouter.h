#pragma once

// Launcher for the simulated router call monitor (tools/simrouter/simrouter.py) used by tests:
//
//   SimRouter router;                                  // free loopback ports
//   source.start("127.0.0.1", router.monitorPort());
//   ASSERT_TRUE(router.waitForClients(1));
//   router.command("ring 0301234 41");
//
// Commands are those of tools/simrouter/README.md; each returns the router's JSON answer.
// While a method waits it runs the Qt event loop, so a client in this thread keeps working.

#include <QByteArray>
#include <QJsonObject>

#include <memory>

class QProcess;
class QTemporaryDir;

class SimRouter
{
public:
    SimRouter();
    ~SimRouter();
    SimRouter(const SimRouter &) = delete;
    SimRouter &operator=(const SimRouter &) = delete;

    quint16 monitorPort() const { return m_monitorPort; }
    quint16 controlPort() const { return m_controlPort; }

    // One command line; throws std::runtime_error when no answer comes.
    QJsonObject command(const QByteArray &line, int timeoutMs = 5000);
    // Waits until that many clients are connected; false on timeout.
    bool waitForClients(int count, int timeoutMs = 10000);

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_monitorPort = 0;
    quint16 m_controlPort = 0;
};
