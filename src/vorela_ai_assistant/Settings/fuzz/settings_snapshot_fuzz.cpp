// Any bytes: an even first byte makes the rest a user's stored settings snapshot, an odd one a
// shortcut entry of the older application's stored settings.
// Snapshot: what the decoder accepts writes text that reads back as the same settings, and each
// value that a setting's type accepts writes a value that reads back as the same; what either
// refuses it refuses with fdn::DecodingError only.
// Older entry: a key combination or shortcut configuration it accepts converts to a combination,
// never to none, whose stored form reads.
#include "Foundation/fuzz/fuzz_support.h"
#include "Settings/json_value.h"
#include "Settings/legacy_app_migration.h"
#include "Settings/setting.h"

#include "DictationFlow/dictation_setting_value_types.h"
#include "ShortcutsKit/key_combo.h"
#include "ShortcutsKit/shortcut_events.h"

#include "Foundation/json.h"
#include "Foundation/log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QStringDecoder>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

using fdn::fuzz::fail;
using fdn::fuzz::wellFormed;

using namespace vorela;

QByteArray written(const JSONValue& value)
{
    return fdn::JsonWriter().write(value.toQJsonValue());
}

// A stored value read as a setting of type T, as a setting loads it from the snapshot.
template<typename T>
void checkSettingValue(const JSONValue& stored)
{
    T value;
    try {
        value = setting_detail::fromJSONValue<T>(stored);
    } catch (const fdn::DecodingError& error) {
        if (error.description().isEmpty())
            fail("setting value refused without a description", written(stored));
        return;
    }
    const JSONValue once = setting_detail::toJSONValue(value);
    T again;
    try {
        again = setting_detail::fromJSONValue<T>(once);
    } catch (const fdn::DecodingError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.fullDescription()));
        fail("written setting value does not read back", written(once));
    }
    if (!setting_detail::valuesEqual(value, again))
        fail("setting value changed in a round trip", written(once));
    if (!(setting_detail::toJSONValue(again) == once))
        fail("written setting value is not stable", written(once));
}

void checkSnapshot(const QByteArray& bytes)
{
    // The snapshot is stored as text: bytes that are not UTF-8 arrive replaced.
    const QByteArray text = QString::fromUtf8(bytes).toUtf8();
    SettingsMap settings;
    try {
        settings = fdn::JsonDecoder{}.decode<SettingsMap>(text);
    } catch (const fdn::DecodingError& error) {
        if (error.description().isEmpty())
            fail("snapshot refused without a description", text);
        return;
    }
    const QByteArray once = fdn::JsonEncoder{}.encode(settings);
    auto decoder = QStringDecoder(QStringDecoder::Utf8);
    const QString stored = decoder(once);
    if (decoder.hasError())
        fail("written snapshot is not UTF-8", once);
    SettingsMap again;
    try {
        again = fdn::JsonDecoder{}.decode<SettingsMap>(stored.toUtf8());
    } catch (const fdn::DecodingError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.fullDescription()));
        fail("written snapshot does not read back", once);
    }
    const bool exact = wellFormed(*fdn::parseJson(text));
    if (exact && again != settings)
        fail("snapshot changed in a round trip", once);
    if (fdn::JsonEncoder{}.encode(again) != once)
        fail("written snapshot is not stable", once);

    for (const auto& [key, value] : settings) {
        checkSettingValue<ShortcutsKit::ShortcutSetting>(value);
        checkSettingValue<DictationFlow::DictationEngine>(value);
        checkSettingValue<DictationFlow::DictationPillMode>(value);
        checkSettingValue<bool>(value);
        checkSettingValue<qint64>(value);
        checkSettingValue<double>(value);
        checkSettingValue<float>(value);
        checkSettingValue<QString>(value);
        checkSettingValue<QDateTime>(value);
        checkSettingValue<std::vector<double>>(value);
        checkSettingValue<std::vector<QString>>(value);
    }
}

void checkLegacyCombo(qint64 keyCode, qint64 modifiers, bool doubled, const QByteArray& data)
{
    const ShortcutsKit::KeyComboPtr combo = LegacyAppMigration::convertKeyCombo(keyCode, modifiers, doubled);
    if (!combo)
        fail("older combination converted to none", data);
    // Only readable: a function-row key with fn set reads back without fn (KeyCombo's own rule).
    try {
        ShortcutsKit::KeyCombo::fromJson(combo->toJson());
    } catch (const fdn::DecodingError&) {
        fail("converted combination does not decode", data);
    }
}

void checkLegacyEntry(const QByteArray& data)
{
    if (const auto combo = LegacyAppMigration::decodeLegacyKeyCombo(data))
        checkLegacyCombo(combo->keyCode, combo->modifiers, combo->doubledModifiers, data);
    if (const auto config = LegacyAppMigration::decodeLegacyFnConfig(data))
        checkLegacyCombo(config->keyCombo.keyCode, config->keyCombo.modifiers, config->keyCombo.doubledModifiers, data);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    // Every refused older entry is logged; only faults matter here.
    fdn::LoggingSystem::bootstrap(
        [](const QString& label) { return std::make_unique<fdn::StreamLogHandler>(label, fdn::LogLevel::critical); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    if (data[0] & 1)
        checkLegacyEntry(rest);
    else
        checkSnapshot(rest);
    return 0;
}
