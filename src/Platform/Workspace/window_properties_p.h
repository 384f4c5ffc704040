#pragma once

// How other clients' window properties become values: the raw bytes a property read gives (its
// format says how wide each item is). Internal to the module, shared with its fuzz target.

#include <QByteArray>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace Platform::WindowProperties {

// A text property (_NET_WM_NAME, WM_NAME) read through xcb; nothing when it is not 8-bit or empty.
inline std::optional<QString> textOf(int format, const QByteArray& value)
{
    if (format != 8 || value.size() <= 0)
        return std::nullopt;
    return QString::fromUtf8(value.constData(), value.size());
}

// _NET_WM_PID read through xcb (32-bit items).
inline std::optional<qint64> processIdOf(int format, const QByteArray& value)
{
    if (format != 32 || value.size() < 4)
        return std::nullopt;
    quint32 pid = 0;
    std::memcpy(&pid, value.constData(), sizeof pid);
    return qint64(pid);
}

// Whether a window whose _NET_WM_WINDOW_TYPE reads so is an application's own window (normal or
// dialog, one of `applicationTypes`): without a type list it is. A list runs in the client's order
// of preference, and the first type the window manager knows (one of `applicationTypes` or of
// `otherTypes`) is the window's: Qt lists a tool window as utility, then normal for managers that
// know no utility.
inline bool isApplicationWindow(int format, const QByteArray& value, const std::vector<quint32>& applicationTypes,
                                const std::vector<quint32>& otherTypes)
{
    if (format != 32 || value.size() <= 0)
        return true;
    for (qsizetype t = 0; t < value.size() / 4; ++t) {
        quint32 atom = 0;
        std::memcpy(&atom, value.constData() + 4 * t, sizeof atom);
        if (std::find(applicationTypes.begin(), applicationTypes.end(), atom) != applicationTypes.end())
            return true;
        if (std::find(otherTypes.begin(), otherTypes.end(), atom) != otherTypes.end())
            return false;
    }
    return false;
}

// _NET_CLIENT_LIST_STACKING's windows (32-bit items, bottom to top), frontmost first.
inline std::vector<quint32> windowsFrontToBack(const QByteArray& value)
{
    std::vector<quint32> windows;
    // The list runs bottom to top.
    for (qsizetype i = value.size() / 4 - 1; i >= 0; --i) {
        quint32 window = 0;
        std::memcpy(&window, value.constData() + 4 * i, sizeof window);
        windows.push_back(window);
    }
    return windows;
}

// WM_CLASS's instance and class names, from "instance\0class\0".
inline std::pair<QString, QString> windowClassPartsOf(const QByteArray& value)
{
    const QList<QByteArray> parts = value.split('\0');
    return {QString::fromLatin1(parts.value(0)), QString::fromLatin1(parts.value(1))};
}

// WM_CLASS's class name, else its instance name.
inline QString windowClassOf(const QByteArray& value)
{
    const auto [instance, className] = windowClassPartsOf(value);
    return className.isEmpty() ? instance : className;
}

// A UTF-8 text property (_GTK_APPLICATION_ID) up to its first NUL.
inline QString textBeforeNul(const QByteArray& value)
{
    return QString::fromUtf8(value).section(QChar(0), 0, 0);
}

// _NET_WM_PID as Xlib gives it (a long): a process id only when it can be one.
inline std::optional<qint32> processIdOf(unsigned long cardinal)
{
    if (cardinal > 0 && cardinal <= 0x7fffffff)
        return qint32(cardinal);
    return std::nullopt;
}

} // namespace Platform::WindowProperties
