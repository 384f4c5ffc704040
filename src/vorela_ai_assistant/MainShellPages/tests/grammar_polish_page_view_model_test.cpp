// The grammar polish page's state: the three stored settings mirrored both ways, pauses with
// their end and analytics, and the show-on-hover row following the remote flag.
#include "MainShellPages/grammar_polish_page_view_model.h"

#include "page_test_doubles.h"

#include "Analytics/analytics_service.h"
#include "Analytics/testing/analytics_service_recording_backend.h"
#include "GrammarPolishKit/grammar_polish_anchor_stabilizer.h"
#include "Settings/tests/fake_current_user_observer.h"

#include "Foundation/testing/run.h"
#include "Foundation/raw_value.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using GrammarPolishKit::GrammarPolishAnalyticsEvent;
using GrammarPolishKit::GrammarPolishDisableSource;
using GrammarPolishKit::GrammarPolishDisableType;
using GrammarPolishKit::GrammarPolishReEnableMethod;
using Selection = GrammarPolishPageViewModel::PauseSelection;

const QDateTime kNow = QDateTime(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC);

class GrammarPolishPageViewModelTest : public fdn::testing::FakeClockTest
{
protected:
    GrammarPolishPageViewModelTest()
    {
        clock.setWallTime(kNow);
        analytics->setBackend(backend, QStringLiteral("1.0"), QStringLiteral("com.vorela"), QStringLiteral("v"));
    }

    void make()
    {
        model = std::make_unique<GrammarPolishPageViewModel>(gate, polishAnalytics, analytics, observer, clock);
        fdn::testing::runUntilIdle();
        backend->events.clear();
    }
    DictationUserSettings& settings() { return *observer->interactor->dictation(); }
    // The last "General Settings Changed" event's three values.
    QStringList lastChange() const
    {
        const std::size_t last = backend->events.size() - 1;
        EXPECT_EQ(backend->events.at(last).name, QStringLiteral("General Settings Changed"));
        return {backend->text(last, QStringLiteral("setting_name")),
                backend->text(last, QStringLiteral("previous_value")),
                backend->text(last, QStringLiteral("current_value"))};
    }

    std::shared_ptr<pages_testing::FakeRemoteGate> gate = std::make_shared<pages_testing::FakeRemoteGate>();
    std::shared_ptr<pages_testing::RecordingGrammarPolishAnalytics> polishAnalytics =
        std::make_shared<pages_testing::RecordingGrammarPolishAnalytics>();
    std::shared_ptr<testing::RecordingAnalyticsBackend> backend =
        std::make_shared<testing::RecordingAnalyticsBackend>();
    std::shared_ptr<AnalyticsService> analytics = std::make_shared<AnalyticsService>();
    std::shared_ptr<settings_testing::FakeCurrentUserObserver> observer =
        std::make_shared<settings_testing::FakeCurrentUserObserver>();
    std::unique_ptr<GrammarPolishPageViewModel> model;
};

TEST_F(GrammarPolishPageViewModelTest, StartsFromTheStoredSettings)
{
    fdn::testing::runTask(settings().polishEnabled->set(false));
    fdn::testing::runTask(settings().polishPausedUntil->set(kNow.addSecs(600)));
    fdn::testing::runTask(settings().polishShowOnHover->set(false));
    gate->ambientRail = true;
    make();
    EXPECT_FALSE(model->isEnabled());
    EXPECT_EQ(model->pausedUntil(), kNow.addSecs(600));
    EXPECT_FALSE(model->isShowOnHoverEnabled());
    EXPECT_TRUE(model->isHoverAvailable());
    EXPECT_TRUE(backend->events.empty());
    EXPECT_TRUE(polishAnalytics->events.empty());
}

TEST_F(GrammarPolishPageViewModelTest, APastOrNotPausedDateIsNotPaused)
{
    for (const QDateTime& stored : {kNow.addSecs(-1), GrammarPolishKit::GrammarPolishSnooze::notPausedDate(), kNow}) {
        fdn::testing::runTask(settings().polishPausedUntil->set(stored));
        make();
        EXPECT_FALSE(model->isPaused()) << stored.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(model->pauseSelection(), Selection::alwaysActive);
    }
}

TEST_F(GrammarPolishPageViewModelTest, TurningOffWhilePausedEndsThePause)
{
    make();
    model->choosePause(Selection::oneHour);
    fdn::testing::runUntilIdle();
    polishAnalytics->events.clear();

    model->setEnabled(false);
    fdn::testing::runUntilIdle();
    EXPECT_FALSE(settings().polishEnabled->value());
    EXPECT_EQ(settings().polishPausedUntil->value(), GrammarPolishKit::GrammarPolishSnooze::notPausedDate());
    EXPECT_FALSE(model->isPaused()) << "the stored not-paused date comes back";
    EXPECT_EQ(lastChange(), (QStringList{"grammar_correction", "true", "false"}));
    ASSERT_EQ(polishAnalytics->events.size(), 1u);
    EXPECT_EQ(polishAnalytics->events[0],
              GrammarPolishAnalyticsEvent::disabled(GrammarPolishDisableType::turnOff,
                                                    GrammarPolishDisableSource::settings, std::nullopt, std::nullopt));
}

TEST_F(GrammarPolishPageViewModelTest, TurningOnReportsTurnOffAsThePreviousType)
{
    fdn::testing::runTask(settings().polishEnabled->set(false));
    make();
    model->setEnabled(true);
    fdn::testing::runUntilIdle();
    EXPECT_TRUE(settings().polishEnabled->value());
    EXPECT_EQ(lastChange(), (QStringList{"grammar_correction", "false", "true"}));
    ASSERT_EQ(polishAnalytics->events.size(), 1u);
    EXPECT_EQ(polishAnalytics->events[0],
              GrammarPolishAnalyticsEvent::reEnabled(GrammarPolishReEnableMethod::settingsToggle,
                                                     GrammarPolishDisableType::turnOff, std::nullopt));
}

TEST_F(GrammarPolishPageViewModelTest, PausingWhileActiveAndAgainWhilePaused)
{
    make();
    model->choosePause(Selection::oneHour);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(settings().polishPausedUntil->value(), kNow.addSecs(3600));
    EXPECT_EQ(model->pauseSelection(), Selection::paused);
    EXPECT_EQ(lastChange(), (QStringList{"grammar_correction", "active", "paused"}));
    ASSERT_EQ(polishAnalytics->events.size(), 1u);
    EXPECT_EQ(polishAnalytics->events[0].properties.value(QStringLiteral("disable_type")), QStringLiteral("pause_1h"));

    clock.setWallTime(kNow.addSecs(60));
    model->choosePause(Selection::fourHours);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(settings().polishPausedUntil->value(), kNow.addSecs(60 + 14400));
    EXPECT_EQ(lastChange(), (QStringList{"grammar_correction", "paused", "paused"}));
    EXPECT_EQ(polishAnalytics->events.size(), 1u) << "no second disabled event";

    const auto before = backend->events.size();
    model->choosePause(Selection::paused);
    EXPECT_EQ(backend->events.size(), before);
}

TEST_F(GrammarPolishPageViewModelTest, ResumingTellsTheTwoPausesApartByWhatIsLeft)
{
    struct Row
    {
        qint64 leftMs;
        const char* previous;
    };
    for (const Row& row : {Row{9000000, "pause_1h"}, Row{9000500, "pause_4h"}}) {
        fdn::testing::runTask(settings().polishPausedUntil->set(kNow.addMSecs(row.leftMs)));
        make();
        polishAnalytics->events.clear();
        model->choosePause(Selection::alwaysActive);
        fdn::testing::runUntilIdle();
        EXPECT_FALSE(model->isPaused());
        EXPECT_EQ(settings().polishPausedUntil->value(), GrammarPolishKit::GrammarPolishSnooze::notPausedDate());
        EXPECT_EQ(lastChange(), (QStringList{"grammar_correction", "paused", "resumed"}));
        ASSERT_EQ(polishAnalytics->events.size(), 1u);
        EXPECT_EQ(polishAnalytics->events[0],
                  GrammarPolishAnalyticsEvent::reEnabled(
                      GrammarPolishReEnableMethod::settingsResume,
                      fdn::fromRawValue<GrammarPolishDisableType>(QString::fromLatin1(row.previous)), std::nullopt));
    }
}

TEST_F(GrammarPolishPageViewModelTest, ResumingWhenNotPausedDoesNothing)
{
    make();
    model->resume();
    fdn::testing::runUntilIdle();
    EXPECT_TRUE(backend->events.empty());
    EXPECT_TRUE(polishAnalytics->events.empty());
}

TEST_F(GrammarPolishPageViewModelTest, AnotherWritersChangeIsShownWithoutWriteBack)
{
    make();
    QSignalSpy enabled(model.get(), &GrammarPolishPageViewModel::isEnabledChanged);
    fdn::testing::runTask(settings().polishEnabled->set(false));
    fdn::testing::runTask(settings().polishShowOnHover->set(false));
    fdn::testing::runTask(settings().polishPausedUntil->set(kNow.addSecs(100)));
    fdn::testing::runUntilIdle();
    EXPECT_FALSE(model->isEnabled());
    EXPECT_FALSE(model->isShowOnHoverEnabled());
    EXPECT_TRUE(model->isPaused());
    EXPECT_EQ(enabled.count(), 1);
    EXPECT_TRUE(backend->events.empty());
    EXPECT_TRUE(polishAnalytics->events.empty());

    // The controller ends the pause at expiry.
    fdn::testing::runTask(settings().polishPausedUntil->set(GrammarPolishKit::GrammarPolishSnooze::notPausedDate()));
    fdn::testing::runUntilIdle();
    EXPECT_FALSE(model->isPaused());
}

TEST_F(GrammarPolishPageViewModelTest, ShowOnHoverIsWrittenWithItsOwnSettingName)
{
    make();
    model->setShowOnHoverEnabled(false);
    fdn::testing::runUntilIdle();
    EXPECT_FALSE(settings().polishShowOnHover->value());
    EXPECT_EQ(lastChange(), (QStringList{"grammar_polish_show_on_hover", "true", "false"}));
    EXPECT_TRUE(polishAnalytics->events.empty());
    const auto before = backend->events.size();
    model->setShowOnHoverEnabled(false);
    EXPECT_EQ(backend->events.size(), before);
}

TEST_F(GrammarPolishPageViewModelTest, TheHoverRowFollowsTheRemoteFlag)
{
    gate->ambientRail = true;
    make();
    EXPECT_TRUE(model->isHoverAvailable());
    gate->ambientRail = false;
    gate->refresh();
    fdn::testing::runUntilIdle();
    EXPECT_FALSE(model->isHoverAvailable());
    EXPECT_TRUE(settings().polishShowOnHover->value()) << "the stored value stays";
}

TEST_F(GrammarPolishPageViewModelTest, HowItWorksRunsTheShellsAction)
{
    make();
    int shown = 0;
    model->presentHowItWorks = [&] { ++shown; };
    model->showHowItWorks();
    EXPECT_EQ(shown, 1);
}

} // namespace
} // namespace vorela
