// Any bytes as the stored edit-analysis jobs: one stored entry, and the lines of an older
// JSON-lines file. An entry read is written again as one line that reads back as the same entry
// and is then written unchanged; no more entries and skipped lines come out of a file than it
// has lines.
#include "Dictation/Learning/EditOutbox/edit_analysis_records.h"

#include "Foundation/fuzz/fuzz_support.h"

#include <cstdint>

using namespace vorela;

namespace {

void checkEntry(const EditAnalysisOutboxEntry& entry, const QByteArray& input)
{
    const QByteArray written = encodeOutboxEntry(entry);
    if (written.contains('\n'))
        fdn::fuzz::failWithBytes("an entry is written over more than one line", written);
    const std::optional<EditAnalysisOutboxEntry> again = decodeOutboxEntry(written);
    if (!again)
        fdn::fuzz::failWithBytes("a written entry is refused", written);
    if (!(*again == entry))
        fdn::fuzz::failWithBytes("a written entry reads back as another", input);
    if (encodeOutboxEntry(*again) != written)
        fdn::fuzz::failWithBytes("an entry read back is written differently", written);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const std::optional<EditAnalysisOutboxEntry> entry = decodeOutboxEntry(input))
        checkEntry(*entry, input);
    int skipped = 0;
    const std::vector<EditAnalysisOutboxEntry> entries = decodeOutboxLines(input, &skipped);
    if (skipped < 0 || qsizetype(entries.size()) + skipped > input.count('\n') + 1)
        fdn::fuzz::failWithBytes("more entries and skipped lines than lines", input);
    for (const EditAnalysisOutboxEntry& entry : entries)
        checkEntry(entry, input);
    return 0;
}
