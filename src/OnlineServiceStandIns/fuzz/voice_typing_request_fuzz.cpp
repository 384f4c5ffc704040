// The head of a request to the voice-typing stand-in, as it reads it before answering or handing
// the connection over. Nothing is read before the blank line; what is read ends there, its header
// names are lower case and its values trimmed, and no more headers are read than it has lines.
#include "OnlineServiceStandIns/voice_typing_service_fake_p.h"

#include "Foundation/fuzz/fuzz_support.h"

#include <cstdint>

namespace {

[[noreturn]] void fail(const char* what, const QByteArray& input)
{
    fdn::fuzz::failWithBytes(what, input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray seen(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto request = Platform::ServiceFakes::readVoiceTypingRequestHead(seen);
    const qsizetype end = seen.indexOf("\r\n\r\n");
    if (request.has_value() != (end >= 0))
        fail(request ? "read a head without its blank line" : "missed a whole head", seen);
    if (!request)
        return 0;
    if (request->requestBytes != end + 4 || request->head != seen.left(end))
        fail("a head that does not end at the first blank line", seen);
    if (request->headers.size() > request->head.count('\n'))
        fail("more headers than lines", seen);
    if (!request->head.contains(request->path))
        fail("a path that was not sent", seen);
    bool upgrade = false;
    for (const auto& [name, value] : request->headers) {
        if (name.isEmpty() || name != name.toLower() || name != name.trimmed() || value != value.trimmed())
            fail("a header name or value left as sent", seen);
        upgrade = upgrade || (name == "upgrade" && value.toLower() == "websocket");
    }
    if (upgrade != request->upgrade)
        fail("an upgrade other than its headers ask", seen);
    // More bytes after the head (the first WebSocket frames) change nothing of it.
    const auto again = Platform::ServiceFakes::readVoiceTypingRequestHead(seen + "\x81\x05hello\r\n\r\n");
    if (!again || again->head != request->head || again->requestBytes != request->requestBytes
        || again->headers != request->headers)
        fail("bytes after the head changed it", seen);
    return 0;
}
