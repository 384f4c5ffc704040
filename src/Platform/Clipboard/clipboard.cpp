#include "Platform/Clipboard/clipboard.h"

#include <algorithm>

namespace Platform::Clipboard {

QCoro::Task<bool> Clipboard::holdsText(QByteArray text)
{
    const ClipboardItem current = co_await snapshot();
    const QByteArray held = textOf(current);
    co_return !held.isNull() && held == text;
}

QCoro::Task<bool> Clipboard::holdsItem(ClipboardItem item)
{
    const ClipboardItem current = co_await snapshot();
    co_return !item.empty() && std::all_of(item.begin(), item.end(), [&current](const ClipboardFlavor& flavor) {
        return std::any_of(current.begin(), current.end(), [&flavor](const ClipboardFlavor& held) {
            return held.target == flavor.target && held.data == flavor.data;
        });
    });
}

std::vector<QByteArray> textTargets()
{
    return {QByteArrayLiteral("text/plain"), QByteArrayLiteral("text/plain;charset=utf-8"),
            QByteArrayLiteral("UTF8_STRING")};
}

bool isTextTarget(const QByteArray& target)
{
    static const std::vector<QByteArray> named{QByteArrayLiteral("UTF8_STRING"), QByteArrayLiteral("STRING"),
                                               QByteArrayLiteral("TEXT"), QByteArrayLiteral("COMPOUND_TEXT")};
    return target.startsWith("text/") || std::find(named.begin(), named.end(), target) != named.end();
}

QByteArray compositorKeptTarget(const std::vector<QByteArray>& offered)
{
    const auto has = [&offered](const char* target) {
        return std::find(offered.begin(), offered.end(), QByteArray(target)) != offered.end();
    };
    if (has("UTF8_STRING"))
        return QByteArrayLiteral("UTF8_STRING");
    if (has("text/plain;charset=utf-8"))
        return QByteArrayLiteral("text/plain;charset=utf-8");
    if (has("STRING"))
        return QByteArrayLiteral("STRING");
    if (has("text/plain"))
        return QByteArrayLiteral("text/plain");
    return {};
}

bool isMetaTarget(const QByteArray& target)
{
    static const QByteArray meta[] = {"TARGETS", "MULTIPLE",  "TIMESTAMP",     "SAVE_TARGETS",     "DELETE",
                                      "INCR",    "ATOM_PAIR", "_QT_SELECTION", "CLIPBOARD_MANAGER"};
    if (target.isEmpty() || target.startsWith("INSERT_"))
        return true;
    for (const QByteArray& name : meta) {
        if (target == name)
            return true;
    }
    return false;
}

QByteArray textOf(const ClipboardItem& item)
{
    for (const QByteArray& target : textTargets()) {
        for (const ClipboardFlavor& flavor : item) {
            if (flavor.target == target)
                return flavor.data.isNull() ? QByteArray("") : flavor.data;
        }
    }
    return {};
}

} // namespace Platform::Clipboard
