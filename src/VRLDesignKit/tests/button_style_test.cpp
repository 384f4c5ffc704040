#include "VRLDesignKit/button_style.h"
#include "VRLDesignKit/fixed_colors.h"

#include <gtest/gtest.h>

using namespace VRLDesignKit;

namespace {

QColor fixed(const char16_t* name)
{
    return colorOf(*fixedColor(name));
}

ButtonVariation of(ButtonVariation::Kind kind, bool borderless = false)
{
    ButtonVariation variation;
    variation.kind = kind;
    variation.borderless = borderless;
    return variation;
}

TEST(ButtonStyle, ColoursByState)
{
    using K = ButtonVariation::Kind;
    struct Case
    {
        K kind;
        bool enabled;
        bool pressed;
        const char16_t* background; // null: clear
        const char16_t* foreground;
    };
    const Case cases[] = {
        {K::primary, true, false, u"electric400", u"glass0"},
        {K::primary, true, true, u"electric400p", u"glass0"},
        {K::primary, false, true, u"dsbl200", u"dsbl300"},
        {K::secondary, true, false, u"glass200", u"electric350"},
        {K::secondary, true, true, u"glass200p", u"electric350"},
        {K::secondary, false, false, u"dsbl200", u"dsbl300"},
        {K::secondary, false, true, u"dsbl200", u"dsbl300"},
        {K::tertiary, true, true, nullptr, u"electric350"},
        {K::tertiary, false, false, nullptr, u"dsbl300"},
    };
    for (const Case& c : cases) {
        const ButtonLook look = buttonLook(of(c.kind), c.enabled, c.pressed);
        const QColor background = c.background ? fixed(c.background) : QColor(Qt::transparent);
        EXPECT_EQ(look.background, background) << int(c.kind) << c.enabled << c.pressed;
        EXPECT_EQ(look.foreground, fixed(c.foreground)) << int(c.kind) << c.enabled << c.pressed;
    }
}

TEST(ButtonStyle, ClipBorderAndTextStyle)
{
    using K = ButtonVariation::Kind;
    const ButtonLook secondary = buttonLook(of(K::secondary), true, false);
    EXPECT_EQ(secondary.clipRadius, 8);
    ASSERT_TRUE(secondary.border);
    EXPECT_EQ(secondary.border->width, 1);
    EXPECT_EQ(secondary.textStyle, u"size4Semibold");
    const ButtonLook borderless = buttonLook(of(K::secondary, true), true, false);
    EXPECT_EQ(borderless.clipRadius, 8);
    EXPECT_FALSE(borderless.border);
    EXPECT_EQ(borderless.background, secondary.background);
    EXPECT_FALSE(buttonLook(of(K::secondary), false, false).border);
    const ButtonLook tertiary = buttonLook(of(K::tertiary), true, false);
    EXPECT_FALSE(tertiary.clipRadius);
    EXPECT_FALSE(tertiary.border);
    EXPECT_EQ(tertiary.textStyle, u"size3Regular");
    EXPECT_FALSE(buttonLook(of(K::primary), true, false).border);
    EXPECT_EQ(buttonLook(of(K::primary), true, false).textStyle, u"size4Semibold");
}

TEST(ButtonStyle, CustomLooks)
{
    ButtonVariation custom = of(ButtonVariation::Kind::custom);
    custom.custom = {Qt::red, Qt::green, Qt::gray, Qt::white, Qt::yellow, Qt::black, 0, 2, QStringLiteral("size2Bold")};
    const ButtonLook square = buttonLook(custom, true, true);
    EXPECT_EQ(square.background, QColor(Qt::green));
    EXPECT_EQ(square.foreground, QColor(Qt::yellow));
    EXPECT_FALSE(square.clipRadius);
    ASSERT_TRUE(square.border);
    EXPECT_EQ(square.border->radius, 0);
    EXPECT_EQ(square.border->width, 2);
    EXPECT_EQ(square.textStyle, u"size2Bold");
    EXPECT_FALSE(buttonLook(custom, false, true).border);
    EXPECT_EQ(buttonLook(custom, false, true).background, QColor(Qt::gray));
    custom.custom.borderWidth = 0;
    custom.custom.backgroundCornerRadius = 12;
    const ButtonLook rounded = buttonLook(custom, true, false);
    EXPECT_EQ(rounded.clipRadius, 12);
    EXPECT_FALSE(rounded.border);
}

} // namespace
