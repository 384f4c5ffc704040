// Any bytes as the lines of an older capture journal. Every line is counted, the corrupt ones
// among them; each capture is queued at most once, and each queued row, as the journal and the
// report endpoint are sent it, reads back as the same row and is written again unchanged.
#include "Dictation/EditCapture/Journal/capture_row_json.h"

#include "Foundation/fuzz/fuzz_support.h"
#include "Foundation/json.h"

#include <cstdint>
#include <set>

using namespace vorela;

namespace {

void checkRow(const oracle_core::CaptureRow& row, const QByteArray& input)
{
    const QByteArray written = encodeCaptureRow(row);
    if (written.contains('\n'))
        fdn::fuzz::failWithBytes("a row is written over more than one line", written);
    oracle_core::CaptureRow again;
    try {
        again = decodeCaptureRow(written);
    } catch (const fdn::DecodingError& error) {
        fdn::fuzz::fail("a written row is refused", written + ' ' + error.what());
    }
    if (!(again == row))
        fdn::fuzz::failWithBytes("a written row reads back as another", input);
    if (encodeCaptureRow(again) != written)
        fdn::fuzz::failWithBytes("a row read back is written differently", written);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const JournalReplay replay = replayJournalLines(input);
    if (replay.corruptLineCount < 0 || replay.corruptLineCount > replay.lineCount
        || replay.lineCount > input.count('\n') + 1)
        fdn::fuzz::failWithBytes("lines miscounted", input);
    if (replay.entries.size() > std::size_t(replay.lineCount - replay.corruptLineCount))
        fdn::fuzz::failWithBytes("more rows queued than lines read", input);
    std::set<std::string> ids;
    for (const CaptureOutboxEntry& entry : replay.entries) {
        if (!ids.insert(entry.row.header.captureId).second)
            fdn::fuzz::failWithBytes("a capture is queued twice", input);
        checkRow(entry.row, input);
    }
    // The whole input as one row, as the report endpoint's copy is read.
    try {
        checkRow(decodeCaptureRow(input), input);
    } catch (const fdn::DecodingError&) {
    }
    return 0;
}
