// Any bytes as a stored diagnostics row (first line: route, severity, privacy class, cardinality
// and feature area names; the rest: the attributes JSON): reading it back refuses with
// fdn::DecodingError only, and the attributes it accepts are stored again in a form that reads
// back as the same attributes (lone surrogates aside, which are written as '?').
#include "Foundation/fuzz/fuzz_support.h"
#include "ProblemReports/local_diagnostics_store.h"

#include <cstdint>

using namespace vorela;

namespace {

using fdn::fuzz::fail;

bool wellFormed(const std::map<QString, TelemetryValue>& attributes)
{
    for (const auto& [key, value] : attributes) {
        if (!key.isValidUtf16())
            return false;
        if (const QString* text = value.string(); text && !text->isValidUtf16())
            return false;
        if (const QStringList* texts = value.stringArray()) {
            for (const QString& text : *texts)
                if (!text.isValidUtf16())
                    return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype newline = input.indexOf('\n');
    const QStringList names = QString::fromUtf8(input.left(std::max<qsizetype>(newline, 0))).split(QLatin1Char(' '));
    DiagnosticEventRecord record;
    record.route = names.value(0);
    record.severity = names.value(1);
    record.privacyClass = names.value(2);
    record.cardinality = names.value(3);
    record.featureArea = names.value(4);
    record.attributesJson = QString::fromUtf8(input.mid(newline + 1));

    // The store's own coders.
    const fdn::JsonDecoder decoder;
    const fdn::JsonEncoder encoder;
    DiagnosticEventSnapshot snapshot;
    try {
        snapshot = DiagnosticEventSnapshot::fromRecord(record, decoder);
    } catch (const fdn::DecodingError&) {
        return 0;
    }
    QByteArray stored;
    try {
        stored = encoder.encode(snapshot.attributes);
    } catch (const fdn::EncodingError&) {
        fail("accepted attributes cannot be stored", input);
    }
    std::map<QString, TelemetryValue> again;
    try {
        again = decoder.decode<std::map<QString, TelemetryValue>>(stored);
    } catch (const fdn::DecodingError& error) {
        fail("stored attributes are refused", stored + " " + error.what());
    }
    if (wellFormed(snapshot.attributes)) {
        if (again != snapshot.attributes)
            fail("stored attributes read back as others", stored);
        if (encoder.encode(again) != stored)
            fail("stored attributes do not read back unchanged", stored);
        return 0;
    }
    // A lone surrogate is written as '?', which can move its key to another place among the sorted
    // keys: from the second writing on, the stored form stays.
    const QByteArray storedAgain = encoder.encode(again);
    if (encoder.encode(decoder.decode<std::map<QString, TelemetryValue>>(storedAgain)) != storedAgain)
        fail("stored attributes do not read back unchanged", storedAgain);
    return 0;
}
