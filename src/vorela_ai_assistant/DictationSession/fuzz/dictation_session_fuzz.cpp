// Any bytes as a stored session's JSON form (keys in snake case, dates in seconds since 1970):
// decoding refuses them with fdn::DecodingError only, or accepts a session whose stored form
// decodes to the same session.
#include "DictationSession/dictation_session.h"

#include "DatabaseKit/record_coding.h"
#include "Foundation/fuzz/fuzz_support.h"

#include <cstdint>

using vorela::DictationSession;

namespace {

using fdn::fuzz::fail;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const fdn::JsonDecoder decoder = DatabaseKit::recordDecoder();
    const fdn::JsonEncoder encoder = DatabaseKit::recordEncoder();
    DictationSession session;
    try {
        session = decoder.decode<DictationSession>(input);
    } catch (const fdn::DecodingError&) {
        return 0;
    }
    QByteArray written;
    try {
        written = encoder.encode(session);
    } catch (const fdn::EncodingError&) {
        fail("an accepted session cannot be written", input);
    }
    DictationSession again;
    try {
        again = decoder.decode<DictationSession>(written);
    } catch (const fdn::DecodingError& error) {
        fail(
            qPrintable(QStringLiteral("the stored form of an accepted session is refused: ") + error.fullDescription()),
            written);
    }
    if (!(again == session))
        fail("round trip changed the session", written);
    if (encoder.encode(again) != written)
        fail("stored form does not read back unchanged", written);
    return 0;
}
