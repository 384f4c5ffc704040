// Any bytes: fromProtobufData either refuses them with StreamChunkDecodingError or accepts a chunk
// whose serialized form (unknown fields included) decodes to the same chunk and serializes to the
// same bytes again.
#include "Foundation/fuzz/fuzz_support.h"
#include "SpeechEngines/Cloud/stream_chunk.h"

#include <google/protobuf/stubs/logging.h>

#include <cstdint>

using vorela::speech::StreamChunk;
using vorela::speech::StreamChunkDecodingError;

namespace {

[[noreturn]] void fail(const char* what, const StreamChunk& chunk)
{
    fdn::fuzz::fail(what, chunk.debugDescription());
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
    StreamChunk chunk;
    try {
        chunk = StreamChunk::fromProtobufData(input);
    } catch (const StreamChunkDecodingError&) {
        return 0;
    }
    const QByteArray written = chunk.serialized();
    StreamChunk again;
    try {
        again = StreamChunk::fromProtobufData(written);
    } catch (const StreamChunkDecodingError&) {
        fail("the serialized form of an accepted chunk is refused", chunk);
    }
    if (again != chunk)
        fail("round trip changed the chunk", chunk);
    if (again.serialized() != written)
        fail("serialized form does not read back unchanged", chunk);
    return 0;
}
