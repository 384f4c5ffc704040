#pragma once
// One entry of the user's custom dictionary as the module passes it through its dictionary
// service: the application stores it as its own record.

#include "Foundation/json.h"

#include <QHashFunctions>
#include <QString>
#include <QUuid>

#include <optional>

namespace DictationFlow {

struct DictionaryEntry
{
    QUuid id;
    QString word;
    std::optional<QString> replacement;

    bool hasReplacement() const { return replacement && !replacement->isEmpty(); }

    friend bool operator==(const DictionaryEntry&, const DictionaryEntry&) = default;
};
FDN_JSON_FIELDS(DictionaryEntry, id, word, replacement)

inline size_t qHash(const DictionaryEntry& entry, size_t seed = 0)
{
    return qHashMulti(seed, entry.id, entry.word, entry.replacement.has_value(), entry.replacement.value_or(QString()));
}

} // namespace DictationFlow
