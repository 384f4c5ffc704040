#include "AppUI/Controls/control_formats.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace AppUI;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

TEST(HeroStatFormatTest, WholeMinutesAndHours)
{
    QLocale::setDefault(QLocale::c());
    const std::pair<double, const char*> cases[] = {
        {0, "0m"},  {-5, "0m"},  {NAN, "0m"},   {0.01, "<1m"},   {45, "<1m"},      {59.9, "<1m"},
        {60, "1m"}, {150, "2m"}, {3599, "59m"}, {3600, "1h 0m"}, {5430, "1h 30m"}, {90061, "25h 1m"},
    };
    for (const auto& [seconds, expected] : cases)
        EXPECT_EQ(heroStatDuration(seconds), QString::fromLatin1(expected)) << seconds;
    EXPECT_FALSE(heroStatDuration(inf).isEmpty());
    EXPECT_FALSE(heroStatDuration(1e300).isEmpty());
}

TEST(BottomScrollFadeTest, AcceptsBottomsThatMoveMoreThanHalfAPoint)
{
    struct Case
    {
        double stored, reported, expected;
    };
    const Case cases[] = {
        {inf, 500, 500}, // first report
        {500, 500.25, 500}, // a quarter point is ignored
        {500, 500.5, 500}, // half a point too
        {500, 501, 501}, // a full point counts
        {500, 499, 499},    {500, inf, inf}, // reader gone
        {inf, inf, inf},    {500, NAN, NAN},
    };
    for (const Case& c : cases) {
        const double kept = acceptedContentBottom(c.stored, c.reported);
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(kept));
        else
            EXPECT_EQ(kept, c.expected) << c.stored << " " << c.reported;
    }
    EXPECT_EQ(acceptedContentBottom(NAN, 300), 300);
}

TEST(BottomScrollFadeTest, OpacityFollowsTheHiddenContent)
{
    const std::tuple<double, double, double> cases[] = {
        {inf, 400, 0}, // nothing reported
        {300, 400, 0}, // content shorter than the viewport
        {400, 400, 0}, {440, 400, 0.5}, // 40 points hidden
        {480, 400, 1}, {2000, 400, 1},  {NAN, 400, 0}, {500, NAN, 0},
    };
    for (const auto& [bottom, height, opacity] : cases)
        EXPECT_DOUBLE_EQ(bottomFadeOpacity(bottom, height), opacity) << bottom << " " << height;
}

} // namespace
