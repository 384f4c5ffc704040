// Any bytes: parseJson either refuses them with a message or accepts a value whose written form
// (compact and pretty) reads back as the same value. Strings holding an unpaired surrogate are
// written with '?' in its place, so for them only the written form must read back unchanged.
#include "Foundation/fuzz/fuzz_support.h"
#include "Foundation/json.h"

#include <cstdint>

namespace {

using fdn::fuzz::fail;
using fdn::fuzz::wellFormed;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    const std::optional<QJsonValue> value = fdn::parseJson(input, &error);
    if (!value) {
        if (error.isEmpty())
            fail("refused without a message", input);
        return 0;
    }
    const bool exact = wellFormed(*value);
    for (const bool pretty : {false, true}) {
        const fdn::JsonWriter writer({.prettyPrinted = pretty});
        const QByteArray written = writer.write(*value);
        const std::optional<QJsonValue> again = fdn::parseJson(written);
        if (!again)
            fail("written form does not parse", written);
        if (exact && *again != *value)
            fail("round trip changed the value", written);
        if (writer.write(*again) != written)
            fail("written form does not read back unchanged", written);
    }
    return 0;
}
