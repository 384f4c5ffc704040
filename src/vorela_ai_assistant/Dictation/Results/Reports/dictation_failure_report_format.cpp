#include "Dictation/Results/Reports/dictation_failure_report_format.h"

namespace vorela {

namespace {

fdn::JsonEncoder manifestEncoder()
{
    fdn::JsonEncoder encoder;
    encoder.dateStrategy = fdn::JsonDateStrategy::iso8601;
    encoder.output.prettyPrinted = true;
    return encoder;
}

fdn::JsonDecoder manifestDecoder()
{
    fdn::JsonDecoder decoder;
    decoder.dateStrategy = fdn::JsonDateStrategy::iso8601;
    return decoder;
}

} // namespace

QByteArray encodeFailureReport(const DictationFailureReport& report)
{
    static const fdn::JsonEncoder encoder = manifestEncoder();
    return encoder.encode(report);
}

DictationFailureReport decodeFailureReport(const QByteArray& document)
{
    static const fdn::JsonDecoder decoder = manifestDecoder();
    return decoder.decode<DictationFailureReport>(document);
}

QString uploadStatusName(DictationFailureReport::UploadStatus status)
{
    return fdn::rawValue(status);
}

} // namespace vorela
