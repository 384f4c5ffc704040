#include "AccessibilityKit/ax_payload_shaping.h"

#include <QStringView>

#include <algorithm>
#include <cstdlib>

namespace AccessibilityKit {

// Every line break is a control character and so a grapheme cluster of its own (CR LF
// excepted, which is one break either way), so a walk over UTF-16 units sees the same breaks a
// walk over clusters would.
bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

QString flattenedLineBreaks(const QString& text)
{
    if (std::none_of(text.cbegin(), text.cend(), isLineBreak))
        return text;
    QString result;
    result.reserve(text.size());
    bool pending = false;
    for (const QChar c : text) {
        if (isLineBreak(c)) {
            pending = !result.isEmpty();
            continue;
        }
        if (pending && !result.endsWith(u' '))
            result.append(u' ');
        result.append(c);
        pending = false;
    }
    return result;
}

QString trimmingTrailingLineBreaks(const QString& text)
{
    qsizetype end = text.size();
    while (end > 0 && isLineBreak(text.at(end - 1)))
        --end;
    return end == text.size() ? text : text.left(end);
}

QString shapedPayload(const QString& text, AXNewlinePastePolicy policy)
{
    switch (policy) {
    case AXNewlinePastePolicy::flatten:
        return flattenedLineBreaks(text);
    case AXNewlinePastePolicy::stripTrailing:
        return trimmingTrailingLineBreaks(text);
    case AXNewlinePastePolicy::preserve:
        return text;
    }
    return text;
}

std::optional<qint64> nearestOccurrence(const QString& needle, const QString& text, qint64 anchor, qint64 radius,
                                        bool searchWholeText)
{
    const qint64 n = needle.size();
    const qint64 h = text.size();
    const qint64 a = std::clamp<qint64>(anchor, 0, h);
    qint64 start = 0;
    qint64 end = h;
    if (searchWholeText || radius < 0) {
        if (n < 1 || h < 1)
            return std::nullopt;
    } else {
        const qint64 after = h - a;
        end = a + std::min(after, std::min(after, radius) + std::min(after, n));
        if (n < 1)
            return std::nullopt;
        start = a - std::min(a, radius);
        if (start >= end)
            return std::nullopt;
    }
    if (end - start < n)
        return std::nullopt;
    const qint64 last = end - n;
    const QStringView window = QStringView(text).left(end);
    // The first occurrence at or after `from` that lies wholly inside the window.
    const auto find = [&](qint64 from) -> std::optional<qint64> {
        const qsizetype found = window.indexOf(needle, from);
        if (found < 0)
            return std::nullopt;
        return qint64(found);
    };
    std::optional<qint64> best = find(start);
    if (!best)
        return std::nullopt;
    if (*best >= a)
        return best;
    while (*best + 1 <= last) {
        const std::optional<qint64> next = find(*best + 1);
        if (!next)
            return best;
        if (std::llabs(*next - a) >= std::llabs(*best - a))
            return best;
        if (*next >= a)
            return next;
        best = next;
    }
    return best;
}

} // namespace AccessibilityKit
