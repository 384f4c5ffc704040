#include "StatusBar/status_icon.h"

#include <gtest/gtest.h>

namespace vorela::statusbar {
namespace {

TEST(StatusIconTest, LogoAndBadgeByState)
{
    struct Case
    {
        MenuAudioState audio;
        bool playPause;
        bool granted;
        StatusIconLogo logo;
        StatusIconBadge badge;
    };
    const Case cases[] = {
        {MenuAudioState::idle, false, true, StatusIconLogo::vorela, StatusIconBadge::none},
        {MenuAudioState::playing, false, true, StatusIconLogo::vorela, StatusIconBadge::none},
        {MenuAudioState::idle, true, true, StatusIconLogo::vorela, StatusIconBadge::play},
        {MenuAudioState::paused, true, true, StatusIconLogo::vorela, StatusIconBadge::play},
        {MenuAudioState::playing, true, true, StatusIconLogo::vorela, StatusIconBadge::pause},
        {MenuAudioState::buffering, false, true, StatusIconLogo::vorela, StatusIconBadge::buffering},
        {MenuAudioState::buffering, true, false, StatusIconLogo::warning, StatusIconBadge::buffering},
        {MenuAudioState::playing, true, false, StatusIconLogo::warning, StatusIconBadge::pause},
    };
    for (const Case& c : cases) {
        const StatusIconKey key{c.audio, c.playPause, c.granted};
        EXPECT_EQ(statusIconLogo(key), c.logo);
        EXPECT_EQ(statusIconBadge(key), c.badge);
    }
}

TEST(StatusIconTest, ImagesAreSquareWithLightGlyphAndDarkOutline)
{
    for (const int size : {16, 22, 32}) {
        const QImage image = composeStatusIcon({}, size);
        EXPECT_EQ(image.size(), QSize(size, size));
        bool light = false;
        bool dark = false;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() < 200)
                    continue;
                light = light || c.lightness() > 200;
                dark = dark || c.lightness() < 60;
            }
        EXPECT_TRUE(light) << size;
        EXPECT_TRUE(dark) << size;
    }
}

TEST(StatusIconTest, EveryLookOfTheItemDrawsDifferently)
{
    const StatusIconKey keys[] = {
        {MenuAudioState::idle, false, true},
        {MenuAudioState::idle, false, false},
        {MenuAudioState::idle, true, true},
        {MenuAudioState::playing, true, true},
        {MenuAudioState::idle, true, true, true},
        {MenuAudioState::buffering, false, true, false, 0},
        {MenuAudioState::buffering, false, true, false, 3},
    };
    for (std::size_t a = 0; a < std::size(keys); ++a)
        for (std::size_t b = a + 1; b < std::size(keys); ++b)
            EXPECT_NE(composeStatusIcon(keys[a], 22), composeStatusIcon(keys[b], 22)) << a << " " << b;
}

TEST(StatusIconTest, CacheComposesEachKeyOnce)
{
    StatusIconCache cache;
    const QIcon first = cache.icon({MenuAudioState::playing, true, true});
    const QIcon again = cache.icon({MenuAudioState::playing, true, true});
    cache.icon({MenuAudioState::paused, true, true});
    EXPECT_EQ(first.cacheKey(), again.cacheKey());
    EXPECT_EQ(cache.size(), 2);
    EXPECT_EQ(first.availableSizes().size(), StatusIconCache::sizes().size());
}

} // namespace
} // namespace vorela::statusbar
