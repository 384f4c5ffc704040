#include "AppUI/shortcut_conflict.h"

#include "ShortcutsKit/testing/key_labels.h"

#include "Foundation/l10n.h"

#include <gtest/gtest.h>

namespace AppUI {
namespace {

using ShortcutsKit::KeyCombo;
using ShortcutsKit::ShortcutActivationType;
using K = ShortcutConflictKind;

enum class Field { dictation, readAloud };

class ShortcutConflictTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Sentences that show each inserted text and its position.
        fdn::l10n::registerStrings(
            QStringLiteral("AppUI"),
            {{QStringLiteral("shortcut.conflict.usedByFeature %@ %@ %@"), QStringLiteral("used[%@|%@|%@]")},
             {QStringLiteral("shortcut.conflict.forbidden %@ %@"), QStringLiteral("forbidden[%@|%@]")},
             {QStringLiteral("shortcut.conflict.precedenceBlocked %@ %@"), QStringLiteral("blocked[%@|%@]")},
             {QStringLiteral("shortcut.conflict.reservedBySystem %@"), QStringLiteral("reserved[%@]")},
             {QStringLiteral("shortcut.advisory.precedenceWarning %@"), QStringLiteral("advisory[%@]")}});
    }
    void TearDown() override { fdn::l10n::resetForTesting(); }

    const ShortcutsKit::KeyComboPtr combo = KeyCombo::doubled(ShortcutsKit::EventModifierFlag::command);
    const std::shared_ptr<ShortcutsKit::KeyCodeTransformer> keyLabels = ShortcutsKit::testing::usKeyLabels();
};

TEST_F(ShortcutConflictTest, SentencesInsertTheirTextsInOrder)
{
    struct Case
    {
        K kind;
        QString message;
    };
    // The platform's symbols for a double press of the command key.
    const QString keys = combo->displayString(*keyLabels);
    ASSERT_TRUE(keys.contains(QStringLiteral(" + ")));
    for (const Case& c : {Case{K{K::UsedByFeature{QStringLiteral("Dictation"), ShortcutActivationType::doubleTap}},
                               QStringLiteral("used[") + keys + QStringLiteral("|Double Tap|Dictation]")},
                          Case{K{K::UsedByFeature{QStringLiteral("Read"), ShortcutActivationType::hold}},
                               QStringLiteral("used[") + keys + QStringLiteral("|Hold|Read]")},
                          Case{K{K::Forbidden{QStringLiteral("needs a key")}},
                               QStringLiteral("forbidden[") + keys + QStringLiteral("|needs a key]")},
                          Case{K{K::PrecedenceBlocked{QStringLiteral("Screenshot")}},
                               QStringLiteral("blocked[") + keys + QStringLiteral("|Screenshot]")},
                          Case{K{K::ReservedBySystem{}}, QStringLiteral("reserved[") + keys + QStringLiteral("]")}}) {
        EXPECT_EQ(ShortcutConflict<Field>(Field::dictation, c.kind, combo).message(*keyLabels), c.message);
    }
    EXPECT_EQ(ShortcutAdvisory<Field>(Field::readAloud, combo).message(*keyLabels),
              QStringLiteral("advisory[") + keys + QStringLiteral("]"));
}

TEST_F(ShortcutConflictTest, EqualityIsByOccurrence)
{
    const K kind{K::ReservedBySystem{}};
    const ShortcutConflict<Field> first(Field::dictation, kind, combo);
    const ShortcutConflict<Field> second(Field::dictation, kind, combo);
    const ShortcutConflict<Field> copy = first;
    EXPECT_FALSE(first == second);
    EXPECT_TRUE(first == copy);
    const ShortcutAdvisory<Field> advisory(Field::dictation, combo);
    EXPECT_FALSE(advisory == ShortcutAdvisory<Field>(Field::dictation, combo));
    EXPECT_TRUE(advisory == ShortcutAdvisory<Field>(advisory));
}

TEST(ShortcutConflictKindTest, KindsCompareCaseAndValues)
{
    EXPECT_NE(K{K::Forbidden{QStringLiteral("a")}}, K{K::Forbidden{QStringLiteral("b")}});
    EXPECT_NE(K{K::Forbidden{QStringLiteral("a")}}, K{K::PrecedenceBlocked{QStringLiteral("a")}});
    EXPECT_NE((K{K::UsedByFeature{QStringLiteral("a"), ShortcutActivationType::tap}}),
              (K{K::UsedByFeature{QStringLiteral("a"), ShortcutActivationType::hold}}));
    EXPECT_EQ(K{K::ReservedBySystem{}}, K{K::ReservedBySystem{}});
}

} // namespace
} // namespace AppUI
