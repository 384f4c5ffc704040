// The first byte picks one of the catalogue's answer forms, the rest is the answer. A refused
// answer throws a decoding error or an invalid locale, nothing else; an accepted one is written
// and read back as an equal value, and that written form is stable. Strings holding an unpaired
// surrogate are written with '?' in its place, so for them only the stability is checked.
#include "Foundation/fuzz/fuzz_support.h"
#include "Foundation/json.h"
#include "VMSCore/plain_values.h"
#include "VMSCore/scope.h"
#include "VMSCore/voice.h"
#include "VMSCore/voice_tag.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdio>
#include <map>

namespace {

using fdn::fuzz::fail;
using fdn::fuzz::wellFormed;

template<typename T>
void check(const QByteArray& input)
{
    std::optional<T> value;
    try {
        value = fdn::JsonDecoder().decode<T>(input);
    } catch (const fdn::DecodingError&) {
        return;
    } catch (const vms::InvalidLocaleIdentifierError&) {
        return;
    }
    const std::optional<QJsonValue> parsed = fdn::parseJson(input);
    const bool exact = parsed && wellFormed(*parsed);
    const QByteArray written = fdn::JsonEncoder().encode(*value);
    std::optional<T> again;
    try {
        again = fdn::JsonDecoder().decode<T>(written);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        fail("written form does not decode", written);
    }
    if (exact && !(*again == *value))
        fail("round trip changed the value", written);
    if (fdn::JsonEncoder().encode(*again) != written)
        fail("written form does not read back unchanged", written);
}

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
    const QByteArray input(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    switch (data[0] % 9) {
    case 0:
        check<vms::VMSVoice>(input);
        break;
    case 1:
        check<QList<vms::VMSVoice>>(input);
        break;
    case 2:
        check<std::map<QString, QList<vms::VMSVoice>>>(input);
        break;
    case 3:
        check<vms::VMSVoiceDetails>(input);
        break;
    case 4:
        check<std::map<QString, vms::VMSVoiceDetails>>(input);
        break;
    case 5:
        check<QList<vms::VMSVoiceTag>>(input);
        break;
    case 6:
        check<QList<vms::VMSScope>>(input);
        break;
    case 7:
        check<QList<vms::PlainLocale>>(input);
        break;
    case 8:
        check<QList<vms::PlainLanguage>>(input);
        break;
    }
    return 0;
}
