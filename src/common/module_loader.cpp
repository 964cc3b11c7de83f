/*
 * Tries the program's own directory first, then the build path, and opens the first file that
 * exists with dlopen. moduleEntry resolves a symbol with dlsym. Both functions throw BoxvisorError
 * when they fail.
 */
#include "common/module_loader.h"

#include "common/error.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <dlfcn.h>

void *loadModule(const char *fileName, const char *buildPath, const QString &purpose)
{
    QStringList candidates{QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(fileName)};
    if (buildPath && *buildPath)
        candidates.append(QString::fromLocal8Bit(buildPath));
    for (const QString &path : candidates) {
        if (!QFileInfo::exists(path))
            continue;
        if (void *h = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL))
            return h;
    }
    // dlerror describes the last failed dlopen. When no candidate file existed, dlopen was never
    // called, so the result may be null and the message says "nicht gefunden".
    const char *reason = dlerror();
    throw BoxvisorError(QStringLiteral("Das Modul %1 für %2 ist nicht ladbar: %3")
                            .arg(QLatin1String(fileName), purpose,
                                 reason ? QString::fromLocal8Bit(reason) : QStringLiteral("nicht gefunden")));
}

void *moduleEntry(void *module, const char *fileName, const char *name)
{
    void *f = dlsym(module, name);
    if (!f)
        throw BoxvisorError(QStringLiteral("Das Modul %1 hat keinen Einstieg %2.").arg(QLatin1String(fileName), QLatin1String(name)));
    return f;
}
