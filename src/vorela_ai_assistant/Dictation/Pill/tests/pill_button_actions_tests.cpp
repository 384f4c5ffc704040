// What the pill's buttons ask of the orchestrator and the desktop, over doubles and no main window.

#include "Dictation/Pill/pill_button_actions.h"
#include "Dictation/Pill/testing/pill_service_doubles.h"

#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using DictationFlow::DictationError;
using DictationFlow::DictationIdleContext;
using DictationFlow::DictationState;

bool loggedSince(qsizetype start, const QString& line)
{
    const QStringList lines = fdn::testing::processLogLines()->lines().mid(start);
    return std::any_of(lines.cbegin(), lines.cend(), [&](const QString& l) { return l.endsWith(line); });
}

class PillButtonActionsTest : public ::testing::Test
{
protected:
    // Nothing here sleeps on it: runs only drain posted work.
    fdn::FakeClock clock;
    fdn::Logger logger{QStringLiteral("DictationPillService")};
    std::shared_ptr<testing::FakePillDictation> dictation = std::make_shared<testing::FakePillDictation>();
    std::shared_ptr<testing::RecordingPillActions> system = std::make_shared<testing::RecordingPillActions>();
    std::shared_ptr<testing::FakeTrust> trust = std::make_shared<testing::FakeTrust>();
    bool onboarding = false;
    PillSessionFacts session{logger};
    PillButtonActions buttons{{dictation, system, trust, {}, [this] { return onboarding; }}, session, logger};
    qsizetype logStart = fdn::testing::processLogLines()->lines().size();
};

TEST_F(PillButtonActionsTest, EachButtonReachesItsOneRecipient)
{
    struct Case
    {
        const char* name;
        void (PillButtonActions::*press)();
        std::function<int()> count;
    };
    const std::vector<Case> cases = {
        {"stop", &PillButtonActions::stop, [this] { return dictation->stops; }},
        {"undo", &PillButtonActions::undo, [this] { return dictation->undos; }},
        {"cancel", &PillButtonActions::cancel, [this] { return dictation->cancels; }},
        {"sound settings", &PillButtonActions::openSoundSettings, [this] { return system->soundSettings; }},
        {"speech settings", &PillButtonActions::openSpeechRecognitionSettings,
         [this] { return system->speechSettings; }},
        {"report", &PillButtonActions::reportProblem, [this] { return int(system->reports.size()); }},
        {"mic", &PillButtonActions::mic, [this] { return int(dictation->starts.size()); }},
    };
    for (const Case& c : cases) {
        (buttons.*c.press)();
        fdn::testing::runUntilIdle(clock);
        EXPECT_EQ(c.count(), 1) << c.name;
    }
}

TEST_F(PillButtonActionsTest, AStartNeedsAccessibilityUnlessOnboardingHostsThePill)
{
    trust->granted = false;
    buttons.tryAgain();
    EXPECT_TRUE(dictation->starts.empty());
    EXPECT_EQ(trust->rechecks, 1);
    EXPECT_TRUE(loggedSince(
        logStart,
        QStringLiteral(
            "Pill try again click blocked - accessibility permission missing; routing to permission modal")));
    onboarding = true;
    buttons.mic();
    EXPECT_EQ(dictation->starts, std::vector<DictationActivationMode>{DictationActivationMode::handsFree});
    buttons.openModelsPage();
    EXPECT_TRUE(loggedSince(
        logStart, QStringLiteral("Ignoring dictation settings request while onboarding hosts the dictation pill")));
}

TEST_F(PillButtonActionsTest, RetryAndReportUseTheFailedSessionAndCopyTheOfferedText)
{
    buttons.retryTranscription();
    EXPECT_TRUE(loggedSince(logStart, QStringLiteral("Retry tapped but no session ID available")));
    const QUuid id = QUuid::createUuid();
    DictationStateEvent failed{DictationState::idle(DictationIdleContext::error(DictationError::transcriptionFailed)),
                               {}};
    failed.snapshot.sessionId = id;
    session.note(failed, id);
    buttons.retryTranscription();
    buttons.reportProblem();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(dictation->retries, std::vector<QUuid>{id});
    EXPECT_EQ(system->reports, std::vector<std::optional<QUuid>>{id});

    DictationStateEvent offer{DictationState::idle(DictationIdleContext::copyOffer()), {}};
    offer.snapshot.lastTranscription = QStringLiteral("words");
    session.note(offer, std::nullopt);
    buttons.copyText();
    buttons.copyText();
    EXPECT_EQ(system->copied, QStringList{QStringLiteral("words")});
    EXPECT_FALSE(buttons.mainShellCoordinator()) << "no shell: the pages are not shown";
    buttons.openHomePage();
}

} // namespace
} // namespace vorela
