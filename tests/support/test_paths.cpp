/*
 * Turns the compile-time folder macros into strings for tests.
 */
#include "support/test_paths.h"

namespace testpaths {
QString sourceDir() { return QStringLiteral(BOXVISOR_SOURCE_DIR); }
QString binaryDir() { return QStringLiteral(BOXVISOR_BINARY_DIR); }
} // namespace testpaths
