#pragma once
// The user's dictation dictionary as speech to text receives it: the vocabulary words the cloud
// service expects and the rules that rewrite an on-device transcript.

#include "DictationSession/dictionary_entry_record.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vorela {

// An immutable copy; it does not follow later changes of the dictionary.
struct DictionaryContextSnapshot
{
    struct Mapping
    {
        QString phrase;
        QString mapping;

        friend bool operator==(const Mapping&, const Mapping&) = default;
    };

    // The word of every entry without a replacement.
    QStringList dictionary;
    // Every entry with a replacement, an empty one included.
    QList<Mapping> mappings;

    // Keeps the entries' order; words and replacements exactly as stored.
    static DictionaryContextSnapshot fromEntries(const QList<DictionaryEntryRecord>& entries);

    friend bool operator==(const DictionaryContextSnapshot&, const DictionaryContextSnapshot&) = default;
};

class DictionarySnapshotProviding
{
public:
    virtual ~DictionarySnapshotProviding() = default;
    // The dictionary of the user ("anonymous" when absent), newest entries first. Never fails:
    // a dictionary that cannot be read gives the empty snapshot.
    virtual QCoro::Task<DictionaryContextSnapshot> makeDictionarySnapshot(std::optional<QString> userId) = 0;
};

} // namespace vorela
