// A streamed answer cut into pieces of fuzzed sizes: extractStreamChunk, driven the way the
// stream pump drives it, yields the same chunks and the same ending as when the whole body
// arrives at once. Endings: the body ends between frames, ends inside a frame, or a typed
// framing or chunk decoding error.
//
// Input: one byte n (mod 8), then n piece sizes, then the body.
#include "Foundation/fuzz/fuzz_support.h"
#include "SpeechEngines/Cloud/audio_api.h"

#include <google/protobuf/stubs/logging.h>

#include <cstdint>
#include <vector>

using vorela::speech::AudioAPI;
using vorela::speech::StreamChunk;
using vorela::speech::StreamChunkDecodingError;
using vorela::speech::StreamFramingError;

namespace {

using fdn::fuzz::fail;

enum class Ending { betweenFrames, insideFrame, final, malformedLength, frameTooLarge, badChunk };

struct Outcome
{
    QList<StreamChunk> chunks;
    Ending ending = Ending::betweenFrames;

    bool operator==(const Outcome&) const = default;
};

// Appends `piece` and takes every complete frame; true when the stream has ended.
bool take(QByteArray& buffer, const QByteArray& piece, Outcome& outcome)
{
    buffer.append(piece);
    try {
        while (auto frame = AudioAPI::extractStreamChunk(buffer)) {
            if (frame->second <= 0 || frame->second > buffer.size())
                fail("a frame takes no bytes or more than the buffer holds");
            buffer.remove(0, frame->second);
            const bool final = frame->first.isFinal;
            outcome.chunks.append(std::move(frame->first));
            if (final) {
                outcome.ending = Ending::final;
                return true;
            }
        }
    } catch (const StreamFramingError& error) {
        outcome.ending = error.errorCase() == StreamFramingError::Case::cannotParseResponse ? Ending::malformedLength
                                                                                            : Ending::frameTooLarge;
        return true;
    } catch (const StreamChunkDecodingError&) {
        outcome.ending = Ending::badChunk;
        return true;
    }
    return false;
}

Outcome run(const QByteArray& body, const std::vector<qsizetype>& sizes)
{
    Outcome outcome;
    QByteArray buffer;
    qsizetype at = 0;
    for (size_t i = 0; at < body.size(); ++i) {
        const qsizetype size = sizes.empty() ? body.size() : sizes[i % sizes.size()];
        const QByteArray piece = body.mid(at, size);
        at += size;
        if (take(buffer, piece, outcome))
            return outcome;
    }
    outcome.ending = buffer.isEmpty() ? Ending::betweenFrames : Ending::insideFrame;
    return outcome;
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
    if (size == 0)
        return 0;
    const size_t count = data[0] % 8;
    if (size < 1 + count)
        return 0;
    std::vector<qsizetype> sizes;
    bool anyBytes = false;
    for (size_t i = 0; i < count; ++i) {
        // Empty pieces arrive too; at least one size must move the stream on.
        sizes.push_back(data[1 + i] % 64);
        anyBytes = anyBytes || sizes.back() > 0;
    }
    if (!anyBytes)
        sizes.clear();
    const QByteArray body(reinterpret_cast<const char*>(data + 1 + count), static_cast<qsizetype>(size - 1 - count));
    const Outcome whole = run(body, {});
    const Outcome pieces = run(body, sizes);
    if (!(whole == pieces))
        fail("the chunks or the ending depend on how the body is split");
    return 0;
}
