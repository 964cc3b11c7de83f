/*
 * Test helpers that read a file's bytes and build fixture paths below the fixtures folder, for the
 * timer fixtures and the enigma1 settings packages.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <ostream>

#include "support/test_files.h"
#include "support/test_paths.h"
#include "support/qt_printers.h"

inline QByteArray readBytes(const QString &path)
{
    QFile file(path);
    /* A file that won't open records a nonfatal test failure and returns empty bytes, so the test
       goes on with empty input. */
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    return file.readAll();
}

inline QString timersFixture(const QString &name)
{
    return testpaths::fixturesDir() + QStringLiteral("/timers/") + name;
}
inline QString enigmaFixture(const QString &name)
{
    return testpaths::fixturesDir() + QStringLiteral("/enigma1/settings-packages/") + name;
}
