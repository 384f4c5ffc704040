#include "HomeFlow/home_search_query.h"

#include "HomeFlow/home_session_records.h"

#include <QTextBoundaryFinder>

namespace HomeFlow {

QString HomeSearchQuery::normalize(QStringView text)
{
    return trimmedWhiteSpace(text).toString();
}

QString HomeSearchQuery::likePattern(QStringView text)
{
    QString pattern;
    pattern.reserve(text.size() * 2 + 2);
    pattern.append(u'%');
    // The characters that need an escape are single code units, each its own grapheme cluster
    // unless a combining mark follows; the escape goes before the cluster that starts with it.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), static_cast<int>(text.size()));
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype next = finder.toNextBoundary();
        if (next < 0 || next <= start)
            next = text.size();
        const QChar first = text[start];
        if (first == escapeCharacter || first == u'%' || first == u'_')
            pattern.append(escapeCharacter);
        pattern.append(text.sliced(start, next - start));
        start = next;
    }
    pattern.append(u'%');
    return pattern;
}

} // namespace HomeFlow
