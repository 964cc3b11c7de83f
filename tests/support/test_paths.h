#pragma once

// Where tests find the repository's fixtures and tools, and the build's programs. The folders are
// compiled into test_paths.cpp alone, so that no other test source depends on where the checkout
// lies (and the compiler cache serves every checkout).

#include <QString>

namespace testpaths {
QString sourceDir();
QString binaryDir();
inline QString fixturesDir() { return sourceDir() + QStringLiteral("/tests/fixtures"); }
} // namespace testpaths
