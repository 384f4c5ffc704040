#include "Dictation/Recognition/DictionarySnapshot/dictionary_snapshot_providing.h"

namespace vorela {

DictionaryContextSnapshot DictionaryContextSnapshot::fromEntries(const QList<DictionaryEntryRecord>& entries)
{
    DictionaryContextSnapshot snapshot;
    for (const DictionaryEntryRecord& entry : entries) {
        if (entry.replacement)
            snapshot.mappings.append({entry.word, *entry.replacement});
        else
            snapshot.dictionary.append(entry.word);
    }
    return snapshot;
}

} // namespace vorela
