// Any bytes as one log line: what decodeLine reads back is written again by JSONLogRecord as one
// line that decodes to the same record (lone surrogates aside, which are written as '?'), and the
// time scanned from that written line is the record's.
#include "Foundation/fuzz/fuzz_support.h"
#include "LoggingSupport/json_log_reader.h"
#include "LoggingSupport/json_log_record.h"
#include "LoggingSupport/log_stream_reader.h"

#include <cmath>
#include <cstdint>

using namespace LoggingSupport;

namespace {

using fdn::fuzz::fail;

bool wellFormed(const LogStreamRecord& record)
{
    if (!record.label.isValidUtf16() || !record.message.isValidUtf16())
        return false;
    for (const auto& [key, value] : record.metadata)
        if (!key.isValidUtf16() || !value.isValidUtf16())
            return false;
    return true;
}

// The record written as a line, without its line feed, checked to be one line.
QByteArray written(const LogStreamRecord& record)
{
    QByteArray line = JSONLogRecord(record, 1).jsonLineData();
    if (!line.endsWith('\n') || line.indexOf('\n') != line.size() - 1)
        fail("a written record is not one line", line);
    line.chop(1);
    return line;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView line(data, static_cast<qsizetype>(size));
    (void)JSONLogReader::scanTimestamp(line);
    const LogStreamReader::DecodeOutcome outcome = LogStreamReader::decodeLine(line, std::nullopt);
    if (outcome.record.has_value() != outcome.timestamp.has_value())
        fail("a time without a record", line.toByteArray());
    if (!outcome.record)
        return 0;
    const LogStreamRecord& record = *outcome.record;
    if (!std::isfinite(record.timestamp) || record.timestamp != *outcome.timestamp)
        fail("the record's time is not the line's", line.toByteArray());

    const QByteArray first = written(record);
    const auto again = LogStreamReader::decodeLine(first, std::nullopt);
    if (!again.record)
        fail("a written record does not decode", first);
    if (wellFormed(record)) {
        if (*again.record != record)
            fail("a written record decodes to another record", first);
        if (written(*again.record) != first)
            fail("a written record does not read back unchanged", first);
    } else {
        // A metadata key's lone surrogate is written as '?', which moves it among the sorted
        // keys: from the second writing on, the line stays.
        const QByteArray second = written(*again.record);
        if (written(*LogStreamReader::decodeLine(second, std::nullopt).record) != second)
            fail("a written record does not read back unchanged", second);
    }
    // A cutoff at the record's own time leaves it out; just below, it is read.
    if (LogStreamReader::decodeLine(first, record.timestamp).record
        || !LogStreamReader::decodeLine(first, std::nextafter(record.timestamp, -INFINITY)).record)
        fail("the cutoff is not exclusive", first);
    const auto scanned = JSONLogReader::scanTimestamp(first);
    if (!scanned || *scanned != record.timestamp)
        fail("the time scanned from a written record is not its time", first);
    return 0;
}
