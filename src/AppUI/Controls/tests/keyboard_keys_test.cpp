#include "AppUI/Controls/keyboard_keys.h"

#include <gtest/gtest.h>

using namespace AppUI;

namespace {

TEST(KeyboardKeyIDTest, RawValuesRoundTripInDeclarationOrder)
{
    const auto ids = allKeyboardKeyIDs();
    ASSERT_EQ(ids.size(), 65u);
    EXPECT_EQ(rawValue(ids.front()), QStringLiteral("grave"));
    EXPECT_EQ(rawValue(KeyboardKeyID::deleteKey), QStringLiteral("delete"));
    EXPECT_EQ(rawValue(ids.back()), QStringLiteral("arrowRight"));
    for (KeyboardKeyID id : ids)
        EXPECT_EQ(keyboardKeyIDFromRawValue(rawValue(id)), id) << rawValue(id).toStdString();
    for (const char* bad : {"", "Grave", "deleteKey", "return", " a"})
        EXPECT_FALSE(keyboardKeyIDFromRawValue(QString::fromLatin1(bad))) << bad;
}

TEST(KeyboardShortcutDisplayTest, DisplayStringsMapToCaps)
{
    struct Case
    {
        const char* key;
        KeyboardKeyID id;
        const char* bottomLabel; // null: none
        double width;
        KeyLayoutStyle style;
    };
    using enum KeyboardKeyID;
    const Case cases[] = {
        {"fn", fn, "globe", 1.0, KeyLayoutStyle::modifierWithSymbol},
        {"⌥", optionLeft, "option", 1.0, KeyLayoutStyle::modifierWithSymbol},
        {"⌘", commandLeft, "command", 1.2, KeyLayoutStyle::modifierWithSymbol},
        {"⌃", controlLeft, "control", 1.2, KeyLayoutStyle::modifierWithSymbol},
        {"⇧", shiftLeft, "shift", 1.2, KeyLayoutStyle::modifierWithSymbol},
        {"⌥ →", optionRight, "option", 1.5, KeyLayoutStyle::modifierWithSymbol},
        {"⌘ →", commandRight, "command", 1.5, KeyLayoutStyle::modifierWithSymbol},
        {"⌃ →", controlRight, "control", 1.5, KeyLayoutStyle::modifierWithSymbol},
        {"⇧ →", shiftRight, "shift", 1.5, KeyLayoutStyle::modifierWithSymbol},
        {"Space", space, nullptr, 2.0, KeyLayoutStyle::centered},
        {"space", a, nullptr, 1.0, KeyLayoutStyle::centered},
        {"K", a, nullptr, 1.0, KeyLayoutStyle::centered},
        {"⌘→", a, nullptr, 1.0, KeyLayoutStyle::centered},
        {"", a, nullptr, 1.0, KeyLayoutStyle::centered},
    };
    for (const Case& c : cases) {
        const QString key = QString::fromUtf8(c.key);
        const KeyboardKeyData data = keyDataForDisplayString(key);
        SCOPED_TRACE(c.key);
        EXPECT_EQ(data.keyID, c.id);
        EXPECT_EQ(data.symbol, key);
        EXPECT_FALSE(data.topLabel);
        EXPECT_EQ(data.bottomLabel, c.bottomLabel ? std::optional(QString::fromUtf8(c.bottomLabel)) : std::nullopt);
        EXPECT_EQ(data.widthUnits, c.width);
        EXPECT_EQ(data.heightUnits, 1.0);
        EXPECT_EQ(data.layoutStyle, c.style);
    }
}

TEST(KeyboardLayoutTest, RowsHoldEveryPlacedKeyOnceWithTheirWidths)
{
    const auto& rows = keyboardLayoutRows();
    ASSERT_EQ(rows.size(), 5);
    const qsizetype counts[] = {14, 14, 13, 12, 11};
    // The bottom row counts the stacked up and down arrows once.
    const double widths[] = {14.5, 14.5, 14.6, 14.7, 15.3};
    QSet<KeyboardKeyID> seen;
    for (qsizetype index = 0; index < rows.size(); ++index) {
        EXPECT_EQ(rows[index].size(), counts[index]);
        double width = 0;
        for (const KeyboardKeyData& key : rows[index]) {
            EXPECT_FALSE(seen.contains(key.keyID)) << rawValue(key.keyID).toStdString();
            seen.insert(key.keyID);
            if (key.keyID != KeyboardKeyID::arrowDown)
                width += key.widthUnits;
        }
        EXPECT_NEAR(width, widths[index], 1e-9) << index;
    }
    EXPECT_EQ(seen.size(), 64); // every id but controlRight
    EXPECT_FALSE(seen.contains(KeyboardKeyID::controlRight));

    const KeyboardKeyData& two = rows[0][2];
    EXPECT_EQ(two.topLabel, QStringLiteral("@"));
    EXPECT_EQ(two.bottomLabel, QStringLiteral("2"));
    EXPECT_EQ(two.layoutStyle, KeyLayoutStyle::dualLabel);
    EXPECT_EQ(rows[1][1].symbol, QStringLiteral("Q"));
    EXPECT_EQ(rows[1][13].topLabel, QStringLiteral("|"));
    EXPECT_EQ(rows[1][13].bottomLabel, QStringLiteral("\\"));
    const KeyboardKeyData& caps = rows[2][0];
    EXPECT_FALSE(caps.symbol);
    EXPECT_EQ(caps.bottomLabel, QStringLiteral("caps lock"));
    EXPECT_EQ(rows[2][11].topLabel, QStringLiteral("\""));
    const KeyboardKeyData& space = rows[4][4];
    EXPECT_EQ(space.keyID, KeyboardKeyID::space);
    EXPECT_FALSE(space.symbol);
    EXPECT_EQ(space.widthUnits, 5.3);
    EXPECT_EQ(rows[4][8].heightUnits, 0.48);
    EXPECT_EQ(rows[4][8].symbol, QStringLiteral("▴"));
}

TEST(KeyboardKeyViewTest, WideKeysSpanTheGapsTheyCover)
{
    EXPECT_DOUBLE_EQ(keyCapExtent(40, 4, 1.5), 62);
    EXPECT_DOUBLE_EQ(keyCapExtent(40, 4, 1), 40);
    EXPECT_DOUBLE_EQ(keyCapExtent(32, 0, 1.2), 38.4);
    EXPECT_NEAR(keyCapExtent(32, 4, 0.48), 13.28, 1e-9);
}

} // namespace
