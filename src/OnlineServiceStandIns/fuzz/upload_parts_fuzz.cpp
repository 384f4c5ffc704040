// An upload's multipart body as the object storage stand-in takes it apart. The input is the
// Content-Type line, a newline, then the body. Each part's body is bytes of the body, and there
// are no more parts than boundaries; a body written the way clients write it, from
// parts taken from the input, comes apart into those same parts.
#include "OnlineServiceStandIns/object_storage_fake_p.h"

#include "Foundation/fuzz/fuzz_support.h"

#include <cstdint>

namespace {

using Platform::ServiceFakes::MultipartPart;
using Platform::ServiceFakes::multipartParts;

[[noreturn]] void fail(const char* what, const QByteArray& input)
{
    fdn::fuzz::failWithBytes(what, input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype newline = input.indexOf('\n');
    const QByteArray contentType = newline < 0 ? input : input.left(newline);
    const QByteArray body = newline < 0 ? QByteArray() : input.mid(newline + 1);

    const QList<MultipartPart> parts = multipartParts(contentType, body);
    if (!contentType.contains("boundary=") && !parts.isEmpty())
        fail("parts without a boundary", input);
    // Each part is bytes of the body. (Not necessarily in order: a boundary right after another
    // gives a part holding the rest of the body, which the stand-in's clients never send.)
    for (const MultipartPart& part : parts)
        if (!body.contains(part.body))
            fail("a part that is not bytes of the body", input);
    if (const qsizetype at = contentType.indexOf("boundary="); at >= 0 && !parts.isEmpty()) {
        const QByteArray boundary = contentType.mid(at + 9);
        if (!boundary.trimmed().isEmpty() && !boundary.contains('"') && !boundary.contains(';')) {
            const qsizetype boundaries = body.count(QByteArray("--" + boundary.trimmed()));
            if (parts.size() >= boundaries)
                fail("more parts than boundaries", input);
        }
    }

    // What clients send: a fixed boundary, the halves of the body as the parts, each with its type.
    const QByteArray boundary = "fuzz-boundary-7d1c";
    const QByteArray first = body.left(body.size() / 2);
    const QByteArray second = body.mid(body.size() / 2);
    if (first.contains(boundary) || second.contains(boundary))
        return 0;
    const QByteArray written = "--" + boundary + "\r\nContent-Type: application/json\r\n\r\n" + first + "\r\n--"
        + boundary + "\r\nContent-Type: audio/ogg\r\n\r\n" + second + "\r\n--" + boundary + "--\r\n";
    const QList<MultipartPart> read = multipartParts("multipart/related; boundary=" + boundary, written);
    if (read.size() != 2 || read[0].body != first || read[1].body != second || read[0].contentType != "application/json"
        || read[1].contentType != "audio/ogg")
        fail("a client's upload came apart as other parts", written);
    return 0;
}
