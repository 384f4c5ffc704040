// Any bytes: the first one picks the stored form (a shortcut setting, a key combination, a
// modifier spec or a doubled modifier spec), the rest is its JSON text. What fromJson accepts
// writes a form that reads back as the same value and writes unchanged; what it refuses it
// refuses with fdn::DecodingError only.
#include "Foundation/fuzz/fuzz_support.h"
#include "ShortcutsKit/key_combo.h"
#include "ShortcutsKit/keys.h"
#include "ShortcutsKit/shortcut_events.h"

#include "Foundation/json.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdio>

namespace {

using fdn::fuzz::fail;

using namespace ShortcutsKit;

QByteArray written(const QJsonValue& value)
{
    return fdn::JsonWriter().write(value);
}

// Decodes, writes, decodes the written form again: same value, same text.
template<typename Decode, typename Encode, typename Equal>
void roundTrip(const QJsonValue& input, Decode decode, Encode encode, Equal equal)
{
    const auto value = decode(input);
    const QJsonValue once = encode(value);
    decltype(decode(input)) again = [&] {
        try {
            return decode(once);
        } catch (const fdn::DecodingError& error) {
            std::fprintf(stderr, "%s\n", qPrintable(error.fullDescription()));
            fail("written form does not decode", written(once));
        }
    }();
    if (!equal(value, again))
        fail("round trip changed the value", written(once));
    if (encode(again) != once)
        fail("written form is not stable", written(once));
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
    const QByteArray text(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    const std::optional<QJsonValue> input = fdn::parseJson(text);
    if (!input)
        return 0;
    try {
        switch (data[0] & 3) {
        case 0:
            roundTrip(
                *input, [](const QJsonValue& v) { return ShortcutSetting::fromJson(v); },
                [](const ShortcutSetting& s) { return QJsonValue(s.toJson()); },
                [](const ShortcutSetting& a, const ShortcutSetting& b) { return a == b; });
            break;
        case 1:
            roundTrip(
                *input,
                [](const QJsonValue& v) {
                KeyComboPtr combo = KeyCombo::fromJson(v);
                if (!combo)
                    fail("accepted as no combination", written(v));
                return combo;
                },
                [](const KeyComboPtr& c) { return QJsonValue(c->toJson()); },
                [](const KeyComboPtr& a, const KeyComboPtr& b) { return *a == *b; });
            break;
        case 2:
            roundTrip(
                *input, [](const QJsonValue& v) { return ModifierSpec::fromJson(v); },
                [](const ModifierSpec& s) { return s.toJson(); },
                [](const ModifierSpec& a, const ModifierSpec& b) { return a == b; });
            break;
        default:
            roundTrip(
                *input, [](const QJsonValue& v) { return DoubledModifierSpec::fromJson(v); },
                [](const DoubledModifierSpec& s) { return s.toJson(); },
                [](const DoubledModifierSpec& a, const DoubledModifierSpec& b) { return a == b; });
            break;
        }
    } catch (const fdn::DecodingError& error) {
        if (error.description().isEmpty())
            fail("refused without a description", text);
    }
    return 0;
}
