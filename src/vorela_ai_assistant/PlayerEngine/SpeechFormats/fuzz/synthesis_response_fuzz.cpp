// Any bytes: fromProtobufData either refuses them with SynthesisDecodingError or accepts a value
// that, written back as an answer, decodes to the same value.
#include "PlayerEngine/SpeechFormats/synthesis_response.h"

#include "Foundation/fuzz/fuzz_support.h"
#include "audio_synthesis_response.pb.h"

#include <google/protobuf/stubs/logging.h>

#include <cstdint>
#include <cstring>

using vorela::speech::AudioFormat;
using vorela::speech::SpeechMark;
using vorela::speech::SynthesisDecodingError;
using vorela::speech::SynthesisResponse;

namespace {

using fdn::fuzz::fail;

const char* formatName(AudioFormat format)
{
    switch (format) {
    case AudioFormat::ogg:
        return "ogg";
    case AudioFormat::wav:
        return "wav";
    case AudioFormat::mp3:
        break;
    }
    return "mp3";
}

QByteArray written(const SynthesisResponse& response)
{
    ::AudioSynthesisResponse message;
    message.set_audiodata(response.audioData.constData(), static_cast<size_t>(response.audioData.size()));
    message.set_audioformat(formatName(response.format));
    if (!response.speechMarks.isEmpty()) {
        auto* marks = message.mutable_speechmarks();
        for (const SpeechMark& mark : response.speechMarks) {
            auto* out = marks->add_chunks();
            out->set_type(mark.type.toStdString());
            out->set_starttime(mark.startTime);
            out->set_endtime(mark.endTime);
            out->set_value(mark.value.toStdString());
            out->set_start(mark.rangeStart);
            out->set_end(mark.rangeEnd);
        }
    }
    const std::string bytes = message.SerializeAsString();
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Times compare bit for bit: a NaN sent by the service must come back as the same NaN.
bool sameMarks(const QList<SpeechMark>& a, const QList<SpeechMark>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].type != b[i].type || a[i].value != b[i].value || a[i].rangeStart != b[i].rangeStart
            || a[i].rangeEnd != b[i].rangeEnd || std::memcmp(&a[i].startTime, &b[i].startTime, sizeof(double)) != 0
            || std::memcmp(&a[i].endTime, &b[i].endTime, sizeof(double)) != 0)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The parser logs every string that is not UTF-8.
    google::protobuf::SetLogHandler(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    SynthesisResponse response;
    try {
        response = SynthesisResponse::fromProtobufData(input);
    } catch (const SynthesisDecodingError&) {
        return 0;
    }
    for (const SpeechMark& mark : response.speechMarks)
        if (mark.rangeEnd < mark.rangeStart)
            fail("a mark's range ends before it starts");
    SynthesisResponse again;
    try {
        again = SynthesisResponse::fromProtobufData(written(response));
    } catch (const SynthesisDecodingError&) {
        fail("the written form of an accepted answer is refused");
    }
    if (again.audioData != response.audioData || again.format != response.format
        || !sameMarks(again.speechMarks, response.speechMarks))
        fail("round trip changed the answer");
    return 0;
}
