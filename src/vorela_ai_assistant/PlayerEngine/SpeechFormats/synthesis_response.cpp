#include "PlayerEngine/SpeechFormats/synthesis_response.h"

#include "audio_synthesis_response.pb.h"

namespace vorela::speech {

namespace {

AudioFormat formatOf(const std::string& name)
{
    if (name == "ogg")
        return AudioFormat::ogg;
    if (name == "wav")
        return AudioFormat::wav;
    return AudioFormat::mp3;
}

} // namespace

SynthesisResponse SynthesisResponse::fromProtobufData(const QByteArray& data)
{
    // The parser's defaults: unknown fields kept, nesting limited to 100 levels.
    ::AudioSynthesisResponse message;
    if (!message.ParseFromArray(data.constData(), static_cast<int>(data.size())))
        throw SynthesisDecodingError("The synthesis answer is not a valid AudioSynthesisResponse");

    SynthesisResponse response;
    const std::string& audio = message.audiodata();
    response.audioData = QByteArray(audio.data(), static_cast<qsizetype>(audio.size()));
    response.format = formatOf(message.audioformat());
    if (message.has_speechmarks()) {
        for (const auto& chunk : message.speechmarks().chunks()) {
            SpeechMark mark;
            mark.type = QString::fromStdString(chunk.type());
            mark.startTime = chunk.starttime();
            mark.endTime = chunk.endtime();
            mark.value = QString::fromStdString(chunk.value());
            mark.rangeStart = chunk.start();
            // A reversed range has no valid half-open form: it is kept empty at its start.
            mark.rangeEnd = std::max(chunk.start(), chunk.end());
            response.speechMarks.append(mark);
        }
    }
    return response;
}

} // namespace vorela::speech
