// The transcript-diff service's answer as the learning client reads it. What is taken is never
// more suggestions than the answer lists, keeps its counts within their types (the sanitizer
// stops a cast out of range), and written in the service's own form reads back the same.
#include "Dictation/Learning/Learning/analyze_transcript_diff_client.h"

#include "Foundation/fuzz/fuzz_support.h"
#include "Foundation/json.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using vorela::AnalyzeTranscriptDiffResponse;
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<AnalyzeTranscriptDiffResponse> decoded = AnalyzeTranscriptDiffResponse::decode(body);
    if (!decoded)
        return 0;
    if (decoded->suggestions.size() > body.count('{'))
        fdn::fuzz::failWithBytes("more suggestions than objects", body);
    // A lone surrogate is written as '?': only answers without one read back unchanged.
    if (!fdn::fuzz::wellFormed(*fdn::parseJson(body)))
        return 0;
    const QByteArray written = decoded->encodedJson();
    if (AnalyzeTranscriptDiffResponse::decode(written) != decoded)
        fdn::fuzz::failWithBytes("a written answer read back as another", written);
    return 0;
}
