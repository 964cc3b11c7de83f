/*
 * Runs the built program from a private copy in a temporary folder, with its own HOME, runtime
 * folder and Qt platform, and gathers everything it prints into one buffer. Output arrives through
 * the readyRead slot, so it grows only while Qt delivers signals. waitForOutput() brings that
 * about by polling, and output() shows what has come so far.
 */
#include "support/program_process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QCoreApplication>

#include "support/test_paths.h"

ProgramProcess::ProgramProcess()
{
    // Valid only if both temporary folders exist and the copy succeeded; QFile::copy does not
    // overwrite, so the target must not yet exist.
    m_valid = m_programDir.isValid() && m_startDir.isValid() &&
              QFile::copy(testpaths::binaryDir() + QStringLiteral("/src/app/ui/boxvisor"),
                          m_programDir.filePath(QStringLiteral("boxvisor")));
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&m_process, &QProcess::readyRead, [this] { m_output += m_process.readAll(); });
}

ProgramProcess::~ProgramProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        // The program is killed outright, with no chance to shut down, then reaped.
        m_process.kill();
        m_process.waitForFinished();
    }
}

bool ProgramProcess::writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

bool ProgramProcess::start(const QString &home, const QString &platform)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    // A runtime folder of its own: the program allows one running copy per runtime folder, and
    // tests run side by side.
    const QString runtime = m_programDir.filePath(QStringLiteral("run"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    // The program says "start-up done" in this category when its first activation has run.
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("boxvisor.app.info=true"));
    m_process.setProcessEnvironment(env);
    m_process.setWorkingDirectory(startDir());
    m_process.start(m_programDir.filePath(QStringLiteral("boxvisor")), {});
    return m_process.waitForStarted();
}

bool ProgramProcess::waitForOutput(const QByteArray &text, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!m_output.contains(text)) {
        // Each turn waits at most 20 ms for data, during which readyRead appends to m_output, then
        // handles pending events. The loop also ends once the program has exited, as no more
        // output can come.
        if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
            return m_output.contains(text);
        m_process.waitForReadyRead(20);
        QCoreApplication::processEvents();
    }
    return true;
}
