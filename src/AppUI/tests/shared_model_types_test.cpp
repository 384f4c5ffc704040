#include "AppUI/shared_model_types.h"

#include <gtest/gtest.h>

namespace AppUI {
namespace {

TEST(MainNavigationItemTest, RawValuesAreExactAndSidebarHoldsTheSixPrimaryItems)
{
    EXPECT_EQ(mainNavigationItemFromRawValue(QStringLiteral("home")), MainNavigationItem::home);
    EXPECT_EQ(mainNavigationItemFromRawValue(QStringLiteral("Home")), std::nullopt);
    EXPECT_EQ(mainNavigationItemFromRawValue(QStringLiteral("textToSpeech")), MainNavigationItem::textToSpeech);
    EXPECT_EQ(allMainNavigationItems().size(), 8u);
    EXPECT_EQ(sidebarItems().back(), MainNavigationItem::dictionary);
    EXPECT_EQ(titleKey(MainNavigationItem::settings), QStringLiteral("common.settings"));
    EXPECT_EQ(titleKey(MainNavigationItem::grammarPolish), QStringLiteral("main.nav.grammarPolish"));
    EXPECT_EQ(iconAsset(MainNavigationItem::account), std::nullopt);
    EXPECT_EQ(systemImage(MainNavigationItem::textToSpeech), QStringLiteral("speaker.wave.2"));
}

TEST(ScreenCornerTest, OnlyZeroToThreeDecode)
{
    EXPECT_EQ(screenCornerFromRawValue(3), ScreenCorner::bottomRight);
    EXPECT_EQ(screenCornerFromRawValue(4), std::nullopt);
    EXPECT_EQ(screenCornerFromRawValue(-1), std::nullopt);
}

TEST(ScreenCornerTest, WindowOriginInEachCorner)
{
    const QRectF frame(0, 0, 1440, 900);
    const QSizeF size(300, 100);
    struct Case
    {
        ScreenCorner corner;
        QPointF origin;
    };
    for (const Case& c : {Case{ScreenCorner::topLeft, {20, 20}}, Case{ScreenCorner::topRight, {1120, 20}},
                          Case{ScreenCorner::bottomLeft, {20, 780}}, Case{ScreenCorner::bottomRight, {1120, 780}}}) {
        EXPECT_EQ(windowOrigin(c.corner, size, frame, 20), c.origin) << rawValue(c.corner);
    }
}

TEST(ScreenCornerTest, NearestCornerByCentres)
{
    const QRectF screen(0, 0, 1000, 800);
    EXPECT_EQ(nearestCorner(QRectF(450, 350, 100, 100), screen), ScreenCorner::topLeft); // exactly centred
    EXPECT_EQ(nearestCorner(QRectF(800, 600, 100, 100), screen), ScreenCorner::bottomRight);
    EXPECT_EQ(nearestCorner(QRectF(10, 600, 100, 100), screen), ScreenCorner::bottomLeft);
    EXPECT_EQ(nearestCorner(QRectF(800, 10, 100, 100), screen), ScreenCorner::topRight);
}

TEST(AppearanceModeTest, RawValuesAreExact)
{
    EXPECT_EQ(appearanceModeFromRawValue(QStringLiteral("Dark")), AppearanceMode::dark);
    EXPECT_EQ(appearanceModeFromRawValue(QStringLiteral("dark")), std::nullopt);
    EXPECT_EQ(rawValue(AppearanceMode::automatic), QStringLiteral("Auto"));
}

TEST(DictationModelDisplayStatusTest, EqualityAndInstalled)
{
    using S = DictationModelDisplayStatus;
    EXPECT_EQ(S{S::Downloading{0.5}}, S{S::Downloading{0.5}});
    EXPECT_NE(S{S::Downloading{0.5}}, S{S::Updating{0.5}});
    EXPECT_NE(S{S::Error{QStringLiteral("a")}}, S{S::Error{QStringLiteral("b")}});
    EXPECT_TRUE(S{S::Updating{0.1}}.isInstalled());
    EXPECT_TRUE(S{S::UpdateAvailable{}}.isInstalled());
    EXPECT_FALSE(S{S::Downloading{0.1}}.isInstalled());
    EXPECT_FALSE(S{S::Error{}}.isInstalled());
}

TEST(AppUpdateAvailabilityStateTest, EqualityIconAndTint)
{
    using U = AppUpdateAvailabilityState;
    EXPECT_NE(U{U::Downloading{std::nullopt}}, U{U::Downloading{0.0}});
    EXPECT_EQ(U{U::Downloading{std::nullopt}}, U{U::Downloading{std::nullopt}});
    EXPECT_NE(U{U::Available{QStringLiteral("2.0")}}, U{U::Available{QStringLiteral("2.1")}});
    EXPECT_EQ(U{U::Failed{}}.tintToken(), QStringLiteral("commonRed"));
    EXPECT_EQ(U{U::MoveToApplications{}}.iconName(), QStringLiteral("icon.update.move"));
    EXPECT_EQ(U{U::Downloading{}}.iconName(), QStringLiteral("icon.update.download"));
}

TEST(AppVoiceTest, SixSampleVoicesWithoutLanguages)
{
    const auto& voices = AppVoice::sampleVoices();
    ASSERT_EQ(voices.size(), 6);
    for (const AppVoice& v : voices) {
        EXPECT_TRUE(v.languageCode.isEmpty());
        EXPECT_FALSE(v.isSystemVoice);
    }
}

} // namespace
} // namespace AppUI
