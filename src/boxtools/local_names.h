#pragma once

// Local files for names that come from the box's listing. A listing is outside input: a name
// with a path separator or ".." must never write outside the folder the user chose.

#include <QString>

// folder + "/" + name. Throws FileError when name is empty, ".", "..", contains '/', '\\' or a
// control character.
QString localFilePath(const QString &folder, const QString &name);

// A download is written under this name until it is complete, so that a cut download is never
// taken for the whole recording and can be continued where it stopped.
QString partialFilePath(const QString &finalPath);
