#pragma once
// The rules of the history search.

#include <QString>
#include <QStringView>

namespace HomeFlow {

struct HomeSearchQuery
{
    static constexpr QChar escapeCharacter = u'\\';

    // White space and line breaks removed from both ends.
    static QString normalize(QStringView text);
    // A `LIKE ? ESCAPE '\'` pattern matching `text` as a literal substring.
    static QString likePattern(QStringView text);
};

} // namespace HomeFlow
