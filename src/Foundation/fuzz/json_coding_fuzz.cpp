// Any bytes: the first one picks the decoder's date and key strategies, the rest is read as a
// record covering the built-in codings. A record the decoder accepts encodes and decodes back to
// the same value; one it refuses is refused with DecodingError only.
#include "Foundation/fuzz/fuzz_support.h"
#include "Foundation/json.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdio>

namespace fuzzing {

enum class Tone { plain, warm, bright };
FDN_JSON_ENUM(Tone, plain, warm, bright)

struct Coded
{
    QUuid userID;
    QDateTime createdAt;
    std::optional<qint8> smallCount;
    std::optional<quint16> port;
    std::optional<int> count;
    std::optional<qint64> bigCount;
    std::optional<quint64> hugeCount;
    std::optional<double> ratio;
    std::optional<float> gain;
    std::optional<bool> enabled;
    std::optional<QString> note;
    std::optional<QUrl> homeURL;
    std::optional<QDateTime> updatedAt;
    std::optional<QByteArray> blob;
    std::optional<Tone> tone;
    std::optional<std::map<QString, int>> counts;
    std::optional<std::map<QString, QDateTime>> datesByName;
    std::optional<QList<QUuid>> uuids;
    std::optional<std::vector<std::optional<QUrl>>> links;

    bool operator==(const Coded&) const = default;
};
FDN_JSON_FIELDS(Coded, userID, createdAt, smallCount, port, count, bigCount, hugeCount, ratio, gain, enabled, note,
                homeURL, updatedAt, blob, tone, counts, datesByName, uuids, links)

} // namespace fuzzing

namespace {

using fdn::fuzz::fail;
using fdn::fuzz::wellFormed;

constexpr fdn::JsonDateStrategy kDateStrategies[] = {
    fdn::JsonDateStrategy::secondsSinceReferenceDate,
    fdn::JsonDateStrategy::secondsSince1970,
    fdn::JsonDateStrategy::millisecondsSince1970,
    fdn::JsonDateStrategy::iso8601,
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    fdn::JsonDecoder decoder;
    decoder.dateStrategy = kDateStrategies[data[0] & 3];
    decoder.keyStrategy = (data[0] & 4) ? fdn::JsonKeyStrategy::snakeCase : fdn::JsonKeyStrategy::useDefaultKeys;
    fdn::JsonEncoder encoder;
    encoder.dateStrategy = decoder.dateStrategy;
    encoder.keyStrategy = decoder.keyStrategy;

    const QByteArray input(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    fuzzing::Coded value;
    try {
        value = decoder.decode<fuzzing::Coded>(input);
    } catch (const fdn::DecodingError& error) {
        if (error.description().isEmpty())
            fail("refused without a description", input);
        return 0;
    }
    QByteArray written;
    try {
        written = encoder.encode(value);
    } catch (const fdn::EncodingError&) {
        fail("accepted value does not encode", input);
    }
    fuzzing::Coded again;
    try {
        again = decoder.decode<fuzzing::Coded>(written);
    } catch (const fdn::DecodingError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.fullDescription()));
        fail("encoded value does not decode", written);
    }
    // ISO 8601 dates are written at whole seconds: a fraction read in stays in the value only.
    const bool exact = wellFormed(*fdn::parseJson(input)) && decoder.dateStrategy != fdn::JsonDateStrategy::iso8601;
    if (exact && again != value)
        fail("round trip changed the value", written);
    if (encoder.encode(again) != written)
        fail("encoded form is not stable", written);
    return 0;
}
