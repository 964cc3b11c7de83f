#pragma once

// Comparing with a golden file: a failure names the first differing line, not two whole files.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include <ostream>

#include "golden_files.h"
#include "support/test_paths.h"

namespace goldens {
// Test entries show the golden file a case compares with, not the bytes of the record.
inline void PrintTo(const SettingsGolden &g, std::ostream *os)
{
    *os << g.settings;
}
inline void PrintTo(const TimerGolden &g, std::ostream *os)
{
    *os << g.timerFile;
}
} // namespace goldens

inline QString goldenPath(const char *underFixtures)
{
    return testpaths::fixturesDir() + u'/' + QLatin1String(underFixtures);
}

inline void expectGolden(const QByteArray &actual, const char *goldenUnderFixtures)
{
    SCOPED_TRACE(goldenUnderFixtures);
    const QByteArray golden = goldens::readFile(goldenPath(goldenUnderFixtures));
    ASSERT_FALSE(golden.isEmpty()) << "missing or empty golden file; see tests/fixtures/regenerate-goldens.sh";
    if (actual == golden)
        return;
    const QList<QByteArray> a = actual.split('\n');
    const QList<QByteArray> g = golden.split('\n');
    qsizetype line = 0;
    while (line < a.size() && line < g.size() && a.at(line) == g.at(line))
        ++line;
    ADD_FAILURE() << "differs from line " << line + 1 << " on (" << actual.size() << " bytes, golden "
                  << golden.size() << ")\n  actual: "
                  << (line < a.size() ? a.at(line).toStdString() : std::string("<end>"))
                  << "\n  golden: " << (line < g.size() ? g.at(line).toStdString() : std::string("<end>"));
}
