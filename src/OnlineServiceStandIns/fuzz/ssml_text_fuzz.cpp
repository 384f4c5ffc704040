// The text of a synthesis request's SSML, as the speech stand-in speaks it: it is never longer
// than the SSML, plain text comes out as it went in, and markup around text without angle
// brackets changes nothing of it.
#include "OnlineServiceStandIns/speech_service_fake.h"

#include "Foundation/fuzz/fuzz_support.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A request body is UTF-8: no lone surrogate, which would stop the markup's pattern matching.
    const QString ssml = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = Platform::ServiceFakes::SpeechServiceFake::textOfSsml(ssml);
    if (text.size() > ssml.size())
        fdn::fuzz::fail("text longer than its SSML", ssml);
    if (!ssml.contains('<') && !ssml.contains('&') && text != ssml)
        fdn::fuzz::fail("plain text changed", ssml);
    const QString wrapped = Platform::ServiceFakes::SpeechServiceFake::textOfSsml(
        QStringLiteral("<speak><voice name=\"x\">") + ssml + QStringLiteral("</voice></speak>"));
    if (!ssml.contains('<') && !ssml.contains('>') && wrapped != text)
        fdn::fuzz::fail("markup around the text changed it", ssml);
    return 0;
}
