#pragma once

// Whole-file reads and writes for tests.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <string>

namespace testfiles {

// The file's bytes; empty when it does not exist or cannot be read (tests check absence this way).
inline QByteArray readOrEmpty(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Writes bytes, creating missing folders; a failure fails the test.
inline void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A test name for a data file's path, for one test entry per file: letters and digits of the
// path, everything else as "_" ("timers/box_timer.epl" is "timers_box_timer_epl").
inline std::string caseName(const QString &path)
{
    std::string name = path.toStdString();
    for (char &c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            c = '_';
    return name;
}

} // namespace testfiles
