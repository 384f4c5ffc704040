// Any bytes as a failure report's manifest: refused with fdn::DecodingError only, or read into a
// report that is written again as a manifest that reads back as the same report (its times to
// the whole second, as manifests hold them) and is then written unchanged.
#include "Dictation/Results/Reports/dictation_failure_report_format.h"

#include "Foundation/fuzz/fuzz_support.h"

#include <cstdint>

using namespace vorela;

namespace {

QDateTime toWholeSecond(const QDateTime& at)
{
    return at.isValid() ? at.addMSecs(-at.time().msec()) : at;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    DictationFailureReport report;
    try {
        report = decodeFailureReport(input);
    } catch (const fdn::DecodingError&) {
        return 0;
    }
    QByteArray written;
    try {
        written = encodeFailureReport(report);
    } catch (const fdn::EncodingError& error) {
        fdn::fuzz::fail("a report read cannot be written", input + ' ' + error.what());
    }
    DictationFailureReport again;
    try {
        again = decodeFailureReport(written);
    } catch (const fdn::DecodingError& error) {
        fdn::fuzz::fail("a written report is refused", written + ' ' + error.what());
    }
    DictationFailureReport expected = report;
    expected.createdAt = toWholeSecond(report.createdAt);
    if (report.lastUploadAttempt)
        expected.lastUploadAttempt = toWholeSecond(*report.lastUploadAttempt);
    if (report.nextRetryAfter)
        expected.nextRetryAfter = toWholeSecond(*report.nextRetryAfter);
    if (!(again == expected))
        fdn::fuzz::fail("a written report reads back as another", written);
    if (encodeFailureReport(again) != written)
        fdn::fuzz::fail("a report read back is written differently", written);
    return 0;
}
