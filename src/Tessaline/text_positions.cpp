#include "Tessaline/text_positions.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace Tessaline::detail {

std::vector<qint64> graphemeBoundaries(const QString& text)
{
    std::vector<qint64> bounds{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() != -1)
        bounds.push_back(finder.position());
    if (bounds.back() != text.size())
        bounds.push_back(text.size());
    return bounds;
}

qint64 characterIndex(const std::vector<qint64>& bounds, qint64 utf16)
{
    const auto it = std::upper_bound(bounds.begin(), bounds.end(), utf16);
    return std::max<qint64>(0, static_cast<qint64>(it - bounds.begin()) - 1);
}

icu::UnicodeString toIcu(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
}

QString fromIcu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace Tessaline::detail
