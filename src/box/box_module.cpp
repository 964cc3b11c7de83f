/*
 * Loads the libcurl box client's module only when the first HTTP or FTP request arrives, and
 * forwards every request to the client it makes. ModuleBoxClient makes that client once, under a
 * mutex, and keeps a log-in source given before then, handing it over as soon as the client
 * exists. Load errors reach callers as TransferError.
 */
#include "box/box_module.h"

#include "common/module_loader.h"

#include <mutex>

namespace {

using MakeClient = BoxClient *(*)(const std::function<QString()> *address, const std::function<int()> *ftpPort);

MakeClient factory()
{
    static ProgramModule module("libboxvisor_curl.so", BOXVISOR_CURL_MODULE, QStringLiteral("die Verbindung zur Box"));
    return module.entry<MakeClient>("boxvisorMakeBoxClient");
}

// Stands in for the module's client until the first request makes it.
class ModuleBoxClient final : public BoxClient
{
public:
    ModuleBoxClient(std::function<QString()> address, std::function<int()> ftpPort)
        : m_address(std::move(address)), m_ftpPort(std::move(ftpPort))
    {
    }

    QString address() const override { return m_address ? m_address() : QString(); }

    QByteArray httpGet(const QByteArray &target, AfterRequest after) override { return client().httpGet(target, after); }

    std::unique_ptr<FtpSession> ftpConnect() override { return client().ftpConnect(); }

    void setLoginSource(BoxLoginSource source) override
    {
        // Takes the same mutex as client(), so a source set while the client is being made is
        // either stored or passed on, never dropped.
        const std::lock_guard lock(m_mutex);
        if (m_client)
            m_client->setLoginSource(std::move(source));
        else
            m_login = std::move(source);
    }

private:
    BoxClient &client()
    {
        const std::lock_guard lock(m_mutex);
        if (!m_client) {
            // Callers handle a box they cannot reach; a missing module is one more such case.
            try {
                // The client is given pointers to these members and calls them on each request;
                // m_client is declared last, so it is destroyed before them.
                m_client.reset(factory()(&m_address, &m_ftpPort));
            } catch (const TransferError &) {
                throw;
            } catch (const BoxvisorError &e) {
                // Code 0 lets callers treat a module that cannot load like an unreachable box.
                throw TransferError(e.message(), 0);
            }
            // An empty source (no callback set) is not passed on.
            if (m_login.login || m_login.refused || m_login.ftpLogin)
                m_client->setLoginSource(std::move(m_login));
        }
        return *m_client;
    }

    std::function<QString()> m_address;
    std::function<int()> m_ftpPort;
    BoxLoginSource m_login;
    std::mutex m_mutex;
    std::unique_ptr<BoxClient> m_client;
};

} // namespace

std::unique_ptr<BoxClient> makeBoxClient(std::function<QString()> address, std::function<int()> ftpPort)
{
    return std::make_unique<ModuleBoxClient>(std::move(address), std::move(ftpPort));
}
