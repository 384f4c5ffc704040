#include "ShortcutsKit/shortcut_events.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <unordered_set>

namespace ShortcutsKit {
namespace {

QJsonValue parse(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

TEST(ShortcutIdentifier, ComparesAndHashesById)
{
    const ShortcutIdentifier a{QStringLiteral("key_49_mod_2048"), 49, 2048, false};
    const ShortcutIdentifier b{QStringLiteral("key_49_mod_2048"), 12, 0, true};
    EXPECT_EQ(a, b);
    std::unordered_set<ShortcutIdentifier> set{a, b};
    EXPECT_EQ(set.size(), 1u);
    EXPECT_EQ(qHash(a), qHash(b));
}

TEST(ShortcutDeliverySource, RawValues)
{
    EXPECT_EQ(rawValue(ShortcutDeliverySource::carbonHotKey), QStringLiteral("carbon_hot_key"));
    EXPECT_EQ(shortcutDeliverySourceFromRawValue(QStringLiteral("event_tap")), ShortcutDeliverySource::eventTap);
    EXPECT_EQ(shortcutDeliverySourceFromRawValue(QStringLiteral("eventTap")), std::nullopt);
}

TEST(ShortcutAction, HoldEndedComparesDuration)
{
    EXPECT_EQ(ShortcutAction::holdEnded(1.5), ShortcutAction::holdEnded(1.5));
    EXPECT_FALSE(ShortcutAction::holdEnded(1.5) == ShortcutAction::holdEnded(1.0));
    EXPECT_FALSE(ShortcutAction::tap() == ShortcutAction::doubleTap());
}

TEST(ShortcutEventMetadata, ModifierFlagsFromCarbonMask)
{
    ShortcutEventMetadata metadata;
    metadata.modifiers = 0x20000 | 0x100 | 0x400;
    EXPECT_EQ(metadata.modifierFlags(), EventModifierFlag::function | EventModifierFlag::command);
}

ShortcutEvent makeEvent(const QString& id, ShortcutAction action, std::optional<double> pressDuration = {},
                        std::optional<QDateTime> origin = {})
{
    ShortcutEventMetadata metadata;
    metadata.keyCode = 49;
    metadata.modifiers = 0x800;
    metadata.pressDuration = pressDuration;
    metadata.tapCount = 1;
    metadata.sourceApplication = QStringLiteral("org.gnome.TextEditor");
    return ShortcutEvent(QUuid::createUuid(), ShortcutIdentifier{id, 49, 0x800, false}, action,
                         ShortcutDeliverySource::carbonHotKey, QDateTime::fromMSecsSinceEpoch(1'700'000'000'000),
                         origin, std::nullopt, metadata);
}

TEST(ShortcutEvent, OriginDefaultsToTimestamp)
{
    const ShortcutEvent event = makeEvent(QStringLiteral("key_49_mod_2048"), ShortcutAction::tap());
    EXPECT_EQ(event.originTimestamp, event.timestamp);
    const QDateTime earlier = QDateTime::fromMSecsSinceEpoch(1'699'999'999'000);
    EXPECT_EQ(makeEvent(QStringLiteral("x"), ShortcutAction::doubleTap(), {}, earlier).originTimestamp, earlier);
}

TEST(ShortcutEvent, ObservationAttributes)
{
    const auto tap = makeEvent(QStringLiteral("key_49_mod_2048"), ShortcutAction::tap()).observationAttributes();
    EXPECT_EQ(tap.size(), 11u);
    EXPECT_EQ(tap.at(QStringLiteral("shortcut.action")), ShortcutObservationValue(QStringLiteral("tap")));
    EXPECT_EQ(tap.at(QStringLiteral("shortcut.delivery_source")),
              ShortcutObservationValue(QStringLiteral("carbon_hot_key")));
    EXPECT_EQ(tap.at(QStringLiteral("shortcut.key_code")), ShortcutObservationValue(qint64{49}));
    EXPECT_EQ(tap.at(QStringLiteral("shortcut.metadata_modifiers")), ShortcutObservationValue(qint64{2048}));
    EXPECT_EQ(tap.at(QStringLiteral("shortcut.tap_count")), ShortcutObservationValue(qint64{1}));
    EXPECT_EQ(tap.at(QStringLiteral("shortcut.source_application_present")), ShortcutObservationValue(true));
    EXPECT_EQ(tap.at(QStringLiteral("shortcut.observed_raw_flags_present")), ShortcutObservationValue(false));

    const auto pressed = makeEvent(QStringLiteral("k"), ShortcutAction::tap(), 0.5).observationAttributes();
    EXPECT_EQ(pressed.size(), 12u);
    EXPECT_EQ(pressed.at(QStringLiteral("shortcut.hold_duration_ms")), ShortcutObservationValue(qint64{500}));

    const auto held = makeEvent(QStringLiteral("k"), ShortcutAction::holdEnded(1.2349), 9.0).observationAttributes();
    EXPECT_EQ(held.at(QStringLiteral("shortcut.hold_duration_ms")), ShortcutObservationValue(qint64{1234}));
    EXPECT_EQ(held.at(QStringLiteral("shortcut.action")), ShortcutObservationValue(QStringLiteral("hold_ended")));
    EXPECT_EQ(makeEvent(QStringLiteral("k"), ShortcutAction::holdEnded(0.2507))
                  .observationAttributes()
                  .at(QStringLiteral("shortcut.hold_duration_ms")),
              ShortcutObservationValue(qint64{250}));
    EXPECT_EQ(makeEvent(QStringLiteral("k"), ShortcutAction::holdEnded(1e300)).observationAttributes().size(), 11u);

    const std::pair<const char*, bool> modifierOnly[] = {
        {"modifier_cmd", true}, {"doubled_cmd", false}, {"modonly_0_mod_768", false}, {"key_63_mod_0", false}};
    for (const auto& [id, expected] : modifierOnly) {
        EXPECT_EQ(makeEvent(QString::fromLatin1(id), ShortcutAction::holdStarted())
                      .observationAttributes()
                      .at(QStringLiteral("shortcut.is_modifier_only")),
                  ShortcutObservationValue(expected))
            << id;
    }
}

TEST(ShortcutActivationType, DecodesRawValuesAndTitles)
{
    const std::pair<const char*, ShortcutActivationType> accepted[] = {
        {"hold", ShortcutActivationType::hold},
        {"tap", ShortcutActivationType::tap},
        {"doubleTap", ShortcutActivationType::doubleTap},
        {"Hold", ShortcutActivationType::hold},
        {"Tap", ShortcutActivationType::tap},
        {"Double Tap", ShortcutActivationType::doubleTap}};
    for (const auto& [text, type] : accepted)
        EXPECT_EQ(decodeShortcutActivationType(QString::fromLatin1(text)), type) << text;

    for (const char* text : {"double_tap", "DoubleTap", "tap ", "TAP", ""}) {
        try {
            decodeShortcutActivationType(QString::fromLatin1(text));
            ADD_FAILURE() << text;
        } catch (const fdn::DecodingError& error) {
            EXPECT_EQ(error.kind(), fdn::DecodingError::Kind::dataCorrupted);
            EXPECT_EQ(error.description(),
                      QStringLiteral("Unknown ShortcutActivationType: ") + QString::fromLatin1(text));
        }
    }
    EXPECT_EQ(shortcutActivationTypeFromRawValue(QStringLiteral("Double Tap")), std::nullopt);
    EXPECT_EQ(displayName(ShortcutActivationType::doubleTap), QStringLiteral("Double Tap"));
}

TEST(ShortcutSetting, OlderFormReadsWithDefaultsAndWritesAllKeys)
{
    const ShortcutSetting setting = ShortcutSetting::fromJson(parse(R"({"activationType":"Hold",
      "keyCombo":{"keyCode":49,"modifiers":131072,"doubledModifiers":false,"modifierSpecs":[]}})"));
    EXPECT_EQ(setting.activationType, ShortcutActivationType::hold);
    EXPECT_FALSE(setting.isActivationModifiable);
    EXPECT_EQ(
        setting.availableActivationTypes,
        (std::vector{ShortcutActivationType::hold, ShortcutActivationType::tap, ShortcutActivationType::doubleTap}));
    EXPECT_EQ(setting.keyCombo->keyCode(), 49);

    const QJsonObject written = setting.toJson();
    EXPECT_EQ(written.value(QStringLiteral("activationType")), QJsonValue(QStringLiteral("hold")));
    EXPECT_EQ(written.value(QStringLiteral("isActivationModifiable")), QJsonValue(false));
    EXPECT_EQ(written.value(QStringLiteral("availableActivationTypes")).toArray().size(), 3);
    EXPECT_EQ(ShortcutSetting::fromJson(written), setting);
}

TEST(ShortcutSetting, DecodingFailuresCarryTheirPath)
{
    struct Case
    {
        const char* json;
        QStringList path;
        fdn::DecodingError::Kind kind;
    };
    const Case cases[] = {
        {R"({"activationType":"double_tap","keyCombo":{"keyCode":1,"modifiers":0,"doubledModifiers":false}})",
         {QStringLiteral("activationType")},
         fdn::DecodingError::Kind::dataCorrupted},
        {R"({"activationType":"tap"})", {QStringLiteral("keyCombo")}, fdn::DecodingError::Kind::keyNotFound},
        {R"({"activationType":"tap","keyCombo":{"keyCode":300,"modifiers":0,"doubledModifiers":false}})",
         {QStringLiteral("keyCombo"), QStringLiteral("keyCode")},
         fdn::DecodingError::Kind::dataCorrupted},
        {R"({"activationType":"tap","keyCombo":{"keyCode":1,"modifiers":0,"doubledModifiers":false},
          "availableActivationTypes":["tap","Swipe"]})",
         {QStringLiteral("availableActivationTypes"), QStringLiteral("Index 1")},
         fdn::DecodingError::Kind::dataCorrupted},
        {R"({"activationType":"tap","keyCombo":{"keyCode":1,"modifiers":0,"doubledModifiers":false},
          "isActivationModifiable":"yes"})",
         {QStringLiteral("isActivationModifiable")},
         fdn::DecodingError::Kind::typeMismatch},
    };
    for (const Case& c : cases) {
        try {
            ShortcutSetting::fromJson(parse(c.json));
            ADD_FAILURE() << c.json;
        } catch (const fdn::DecodingError& error) {
            EXPECT_EQ(error.codingPath(), c.path) << c.json;
            EXPECT_EQ(error.kind(), c.kind) << c.json;
        }
    }
}

TEST(ShortcutSetting, Equality)
{
    EXPECT_EQ(ShortcutSetting::empty(),
              (ShortcutSetting{ShortcutActivationType::tap, KeyCombo::empty(), false, {ShortcutActivationType::tap}}));
    const ShortcutSetting a{ShortcutActivationType::hold,
                            KeyCombo::make(63, 0),
                            true,
                            {ShortcutActivationType::hold, ShortcutActivationType::tap}};
    ShortcutSetting b = a;
    b.keyCombo = KeyCombo::make(63, 0); // another object, same value
    EXPECT_EQ(a, b);
    b.availableActivationTypes = {ShortcutActivationType::tap, ShortcutActivationType::hold};
    EXPECT_FALSE(a == b);
}

TEST(ShortcutSetting, CodableThroughTheRuntimeJson)
{
    const ShortcutSetting setting{
        ShortcutActivationType::doubleTap, KeyCombo::make(49, 0x20000), true, {ShortcutActivationType::doubleTap}};
    const QByteArray data = fdn::JsonEncoder().encode(setting);
    EXPECT_EQ(fdn::JsonDecoder().decode<ShortcutSetting>(data), setting);
}

} // namespace
} // namespace ShortcutsKit
