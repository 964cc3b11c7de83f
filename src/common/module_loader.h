#pragma once

// Loads one of the program's own modules (heavy libraries kept out of the start-up) at its
// first use: beside the program first, then where the build put it. Throws BoxvisorError
// naming the module and what it is for when it cannot be loaded or lacks the entry point.

#include <QString>

#include <mutex>

void *loadModule(const char *fileName, const char *buildPath, const QString &purpose);
void *moduleEntry(void *module, const char *fileName, const char *name);

// A module loaded at the first entry asked of it and kept. A failure is thrown again at every
// use, so the user sees why each time.
class ProgramModule
{
public:
    // fileName as installed beside the program ("libboxvisor_pim.so"), the build's copy, and
    // what the module is for (in the error text).
    ProgramModule(const char *fileName, const char *buildPath, QString purpose)
        : m_fileName(fileName), m_buildPath(buildPath), m_purpose(std::move(purpose))
    {
    }

    // The entry point `name` as the function pointer type F.
    template<typename F>
    F entry(const char *name)
    {
        return reinterpret_cast<F>(moduleEntry(handle(), m_fileName, name));
    }

private:
    void *handle()
    {
        const std::lock_guard lock(m_mutex);
        if (!m_handle)
            m_handle = loadModule(m_fileName, m_buildPath, m_purpose);
        return m_handle;
    }

    const char *m_fileName;
    const char *m_buildPath;
    QString m_purpose;
    std::mutex m_mutex;
    void *m_handle = nullptr;
};
