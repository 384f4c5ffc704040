#include "Foundation/user_perceived_characters.h"

#include <QTextBoundaryFinder>

namespace fdn {

qsizetype userPerceivedCharacterCount(QStringView text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

} // namespace fdn
