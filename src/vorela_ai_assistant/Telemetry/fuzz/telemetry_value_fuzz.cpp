// Any bytes as an encoded telemetry value (the first byte picks the date strategy): decoding
// refuses with fdn::DecodingError only, and what it accepts encodes to a form that decodes to
// the same value and encodes again unchanged.
#include "Foundation/fuzz/fuzz_support.h"
#include "Telemetry/telemetry_event.h"

#include <cstdint>

namespace {

using fdn::fuzz::fail;

bool wellFormed(const vorela::TelemetryValue& value)
{
    if (const QString* text = value.string())
        return text->isValidUtf16();
    if (const QStringList* texts = value.stringArray()) {
        for (const QString& text : *texts)
            if (!text.isValidUtf16())
                return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static constexpr fdn::JsonDateStrategy strategies[] = {
        fdn::JsonDateStrategy::secondsSinceReferenceDate, fdn::JsonDateStrategy::secondsSince1970,
        fdn::JsonDateStrategy::millisecondsSince1970, fdn::JsonDateStrategy::iso8601};
    fdn::JsonDecoder decoder;
    fdn::JsonEncoder encoder;
    decoder.dateStrategy = encoder.dateStrategy = strategies[data[0] & 3];
    const QByteArray input(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));

    vorela::TelemetryValue value;
    try {
        value = decoder.decode<vorela::TelemetryValue>(input);
    } catch (const fdn::DecodingError&) {
        return 0;
    }
    (void)value.description();
    QByteArray written;
    try {
        written = encoder.encode(value);
    } catch (const fdn::EncodingError&) {
        fail("an accepted value cannot be encoded", input);
    }
    vorela::TelemetryValue again;
    try {
        again = decoder.decode<vorela::TelemetryValue>(written);
    } catch (const fdn::DecodingError& error) {
        fail("an encoded value is refused", written + " " + error.what());
    }
    // ISO 8601 texts hold whole seconds only: there the written form is what must hold.
    const bool exact = wellFormed(value) && encoder.dateStrategy != fdn::JsonDateStrategy::iso8601;
    if (exact && !(again == value) && !(value.floating() && *value.floating() != *value.floating()))
        fail("an encoded value decodes to another value", written);
    if (encoder.encode(again) != written)
        fail("an encoded value does not read back unchanged", written);
    return 0;
}
