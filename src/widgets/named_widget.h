#pragma once

// A control given its object name as it is made, so that tests and settings find it by name.

#include <QLatin1String>

template <typename W> W *named(W *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}
