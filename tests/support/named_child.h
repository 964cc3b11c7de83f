#pragma once

// A window's control found by its object name, as a user finds it by its place and caption:
// the tests reach controls the way the windows name them, not through their members.

#include <QLatin1String>
#include <QObject>

#include <gtest/gtest.h>

// The child of that name and type; null, and a test failure, when there is none.
template <typename W> W *child(const QObject &parent, const char *name)
{
    W *found = parent.findChild<W *>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << "no " << name;
    return found;
}
