#include "DictationLanguageCatalog/dictation_language_catalog.h"

#include <QSet>

namespace DictationLanguageCatalog {

QStringList normalizeCodes(const QStringList& codes)
{
    QStringList result;
    QSet<QString> seen;
    for (const QString& code : codes) {
        const QString normalized = code.trimmed().toLower();
        if (normalized.isEmpty() || seen.contains(normalized))
            continue;
        seen.insert(normalized);
        result.append(normalized);
    }
    return result;
}

} // namespace DictationLanguageCatalog
