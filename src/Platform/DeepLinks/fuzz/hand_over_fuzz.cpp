// The payload of a hand-over from a later launch, as the running instance reads it. It is taken
// exactly when it is a count followed by that many length-prefixed arguments and nothing else;
// what is taken is written again as a message of the same framing that reads back as the same
// arguments, byte for byte the input when every argument was UTF-8.
#include "Platform/DeepLinks/single_instance_p.h"

#include "Foundation/fuzz/fuzz_support.h"

#include <QUtf8StringView>

#include <cstdint>
#include <vector>

namespace {

using namespace Platform::HandOverMessage;

[[noreturn]] void fail(const char* what, const QByteArray& input)
{
    fdn::fuzz::fail(what, input.toHex());
}

quint32 bigEndianAt(const uint8_t* data, size_t at)
{
    return quint32(data[at]) << 24 | quint32(data[at + 1]) << 16 | quint32(data[at + 2]) << 8 | quint32(data[at + 3]);
}

// The framing read the plain way: each argument's bytes, or nothing when the lengths do not add up.
std::optional<std::vector<QByteArray>> arguments(const uint8_t* data, size_t size)
{
    if (size < 4)
        return std::nullopt;
    const quint32 count = bigEndianAt(data, 0);
    size_t at = 4;
    std::vector<QByteArray> found;
    for (quint32 i = 0; i < count; ++i) {
        if (size - at < 4)
            return std::nullopt;
        const size_t length = bigEndianAt(data, at);
        at += 4;
        if (length > size - at)
            return std::nullopt;
        found.emplace_back(reinterpret_cast<const char*>(data + at), qsizetype(length));
        at += length;
    }
    if (at != size)
        return std::nullopt;
    return found;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray payload(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<QStringList> decoded = decode(payload);
    const std::optional<std::vector<QByteArray>> expected = arguments(data, size);
    if (decoded.has_value() != expected.has_value())
        fail(decoded ? "took a payload whose lengths do not add up" : "refused a well-framed payload", payload);
    if (!decoded)
        return 0;
    if (qsizetype(decoded->size()) != qsizetype(expected->size()) || decoded->size() > payload.size() / 4)
        fail("read another number of arguments than the payload holds", payload);

    bool allUtf8 = true;
    for (qsizetype i = 0; i < decoded->size(); ++i) {
        const QByteArray& bytes = (*expected)[size_t(i)];
        if (decoded->at(i) != QString::fromUtf8(bytes))
            fail("an argument read as other text than its bytes", payload);
        allUtf8 = allUtf8 && QUtf8StringView(bytes).isValidUtf8();
    }

    const QByteArray message = encode(*decoded);
    if (message.size() < headerBytes || numberAt(message, 0) != magic
        || qsizetype(numberAt(message, 4)) != message.size() - headerBytes)
        fail("written without its framing", payload);
    const QByteArray written = message.mid(headerBytes);
    if (decode(written) != decoded)
        fail("written arguments read back as others", written);
    if (allUtf8 && written != payload)
        fail("UTF-8 arguments written as other bytes", payload);
    return 0;
}
