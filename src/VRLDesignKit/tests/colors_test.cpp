#include "VRLDesignKit/fixed_colors.h"
#include "VRLDesignKit/named_colors.h"
#include "VRLDesignKit/semantic_colors.h"

#include <QSet>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace VRLDesignKit;

namespace {

QString hex(const QColor& color)
{
    return color.name(QColor::HexRgb).toUpper();
}

QColor named(QStringView name, QStringView appearance)
{
    const std::optional<QColor> color = colorFromRawName(name, appearance);
    EXPECT_TRUE(color) << name.toString().toStdString();
    return color.value_or(QColor());
}

TEST(SemanticColors, LightAndDarkValues)
{
    struct Case
    {
        const char16_t* name;
        const char16_t* light;
        const char16_t* dark;
    };
    const Case cases[] = {
        {u"textPrimary", u"#000000", u"#FFFFFF"},
        {u"textInverted", u"#FFFFFF", u"#000000"},
        {u"commonElectricAccent", u"#2F43FA", u"#FFFFFF"},
        {u"commonElectricStatic", u"#2F43FA", u"#2F43FA"},
        {u"elementHomeScreenBackground", u"#F5F5FA", u"#17171B"},
        {u"backgroundAlternativeMac", u"#2D2D2F", u"#2D2D2F"},
        {u"cursor", u"#ABB3FE", u"#5666F0"},
        {u"windowBackdropTop", u"#E9EAF0", u"#111112"},
        {u"windowBackdropBottom", u"#F5F5FA", u"#1E1E1F"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hex(named(c.name, AppearanceName::light)), QStringView(c.light));
        EXPECT_EQ(hex(named(c.name, AppearanceName::dark)), QStringView(c.dark));
    }
}

TEST(SemanticColors, OnlyTheMiniPlayerBackgroundIsTranslucent)
{
    ASSERT_EQ(semanticColors().size(), 80u);
    for (const SemanticColor& color : semanticColors()) {
        for (QStringView appearance : {QStringView(AppearanceName::light), QStringView(AppearanceName::dark)}) {
            const double alpha = resolveTokenColor(appearance, color.pair).alphaF();
            if (QStringView(color.name) == u"elementMiniPlayerBackground")
                EXPECT_NEAR(alpha, 0.85, 1e-4);
            else
                EXPECT_EQ(alpha, 1.0) << QString::fromUtf16(color.name).toStdString();
        }
    }
    EXPECT_EQ(hex(named(u"elementMiniPlayerBackground", AppearanceName::dark)), u"#1E1E1F");
}

TEST(NamedColors, QmlTwinsAndTheirNames)
{
    QHash<QString, QColor> qml;
    forEachQmlColor(AppearanceName::light, [&qml](QStringView name, const QColor& color) {
        EXPECT_FALSE(qml.contains(name.toString())) << name.toString().toStdString();
        qml.insert(name.toString(), color);
    });
    EXPECT_EQ(qml.value(QStringLiteral("cursorPrimary")), named(u"cursor", AppearanceName::light));
    EXPECT_FALSE(qml.contains(QStringLiteral("cursor")));
    EXPECT_FALSE(qml.contains(QStringLiteral("elementFloatingPlayerBackground")));
    EXPECT_FALSE(qml.contains(QStringLiteral("highlightsBasicPinkBg")));
    EXPECT_TRUE(qml.contains(QStringLiteral("highlightsBasicYellow")));
    EXPECT_FALSE(qml.contains(QStringLiteral("green400p")));
    // The QML glass300L mirrors glass300 (#373737), not the replaceable colour.
    EXPECT_EQ(hex(qml.value(QStringLiteral("glass300L"))), u"#373737");
    EXPECT_EQ(hex(qml.value(QStringLiteral("vorelaBlue"))), u"#3F53EF");
    EXPECT_EQ(hex(qml.value(QStringLiteral("gray100"))), u"#1E1E1F");
    EXPECT_EQ(hex(qml.value(QStringLiteral("gray30"))), u"#B9BAC6");
}

TEST(NamedColors, LookupByNameIsATableLookup)
{
    EXPECT_EQ(named(u"textPrimary", AppearanceName::dark), QColor(Qt::white));
    EXPECT_EQ(hex(named(u"highlightsBasicPinkBg", AppearanceName::light)), u"#FCC1E6");
    EXPECT_EQ(hex(named(u"glass300", AppearanceName::light)), u"#373737");
    EXPECT_EQ(hex(named(u"green400p", AppearanceName::light)), u"#28A546");
    EXPECT_TRUE(colorFromRawName(u"windowBackgroundColor", AppearanceName::light));
    for (const char16_t* hostile :
         {u"", u"TextPrimary", u"textPrimary ", u"textPrimary:", u"setGlass300L:", u"colorWithRed:green:blue:alpha:",
          u"deleteLater", u"../textPrimary", u"\u202EtextPrimary", u"gray100", u"deprecated"}) {
        EXPECT_FALSE(colorFromRawName(QStringView(hostile), AppearanceName::light))
            << QString::fromUtf16(hostile).toStdString();
    }
    const QString withNul = QStringLiteral("textPrimary") + QChar(0);
    EXPECT_FALSE(colorFromRawName(withNul, AppearanceName::light));
}

TEST(FixedColors, AlphasAndEqualValuesUnderSeparateNames)
{
    struct Case
    {
        const char16_t* name;
        const char16_t* hex;
        double alpha;
    };
    const Case cases[] = {
        {u"white8", u"#FFFFFF", 0.08},   {u"white24", u"#FFFFFF", 0.24}, {u"white40", u"#FFFFFF", 0.4},
        {u"white48", u"#FFFFFF", 0.48},  {u"white80", u"#FFFFFF", 0.8},  {u"black30", u"#000000", 0.3},
        {u"darkBg88", u"#252525", 0.88}, {u"glass900", u"#050A0F", 0.7}, {u"glass202", u"#000001", 1.0},
        {u"glass0", u"#1E1E1E", 1.0},
    };
    for (const Case& c : cases) {
        const QColor light = named(c.name, AppearanceName::light);
        EXPECT_EQ(hex(light), QStringView(c.hex));
        EXPECT_NEAR(light.alphaF(), c.alpha, 1e-4);
        EXPECT_EQ(named(c.name, AppearanceName::dark), light);
    }
    EXPECT_EQ(colorOf(*fixedColor(u"glass0")), colorOf(*fixedColor(u"glass250")));
}

TEST(FixedColors, Glass300LIsReplaceableAndReadsAreWhole)
{
    EXPECT_EQ(hex(glass300L()), u"#1E1E1F");
    EXPECT_EQ(hex(named(u"glass300L", AppearanceName::light)), u"#1E1E1F");
    setGlass300L(QColor(200, 200, 200));
    std::vector<std::thread> threads;
    std::atomic<bool> torn = false;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &torn] {
            for (int i = 0; i < 2000; ++i) {
                if (t % 2)
                    setGlass300L(i % 2 ? QColor(10, 10, 10) : QColor(200, 200, 200));
                const QColor c = glass300L();
                if (c.red() != c.green() || c.green() != c.blue())
                    torn = true;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(torn);
    setGlass300L(QColor(1, 2, 3));
    EXPECT_EQ(named(u"glass300L", AppearanceName::dark), QColor(1, 2, 3));
    setGlass300L(QColor(30, 30, 31));
}

TEST(FixedColors, AdaptiveGraysTreatUnknownNamesAsLight)
{
    EXPECT_EQ(hex(sidebarBackground(AppearanceName::light)), u"#F7F7F7");
    EXPECT_EQ(hex(sidebarBackground(AppearanceName::dark)), u"#1F1F1F");
    EXPECT_EQ(hex(contentBackground(AppearanceName::light)), u"#F9F9F9");
    EXPECT_EQ(hex(contentBackground(AppearanceName::highContrastDark)), u"#1E1E1F");
    EXPECT_EQ(hex(contentBackground(u"")), u"#F9F9F9");
}

TEST(DeprecatedColors, LegacyLightValues)
{
    EXPECT_EQ(deprecatedColors().size(), 31u);
    EXPECT_EQ(hex(*deprecatedColor(u"glass0")), u"#FEFFFF");
    EXPECT_NEAR(deprecatedColor(u"glass900")->alphaF(), 0.7, 1e-4);
    EXPECT_EQ(*deprecatedColor(u"glass350"), colorOf(*fixedColor(u"glass500")));
    EXPECT_FALSE(deprecatedColor(u"glass250"));
    int twins = 0;
    for (const FixedColor& color : deprecatedColors())
        twins += color.qmlTwin;
    EXPECT_EQ(twins, 15);
}

} // namespace
