// Another client's window property, as the workspace readers take it. The first byte picks the
// property and its format (bits 4-5: 0, 8, 16, 32), the rest is its value. A title is the
// property's text, never empty, and UTF-8 reads back as the same bytes; a process id is the first
// 32-bit item, or from Xlib's long only a positive one that fits; a window without a type list is
// normal, one with a list only when the normal type comes before every other type the manager
// knows; the stacking list is every window, frontmost first; WM_CLASS is its class name, else its
// instance name; an application id ends before its first NUL.
#include "Platform/Workspace/window_properties_p.h"

#include "Foundation/fuzz/fuzz_support.h"

#include <QUtf8StringView>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

using namespace Platform::WindowProperties;

const std::vector<quint32> applicationTypes{0x1c3, 0x1c6};
const std::vector<quint32> otherTypes{0x1c4, 0x1c5};

[[noreturn]] void fail(const char* what, const QByteArray& input)
{
    fdn::fuzz::fail(what, input.toHex());
}

quint32 itemAt(const QByteArray& value, qsizetype i)
{
    quint32 item = 0;
    std::memcpy(&item, value.constData() + 4 * i, sizeof item);
    return item;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const int formats[] = {0, 8, 16, 32};
    const int format = formats[(data[0] >> 4) & 3];
    const QByteArray value(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    switch (data[0] & 7) {
    case 0: {
        const std::optional<QString> title = textOf(format, value);
        if (title.has_value() != (format == 8 && !value.isEmpty()))
            fail("a title from a property that is not 8-bit text, or none from one that is", value);
        if (title && title->isEmpty())
            fail("an empty title", value);
        if (title && QUtf8StringView(value).isValidUtf8() && title->toUtf8() != value)
            fail("a UTF-8 title read as other text", value);
        break;
    }
    case 1: {
        const std::optional<qint64> pid = processIdOf(format, value);
        if (pid.has_value() != (format == 32 && value.size() >= 4))
            fail("a process id from a property that has no 32-bit item, or none from one that has", value);
        if (pid && *pid != qint64(itemAt(value, 0)))
            fail("a process id other than the first item", value);
        break;
    }
    case 2: {
        std::optional<bool> first;
        for (qsizetype i = 0; i < value.size() / 4 && !first; ++i) {
            const quint32 item = itemAt(value, i);
            const bool own = std::count(applicationTypes.begin(), applicationTypes.end(), item) > 0;
            if (own || std::count(otherTypes.begin(), otherTypes.end(), item))
                first = own;
        }
        const bool expected = format != 32 || value.isEmpty() || first.value_or(false);
        if (isApplicationWindow(format, value, applicationTypes, otherTypes) != expected)
            fail("a window type list read as another", value);
        break;
    }
    case 3: {
        const std::vector<quint32> windows = windowsFrontToBack(value);
        if (qsizetype(windows.size()) != value.size() / 4)
            fail("another number of windows than the list holds", value);
        for (size_t i = 0; i < windows.size(); ++i)
            if (windows[i] != itemAt(value, qsizetype(windows.size() - 1 - i)))
                fail("the stacking list not read frontmost first", value);
        break;
    }
    case 4: {
        const QString windowClass = windowClassOf(value);
        const QList<QByteArray> parts = value.split('\0');
        const QByteArray expected = parts.value(1).isEmpty() ? parts.value(0) : parts.value(1);
        if (windowClass.contains(QChar(0)) || windowClass.toLatin1() != expected)
            fail("WM_CLASS read as other than its class, else its instance", value);
        break;
    }
    case 5: {
        const QString text = textBeforeNul(value);
        if (text.contains(QChar(0)) || !QString::fromUtf8(value).startsWith(text))
            fail("an application id past its first NUL or from other text", value);
        const qsizetype nul = value.indexOf('\0');
        if (QUtf8StringView(value).isValidUtf8() && text.toUtf8() != value.left(nul < 0 ? value.size() : nul))
            fail("a UTF-8 application id read as other text", value);
        break;
    }
    default: {
        unsigned long cardinal = 0;
        std::memcpy(&cardinal, value.leftJustified(sizeof cardinal, '\0', true).constData(), sizeof cardinal);
        const std::optional<qint32> pid = processIdOf(cardinal);
        if (pid.has_value() != (cardinal > 0 && cardinal <= 0x7fffffff)
            || (pid && (*pid <= 0 || quint64(*pid) != cardinal)))
            fail("a process id that cannot be one, or none from one that can", value);
        break;
    }
    }
    return 0;
}
