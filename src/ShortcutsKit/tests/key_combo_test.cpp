#include "ShortcutsKit/key_combo.h"

#include "Foundation/notification_center.h"
#include "ShortcutsKit/key_code_transformer.h"
#include "ShortcutsKit/tests/fake_layout.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <unordered_set>

namespace ShortcutsKit {
namespace {

using Specs = std::vector<ModifierSpec>;

const ModifierSpec commandEither(Modifier::command, KeySide::either);
const ModifierSpec commandLeft(Modifier::command, KeySide::left);
const ModifierSpec commandRight(Modifier::command, KeySide::right);
const ModifierSpec shiftEither(Modifier::shift, KeySide::either);
const ModifierSpec functionEither(Modifier::function, KeySide::either);

QJsonValue parse(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

class KeyComboTest : public ::testing::Test
{
protected:
    static std::unique_ptr<Platform::KeyboardLayoutSource> usLikeSource()
    {
        auto source = std::make_unique<Platform::FakeKeyboardLayoutSource>();
        source->layout = testing::usLikeLayout();
        return source;
    }

    KeyCodeTransformer transformer{usLikeSource()};
};

struct MakeCase
{
    int keyCode;
    int modifiers;
    bool valid;
    int expectedKeyCode;
    int expectedModifiers;
    bool modifierOnly;
    Specs specs;
};

TEST_F(KeyComboTest, MakeFromKeyCodeAndMask)
{
    const MakeCase cases[] = {
        {55, 0, true, 0, 0x100, true, {commandEither}},
        {54, 0, true, 0, 0x100, true, {commandEither}},
        {62, 0, true, 0, 0x1000, true, {ModifierSpec(Modifier::control, KeySide::either)}},
        {57, 0, true, 57, 0, false, {}},
        // fn itself, not a modifier-only combination
        {63, 0, true, 63, 0, false, {}},
        // fn + Space
        {49, 0x20000, true, 49, 0x20000, false, {functionEither}},
        {49, 0, true, 49, 0, false, {}},
        {55, 0x200, true, 55, 0x200, false, {shiftEither}},
        {200, 0x100, true, 200, 0x100, false, {commandEither}},
        {40,
         0x1800,
         true,
         40,
         0x1800,
         false,
         {ModifierSpec(Modifier::control, KeySide::either), ModifierSpec(Modifier::option, KeySide::either)}},
        {-1, 0, false, 0, 0, false, {}},
        {0, -1, false, 0, 0, false, {}},
    };
    for (const MakeCase& c : cases) {
        const KeyComboPtr combo = KeyCombo::make(c.keyCode, c.modifiers);
        ASSERT_EQ(combo != nullptr, c.valid) << c.keyCode;
        if (!combo)
            continue;
        EXPECT_EQ(combo->keyCode(), c.expectedKeyCode) << c.keyCode;
        EXPECT_EQ(combo->modifiers(), c.expectedModifiers) << c.keyCode;
        EXPECT_EQ(combo->isModifierOnly(), c.modifierOnly) << c.keyCode;
        EXPECT_EQ(combo->modifierSpecs(), c.specs) << c.keyCode;
        EXPECT_FALSE(combo->orderedModifierRawValues().has_value());
        EXPECT_TRUE(combo->isEnabled());
    }
    EXPECT_TRUE(KeyCombo::make(63, 0)->isFnKeyAlone());
}

TEST_F(KeyComboTest, OtherFactories)
{
    const auto raw = KeyCombo::fromRawModifiers(40, EventModifierFlag::command | EventModifierFlag::capsLock);
    EXPECT_EQ(raw->modifiers(), 0x100);
    EXPECT_EQ(KeyCombo::fromRawModifiers(58, EventModifierFlag::capsLock)->isModifierOnly(), true);

    const auto ordered = KeyCombo::fromOrderedModifiers(
        40, {EventModifierFlag::shift, EventModifierFlag::command, EventModifierFlag::shift});
    EXPECT_EQ(ordered->modifiers(), 0x300);
    EXPECT_EQ(ordered->modifierSpecs(), (Specs{shiftEither, commandEither}));
    EXPECT_EQ(ordered->orderedModifierRawValues()->size(), 3u);
    const auto emptyOrder = KeyCombo::fromOrderedModifiers(40, {});
    ASSERT_TRUE(emptyOrder->orderedModifierRawValues().has_value());
    EXPECT_TRUE(emptyOrder->orderedModifierRawValues()->empty());

    const auto doubled = KeyCombo::doubled(EventModifierFlag::option);
    EXPECT_TRUE(doubled->doubledModifiers());
    EXPECT_EQ(doubled->modifiers(), 0x800);
    EXPECT_EQ(doubled->doubledSpec(), DoubledModifierSpec(Modifier::option, KeySide::either));
    EXPECT_EQ(KeyCombo::doubled(EventModifierFlag::command | EventModifierFlag::shift), nullptr);
    EXPECT_EQ(KeyCombo::doubled(EventModifierFlag::function), nullptr);

    EXPECT_EQ(KeyCombo::modifierOnly(EventModifierFlag::capsLock)->modifiers(), 0);
    const auto multi = KeyCombo::modifierOnlyOrdered({EventModifierFlag::command, EventModifierFlag::shift});
    EXPECT_EQ(multi->modifiers(), 0x300);
    EXPECT_EQ(multi->modifierSpecs(), (Specs{commandEither, shiftEither}));
    EXPECT_EQ(KeyCombo::modifierOnlyOrdered({}), nullptr);
    EXPECT_EQ(KeyCombo::modifierOnlyOrdered({EventModifierFlag::capsLock}), nullptr);
}

TEST_F(KeyComboTest, SidedSpecFactory)
{
    EXPECT_EQ(KeyCombo::fromSpecs(128, {commandEither}, std::nullopt, false), nullptr);
    EXPECT_EQ(KeyCombo::fromSpecs(-1, {commandEither}, std::nullopt, false), nullptr);
    EXPECT_EQ(KeyCombo::fromSpecs(0, {}, std::nullopt, false), nullptr);
    EXPECT_EQ(KeyCombo::fromSpecs(40, {}, std::nullopt, true), nullptr);
    EXPECT_EQ(KeyCombo::fromSpecs(5, {}, DoubledModifierSpec(Modifier::shift, KeySide::left), false), nullptr);

    const auto plain = KeyCombo::fromSpecs(40, {}, std::nullopt, false);
    EXPECT_EQ(plain->modifiers(), 0);
    EXPECT_FALSE(plain->orderedModifierRawValues().has_value());

    const auto normalized = KeyCombo::fromSpecs(40, {commandLeft, shiftEither, commandRight}, std::nullopt, false);
    EXPECT_EQ(normalized->modifierSpecs(), (Specs{commandRight, shiftEither}));
    EXPECT_EQ(normalized->modifiers(), 0x300);
    EXPECT_EQ(*normalized->orderedModifierRawValues(),
              (std::vector<EventModifierFlags>{EventModifierFlag::command, EventModifierFlag::shift}));

    const auto modifierOnly = KeyCombo::fromSpecs(40, {commandRight}, std::nullopt, true);
    EXPECT_EQ(modifierOnly->keyCode(), 0);
    EXPECT_TRUE(modifierOnly->isModifierOnly());

    const auto doubled = KeyCombo::fromSpecs(0, {}, DoubledModifierSpec(Modifier::shift, KeySide::left), true);
    EXPECT_TRUE(doubled->doubledModifiers());
    EXPECT_FALSE(doubled->isModifierOnly());
    EXPECT_EQ(doubled->modifiers(), 0x200);
}

TEST_F(KeyComboTest, RoundTripKeepsSidedCombinationsAndPostsNothing)
{
    const KeyComboPtr combos[] = {
        KeyCombo::fromSpecs(40, {commandRight, shiftEither}, std::nullopt, false),
        KeyCombo::fromSpecs(0, {ModifierSpec(Modifier::option, KeySide::left)}, std::nullopt, true),
        KeyCombo::fromSpecs(0, {}, DoubledModifierSpec(Modifier::control, KeySide::right), false),
        KeyCombo::fromSpecs(49, {functionEither}, std::nullopt, false),
        KeyCombo::fromSpecs(63, {}, std::nullopt, false),
    };
    for (const KeyComboPtr& combo : combos) {
        ASSERT_TRUE(combo);
        const KeyComboPtr decoded = KeyCombo::fromJson(combo->toJson());
        EXPECT_EQ(*decoded, *combo) << QJsonDocument(combo->toJson()).toJson().toStdString();
        EXPECT_EQ(decoded->orderedModifierRawValues(), combo->orderedModifierRawValues());
        EXPECT_FALSE(decoded->readFromLegacyForm());
    }
}

TEST_F(KeyComboTest, StoredFormKeys)
{
    const QJsonObject plain = KeyCombo::make(40, 0x100)->toJson();
    EXPECT_EQ(plain,
              parse(R"({"keyCode":40,"modifiers":256,"doubledModifiers":false,
      "isModifierOnly":false,"modifierSpecs":[{"modifier":"command","side":"either"}]})")
                  .toObject());
    const QJsonObject doubled = KeyCombo::doubled(EventModifierFlag::option)->toJson();
    EXPECT_EQ(doubled.value(QStringLiteral("doubledSpec")).toObject(),
              parse(R"({"modifier":"option","side":"either"})").toObject());
    EXPECT_EQ(doubled.value(QStringLiteral("modifierSpecs")).toArray().size(), 0);
}

TEST_F(KeyComboTest, FunctionKeyLosesFnWhenReadBack)
{
    const auto f1 = KeyCombo::fromSpecs(122, {functionEither, commandEither}, std::nullopt, false);
    const auto decoded = KeyCombo::fromJson(f1->toJson());
    EXPECT_EQ(decoded->modifiers(), 0x100);
    EXPECT_EQ(*decoded->orderedModifierRawValues(), std::vector<EventModifierFlags>{EventModifierFlag::command});
    EXPECT_EQ(decoded->modifierSpecs(), (Specs{functionEither, commandEither}));
    EXPECT_FALSE(*decoded == *f1);
}

struct DecodeCase
{
    const char* json;
    int keyCode;
    int modifiers;
    bool modifierOnly;
    bool doubled;
    Specs specs;
    std::optional<DoubledModifierSpec> doubledSpec;
    bool migrated;
};

TEST_F(KeyComboTest, ReadsOlderForms)
{
    const DecodeCase cases[] = {
        {R"({"keyCode":55,"modifiers":0,"doubledModifiers":false,"isModifierOnly":false})",
         0,
         0x100,
         true,
         false,
         {commandEither},
         std::nullopt,
         true},
        {R"({"keyCode":96,"modifiers":131328,"doubledModifiers":false})",
         96,
         0x100,
         false,
         false,
         {commandEither},
         std::nullopt,
         true},
        {R"({"keyCode":96,"modifiers":131072,"doubledModifiers":false})", 96, 0, false, false, {}, std::nullopt, false},
        {R"({"keyCode":0,"modifiers":2048,"doubledModifiers":true})",
         0,
         0x800,
         false,
         true,
         {ModifierSpec(Modifier::option, KeySide::either)},
         DoubledModifierSpec(Modifier::option, KeySide::either),
         true},
        {R"({"keyCode":40,"modifiers":256,"doubledModifiers":false,"modifierSpecs":[]})",
         40,
         0x100,
         false,
         false,
         {},
         std::nullopt,
         false},
        {R"({"keyCode":40,"modifiers":256,"doubledModifiers":false,"modifierSpecs":[
          {"modifier":"command","side":"left"},{"modifier":"shift"},{"modifier":"command","side":"right"}]})",
         40,
         0x100,
         false,
         false,
         {commandRight, shiftEither},
         std::nullopt,
         false},
        {R"({"keyCode":40,"modifiers":0,"doubledModifiers":false})", 40, 0, false, false, {}, std::nullopt, false},
        {R"({"keyCode":57,"modifiers":0,"doubledModifiers":false})", 57, 0, false, false, {}, std::nullopt, false},
    };
    for (const DecodeCase& c : cases) {
        const KeyComboPtr combo = KeyCombo::fromJson(parse(c.json));
        EXPECT_EQ(combo->keyCode(), c.keyCode) << c.json;
        EXPECT_EQ(combo->modifiers(), c.modifiers) << c.json;
        EXPECT_EQ(combo->isModifierOnly(), c.modifierOnly) << c.json;
        EXPECT_EQ(combo->doubledModifiers(), c.doubled) << c.json;
        EXPECT_EQ(combo->modifierSpecs(), c.specs) << c.json;
        EXPECT_EQ(combo->doubledSpec(), c.doubledSpec) << c.json;
        EXPECT_EQ(combo->readFromLegacyForm(), c.migrated) << c.json;
    }
}

TEST_F(KeyComboTest, MigrationNotificationNamesBothForms)
{
    fdn::NotificationCenter center;
    std::vector<QVariantMap> migrations;
    const fdn::NotificationToken token = center.addObserver(KeyCombo::migrationEncountered(), nullptr,
                                                            [&](const fdn::Notification& n) {
        migrations.push_back(n.userInfo);
    });
    KeyCombo::postMigrationEncountered(center);
    ASSERT_EQ(migrations.size(), 1u);
    EXPECT_EQ(migrations[0].value(QStringLiteral("from")).toString(), QStringLiteral("v0"));
    EXPECT_EQ(migrations[0].value(QStringLiteral("to")).toString(), QStringLiteral("v1"));
}

struct FailureCase
{
    const char* json;
    fdn::DecodingError::Kind kind;
    const char* key;
    const char* description; // checked when given
};

TEST_F(KeyComboTest, DecodingFailures)
{
    using Kind = fdn::DecodingError::Kind;
    const FailureCase cases[] = {
        {R"({"keyCode":200,"modifiers":256,"doubledModifiers":false})", Kind::dataCorrupted, "keyCode",
         "keyCode must be 0...127, got 200"},
        {R"({"keyCode":-1,"modifiers":0,"doubledModifiers":false})", Kind::dataCorrupted, "keyCode",
         "keyCode must be 0...127, got -1"},
        {R"({"keyCode":4,"modifiers":-5,"doubledModifiers":false})", Kind::dataCorrupted, "modifiers",
         "modifiers must be non-negative, got -5"},
        {R"({"modifiers":0,"doubledModifiers":false})", Kind::keyNotFound, "keyCode", nullptr},
        {R"({"keyCode":4,"doubledModifiers":false})", Kind::keyNotFound, "modifiers", nullptr},
        {R"({"keyCode":4,"modifiers":0})", Kind::keyNotFound, "doubledModifiers", nullptr},
        {R"({"keyCode":"4","modifiers":0,"doubledModifiers":false})", Kind::typeMismatch, "keyCode", nullptr},
        {R"({"keyCode":4,"modifiers":0,"doubledModifiers":1})", Kind::typeMismatch, "doubledModifiers", nullptr},
        {R"({"keyCode":4,"modifiers":0,"doubledModifiers":false,"isModifierOnly":"no"})", Kind::typeMismatch,
         "isModifierOnly", nullptr},
        {R"({"keyCode":4,"modifiers":0,"doubledModifiers":false,"modifierSpecs":[{"modifier":"hyper"}]})",
         Kind::dataCorrupted, "modifierSpecs", nullptr},
        {R"({"keyCode":4,"modifiers":0,"doubledModifiers":true,"doubledSpec":{"side":"left"}})", Kind::keyNotFound,
         "doubledSpec", nullptr},
    };
    for (const FailureCase& c : cases) {
        try {
            KeyCombo::fromJson(parse(c.json));
            ADD_FAILURE() << "decoded " << c.json;
        } catch (const fdn::DecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.json;
            ASSERT_FALSE(error.codingPath().isEmpty()) << c.json;
            EXPECT_EQ(error.codingPath().first(), QString::fromLatin1(c.key)) << c.json;
            if (c.description) {
                EXPECT_EQ(error.description(), QString::fromLatin1(c.description)) << c.json;
            }
        }
    }
}

TEST_F(KeyComboTest, EqualityAndHashIgnoreSpecOrderAndRecordedOrder)
{
    const auto a = KeyCombo::fromSpecs(40, {commandEither, shiftEither}, std::nullopt, false);
    const auto b = KeyCombo::fromSpecs(40, {shiftEither, commandEither}, std::nullopt, false);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(a->hashValue(), b->hashValue());

    const auto c = KeyCombo::fromOrderedModifiers(40, {EventModifierFlag::command});
    const auto d = KeyCombo::make(40, 0x100);
    EXPECT_EQ(*c, *d);
    EXPECT_EQ(std::hash<KeyCombo>()(*c), std::hash<KeyCombo>()(*d));

    const auto left = KeyCombo::fromSpecs(40, {commandLeft}, std::nullopt, false);
    EXPECT_FALSE(*left == *d);
    EXPECT_TRUE(left->isEquivalent(*d));
    EXPECT_FALSE(left->isEquivalent(*KeyCombo::fromSpecs(40, {commandRight}, std::nullopt, false)));
}

struct LabelCase
{
    const char* what;
    KeyComboPtr combo;
    QStringList components;
    // The stored form as written before key caps were given their Linux names.
    const char* stored;
};

// Labels use the Linux names while the stored form keeps the design's codes, masks and modifier
// names byte for byte.
TEST_F(KeyComboTest, LinuxLabelsOverAnUnchangedStoredForm)
{
    const ModifierSpec controlLeft(Modifier::control, KeySide::left);
    const ModifierSpec controlRight(Modifier::control, KeySide::right);
    const ModifierSpec optionRight(Modifier::option, KeySide::right);
    const ModifierSpec shiftLeft(Modifier::shift, KeySide::left);
    const ModifierSpec shiftRight(Modifier::shift, KeySide::right);
    const LabelCase cases[] = {
        {"empty",
         KeyCombo::empty(),
         {},
         R"({"doubledModifiers":false,"isModifierOnly":false,"keyCode":0,"modifierSpecs":[],"modifiers":0})"},
        {"fn alone",
         KeyCombo::make(63, 0),
         {"Right Ctrl"},
         R"({"doubledModifiers":false,"isModifierOnly":false,"keyCode":63,"modifierSpecs":[],"modifiers":0})"},
        {"fn+Space",
         KeyCombo::make(49, 0x20000),
         {"Right Ctrl", "Space"},
         R"({"doubledModifiers":false,"isModifierOnly":false,"keyCode":49,"modifierSpecs":[{"modifier":"function","side":"either"}],"modifiers":131072})"},
        {"fn+Space recorded",
         KeyCombo::fromSpecs(49, {functionEither}, std::nullopt, false),
         {"Right Ctrl", "Space"},
         R"({"doubledModifiers":false,"isModifierOnly":false,"keyCode":49,"modifierSpecs":[{"modifier":"function","side":"either"}],"modifiers":131072,"orderedModifierRawValues":[8388608]})"},
        {"Super alone",
         KeyCombo::make(55, 0),
         {"Super"},
         R"({"doubledModifiers":false,"isModifierOnly":true,"keyCode":0,"modifierSpecs":[{"modifier":"command","side":"either"}],"modifiers":256})"},
        {"right Super alone",
         KeyCombo::fromSpecs(0, {commandRight}, std::nullopt, true),
         {"Right Super"},
         R"({"doubledModifiers":false,"isModifierOnly":true,"keyCode":0,"modifierSpecs":[{"modifier":"command","side":"right"}],"modifiers":256,"orderedModifierRawValues":[1048576]})"},
        {"right Ctrl alone",
         KeyCombo::fromSpecs(0, {controlRight}, std::nullopt, true),
         {"Right Ctrl"},
         R"({"doubledModifiers":false,"isModifierOnly":true,"keyCode":0,"modifierSpecs":[{"modifier":"control","side":"right"}],"modifiers":4096,"orderedModifierRawValues":[262144]})"},
        {"Ctrl+Alt+K",
         KeyCombo::make(40, 0x1800),
         {"Ctrl", "Alt", "K"},
         R"({"doubledModifiers":false,"isModifierOnly":false,"keyCode":40,"modifierSpecs":[{"modifier":"control","side":"either"},{"modifier":"option","side":"either"}],"modifiers":6144})"},
        {"every modifier, mask order",
         KeyCombo::make(40, 0x21B00),
         {"Right Ctrl", "Ctrl", "Alt", "Shift", "Super", "K"},
         R"({"doubledModifiers":false,"isModifierOnly":false,"keyCode":40,"modifierSpecs":[{"modifier":"function","side":"either"},{"modifier":"control","side":"either"},{"modifier":"option","side":"either"},{"modifier":"shift","side":"either"},{"modifier":"command","side":"either"}],"modifiers":137984})"},
        {"press order",
         KeyCombo::fromOrderedModifiers(
             40, {EventModifierFlag::command, EventModifierFlag::shift, EventModifierFlag::function}),
         {"Super", "Shift", "Right Ctrl", "K"},
         R"({"doubledModifiers":false,"isModifierOnly":false,"keyCode":40,"modifierSpecs":[{"modifier":"command","side":"either"},{"modifier":"shift","side":"either"},{"modifier":"function","side":"either"}],"modifiers":131840,"orderedModifierRawValues":[1048576,131072,8388608]})"},
        {"sided",
         KeyCombo::fromSpecs(40, {optionRight, shiftLeft}, std::nullopt, false),
         {"Right Alt", "Shift", "K"},
         R"({"doubledModifiers":false,"isModifierOnly":false,"keyCode":40,"modifierSpecs":[{"modifier":"option","side":"right"},{"modifier":"shift","side":"left"}],"modifiers":2560,"orderedModifierRawValues":[524288,131072]})"},
        {"left Ctrl+left Super+V",
         KeyCombo::fromSpecs(9, {controlLeft, commandLeft}, std::nullopt, false),
         {"Ctrl", "Super", "V"},
         R"({"doubledModifiers":false,"isModifierOnly":false,"keyCode":9,"modifierSpecs":[{"modifier":"control","side":"left"},{"modifier":"command","side":"left"}],"modifiers":4352,"orderedModifierRawValues":[262144,1048576]})"},
        {"a modifier key as the key",
         KeyCombo::make(60, 0x1000),
         {"Ctrl", "Right Shift"},
         R"({"doubledModifiers":false,"isModifierOnly":false,"keyCode":60,"modifierSpecs":[{"modifier":"control","side":"either"}],"modifiers":4096})"},
        {"Caps Lock",
         KeyCombo::make(57, 0),
         {"Caps Lock"},
         R"({"doubledModifiers":false,"isModifierOnly":false,"keyCode":57,"modifierSpecs":[],"modifiers":0})"},
        {"doubled Alt",
         KeyCombo::doubled(EventModifierFlag::option),
         {"Alt", "Alt"},
         R"({"doubledModifiers":true,"doubledSpec":{"modifier":"option","side":"either"},"isModifierOnly":false,"keyCode":0,"modifierSpecs":[],"modifiers":2048})"},
        {"doubled right Super",
         KeyCombo::fromSpecs(0, {}, DoubledModifierSpec(Modifier::command, KeySide::right), false),
         {"Right Super", "Right Super"},
         R"({"doubledModifiers":true,"doubledSpec":{"modifier":"command","side":"right"},"isModifierOnly":false,"keyCode":0,"modifierSpecs":[],"modifiers":256})"},
        {"right Shift alone",
         KeyCombo::fromSpecs(0, {shiftRight}, std::nullopt, true),
         {"Right Shift"},
         R"({"doubledModifiers":false,"isModifierOnly":true,"keyCode":0,"modifierSpecs":[{"modifier":"shift","side":"right"}],"modifiers":512,"orderedModifierRawValues":[131072]})"},
    };
    const fdn::JsonEncoder encoder;
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.combo);
        EXPECT_EQ(c.combo->displayComponents(transformer), c.components);
        EXPECT_EQ(c.combo->displayString(transformer), c.components.join(QStringLiteral(" + ")));

        const QByteArray stored(c.stored);
        EXPECT_EQ(encoder.encode(c.combo), stored);
        const KeyComboPtr decoded = KeyCombo::fromJson(*fdn::parseJson(stored));
        EXPECT_EQ(encoder.encode(decoded), stored);
        EXPECT_EQ(decoded->displayComponents(transformer), c.components);
        EXPECT_FALSE(decoded->readFromLegacyForm());
    }
}

TEST_F(KeyComboTest, LegacyFnFormReadsAsRightCtrl)
{
    const auto handsFree = KeyCombo::fromJson(parse(R"({"keyCode":49,"modifiers":131072,"doubledModifiers":false})"));
    EXPECT_EQ(handsFree->displayString(transformer), QStringLiteral("Right Ctrl + Space"));
    EXPECT_EQ(handsFree->modifiers(), 0x20000);
}

// No label may carry the other system's key names or signs.
TEST_F(KeyComboTest, NoLabelUsesForeignKeyNames)
{
    const QStringList foreign{QStringLiteral("⌘"),   QStringLiteral("⌥"),       QStringLiteral("⌃"),
                              QStringLiteral("⇧"),   QStringLiteral("fn"),      QStringLiteral("cmd"),
                              QStringLiteral("opt"), QStringLiteral("command"), QStringLiteral("function")};
    const auto check = [&](const QString& label, int keyCode, int modifiers) {
        for (const QString& word : foreign) {
            EXPECT_FALSE(label.contains(word, Qt::CaseInsensitive))
                << label.toStdString() << " for key " << keyCode << " mask " << modifiers;
        }
    };
    for (int keyCode = 0; keyCode < 128; ++keyCode) {
        for (const int modifiers : {0, 0x100, 0x200, 0x800, 0x1000, 0x20000, 0x21B00}) {
            if (const auto combo = KeyCombo::make(keyCode, modifiers))
                check(combo->displayString(transformer), keyCode, modifiers);
        }
    }
    for (const Modifier modifier : allModifiers()) {
        for (const KeySide side : allKeySides()) {
            check(
                KeyCombo::fromSpecs(0, {ModifierSpec(modifier, side)}, std::nullopt, true)->displayString(transformer),
                0, carbonFlag(modifier));
            check(ModifierSymbol::name(modifier), 0, carbonFlag(modifier));
        }
    }
}

TEST_F(KeyComboTest, Queries)
{
    const auto commandOnly = KeyCombo::make(55, 0);
    const auto commandShiftK = KeyCombo::make(40, 0x300);
    EXPECT_TRUE(commandOnly->isModifierOnlyCovered(*commandShiftK));
    EXPECT_FALSE(KeyCombo::make(58, 0)->isModifierOnlyCovered(*commandShiftK));
    const auto rightOnly = KeyCombo::fromSpecs(0, {commandRight}, std::nullopt, true);
    EXPECT_FALSE(rightOnly->isModifierOnlyCovered(*KeyCombo::fromSpecs(40, {commandLeft}, std::nullopt, false)));
    EXPECT_TRUE(KeyCombo::make(63, 0)->isModifierOnlyCovered(*KeyCombo::make(49, 0x20000)));
    EXPECT_FALSE(commandShiftK->isModifierOnlyCovered(*commandShiftK));
    EXPECT_FALSE(KeyCombo::modifierOnly(0)->isModifierOnlyCovered(*commandShiftK));

    EXPECT_TRUE(commandShiftK->hasKeyModifiers());
    EXPECT_FALSE(commandOnly->hasKeyModifiers());
    EXPECT_TRUE(commandOnly->isModifierSubset(*commandShiftK));
    EXPECT_FALSE(KeyCombo::make(40, 0)->isModifierSubset(*commandShiftK));

    const auto legacyDoubled = KeyCombo::fromJson(parse(R"({"keyCode":0,"modifiers":2048,"doubledModifiers":true})"));
    const auto sidedDoubled = KeyCombo::fromSpecs(0, {}, DoubledModifierSpec(Modifier::option, KeySide::either), false);
    EXPECT_FALSE(legacyDoubled->isSameShortcut(*sidedDoubled)); // specs differ
    EXPECT_TRUE(
        KeyCombo::make(40, 0x100)->isSameShortcut(*KeyCombo::fromOrderedModifiers(40, {EventModifierFlag::command})));

    const auto rebuilt = legacyDoubled->rebuilt();
    EXPECT_EQ(rebuilt.get(), legacyDoubled.get()); // specs and a doubled spec together cannot be rebuilt
    EXPECT_EQ(*KeyCombo::make(40, 0x100)->rebuilt(), *KeyCombo::make(40, 0x100));
}

TEST_F(KeyComboTest, HashedSetsTreatEqualCombinationsAsOne)
{
    std::unordered_set<KeyCombo> set;
    set.insert(*KeyCombo::make(40, 0x300));
    set.insert(*KeyCombo::fromOrderedModifiers(40, {EventModifierFlag::command, EventModifierFlag::shift}));
    set.insert(*KeyCombo::make(40, 0x100));
    EXPECT_EQ(set.size(), 2u);
}

} // namespace
} // namespace ShortcutsKit
