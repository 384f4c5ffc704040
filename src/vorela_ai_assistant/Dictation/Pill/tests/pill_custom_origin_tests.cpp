// The user's pill origin: the stored value read, its writes, its reset and the discard of an
// origin whose display went away.

#include "Dictation/Pill/pill_custom_origin.h"

#include "Settings/dictation_user_settings.h"

#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

const PillScreen leftScreen{nullptr, {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}, 11};
const PillScreen rightScreen{nullptr, {{1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}}, 22};
const QRectF primary(0, 0, 1920, 1080);

bool loggedSince(qsizetype start, const QString& line)
{
    const QStringList lines = fdn::testing::processLogLines()->lines().mid(start);
    return std::any_of(lines.cbegin(), lines.cend(), [&](const QString& l) { return l.endsWith(line); });
}

class PillCustomOriginTest : public ::testing::Test
{
protected:
    // Nothing here sleeps on it: runs only drain posted work.
    fdn::FakeClock clock;
    fdn::Logger logger{QStringLiteral("DictationPillService")};
    std::shared_ptr<DictationUserSettings> settings = std::make_shared<DictationUserSettings>();
    PillCustomOrigin origin{[this] { return settings; }, logger};
    qsizetype logStart = fdn::testing::processLogLines()->lines().size();
};

TEST_F(PillCustomOriginTest, AStoredValueIsReadOnceAndACorruptOneMeansNone)
{
    const auto stored = DictationFlow::DictationPillStoredOrigin::encode({300, 400}, primary, 100);
    EXPECT_TRUE(origin.applyStored(stored, primary, 100));
    EXPECT_EQ(origin.origin(), QPointF(300, 400));
    EXPECT_FALSE(origin.applyStored(stored, primary, 100)) << "the same value changes nothing";
    EXPECT_TRUE(origin.applyStored({1.0}, primary, 100));
    EXPECT_FALSE(origin.origin());
    EXPECT_TRUE(loggedSince(logStart, QStringLiteral("Pill origin setting applied: default")));
}

TEST_F(PillCustomOriginTest, WritesHappenInOrderAndAResetClearsTheSettingOnlyWithAnOrigin)
{
    EXPECT_FALSE(origin.reset(DictationFlow::PillPositionResetSource::pillMenu));
    origin.persist({1, 2});
    origin.persist({3, 4});
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(settings->pillOrigin->value(), (std::vector<double>{3, 4}));
    origin.setDropped({10, 10});
    EXPECT_TRUE(origin.reset(DictationFlow::PillPositionResetSource::settings));
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(settings->pillOrigin->value().empty());
    EXPECT_TRUE(loggedSince(logStart, QStringLiteral("Pill position reset requested (source=settings)")));
}

struct DropCase
{
    const char* name;
    QPointF origin;
    std::optional<quint32> screenId;
    std::vector<double> stored;
    QMap<QString, QString> properties;
};

TEST_F(PillCustomOriginTest, ADropIsStoredInItsYUpFormOnItsDisplayAndDescribedByIt)
{
    const std::vector<DropCase> cases = {
        {"on a known display: halves round away from zero",
         {300.5, 400.25},
         22u,
         {300.5, 579.75},
         {{QStringLiteral("x"), QStringLiteral("301")},
          {QStringLiteral("y"), QStringLiteral("580")},
          {QStringLiteral("screen_id"), QStringLiteral("22")}}},
        {"left of the primary screen, display unknown",
         {-10.5, 0},
         std::nullopt,
         {-10.5, 980},
         {{QStringLiteral("x"), QStringLiteral("-11")},
          {QStringLiteral("y"), QStringLiteral("980")},
          {QStringLiteral("screen_id"), QStringLiteral("unknown")}}},
    };
    for (const auto& c : cases) {
        PillCustomOrigin part([this] { return settings; }, logger);
        part.setDropped(c.origin);
        const QMap<QString, QString> properties = part.keepDropped(c.origin, primary, 100, c.screenId);
        fdn::testing::runUntilIdle(clock);
        EXPECT_EQ(properties, c.properties) << c.name;
        EXPECT_EQ(settings->pillOrigin->value(), c.stored) << c.name;
        EXPECT_EQ(part.screenId(), c.screenId) << c.name;
        EXPECT_EQ(part.origin(), c.origin) << c.name;
    }
}

struct StrandedCase
{
    const char* name;
    QList<PillScreen> screens;
    std::optional<quint32> screenId;
    bool kept;
    std::optional<quint32> screenIdAfter;
    const char* line;
};

TEST_F(PillCustomOriginTest, AnOriginOffEveryScreenGoesOnlyWhenItsDisplayIsGone)
{
    const QPointF probe(2200, 500);
    const std::vector<StrandedCase> cases = {
        {"on a screen: its display is noted", {leftScreen, rightScreen}, std::nullopt, true, 22u, nullptr},
        {"no display known",
         {leftScreen},
         std::nullopt,
         true,
         std::nullopt,
         "Pill origin off-bounds with no known display; leaving it to the clamp"},
        {"its display still attached",
         {leftScreen, PillScreen{nullptr, {{1920, 600, 10, 10}, {}}, 22}},
         22u,
         true,
         22u,
         "Pill origin off-bounds but display 22 is still attached; leaving it to the clamp"},
        {"its display gone",
         {leftScreen},
         22u,
         true,
         std::nullopt,
         "Pill origin discarded: display 22 is no longer attached"},
        {"no screens: nothing is decided", {}, 22u, true, 22u, nullptr},
    };
    for (const auto& c : cases) {
        fdn::testing::runTask(settings->pillOrigin->set({1, 2}));
        PillCustomOrigin part([this] { return settings; }, logger);
        part.setDropped({2000, 400});
        part.setScreenId(c.screenId);
        const qsizetype start = fdn::testing::processLogLines()->lines().size();
        part.discardIfStranded(c.screens, probe);
        fdn::testing::runUntilIdle(clock);
        EXPECT_EQ(part.origin().has_value(), c.kept) << c.name;
        EXPECT_EQ(part.screenId(), c.screenIdAfter) << c.name;
        if (c.line) {
            EXPECT_TRUE(loggedSince(start, QString::fromLatin1(c.line))) << c.name;
        }
        const bool discarded = c.line
            && QString::fromLatin1(c.line).startsWith(QStringLiteral("Pill origin discarded"));
        EXPECT_EQ(settings->pillOrigin->value().empty(), discarded) << c.name;
    }
}

} // namespace
} // namespace vorela
