#pragma once

// How another client's WM_CLASS ("instance\0class\0") becomes its two names. Internal to the
// module, shared with its fuzz target.

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace Platform::ScreenshotShortcut {

inline std::pair<QString, QString> windowClassParts(const QByteArray& value)
{
    const QList<QByteArray> parts = value.split('\0');
    return std::pair{QString::fromLocal8Bit(parts.value(0)), QString::fromLocal8Bit(parts.value(1))};
}

} // namespace Platform::ScreenshotShortcut
