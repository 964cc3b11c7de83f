#pragma once

// Loads one of the program's own modules (heavy libraries kept out of the start-up) at its
// first use: beside the program first, then where the build put it. Throws BoxvisorError
// naming the module and what it is for when it cannot be loaded or lacks the entry point.

#include <QString>

void *loadModule(const char *fileName, const char *buildPath, const QString &purpose);
void *moduleEntry(void *module, const char *fileName, const char *name);
