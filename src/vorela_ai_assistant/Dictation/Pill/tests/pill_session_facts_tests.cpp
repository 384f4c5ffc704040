// What the pill keeps of each state event: the copy offer's text and the session a report or a
// retry is for.

#include "Dictation/Pill/pill_session_facts.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using DictationFlow::DictationError;
using DictationFlow::DictationIdleContext;
using DictationFlow::DictationState;

DictationStateEvent event(const DictationState& state, std::optional<QUuid> session, std::optional<QString> text)
{
    DictationStateEvent e{state, {}};
    e.snapshot.sessionId = session;
    e.snapshot.lastTranscription = text;
    return e;
}

struct FactsCase
{
    const char* name;
    DictationState state;
    bool copyKept;
    bool copyOffered;
    bool report;
    bool retry;
};

TEST(PillSessionFacts, EachStateKeepsWhatItsButtonsNeedAndDropsTheRest)
{
    const QUuid id = QUuid::createUuid();
    const auto error = [](DictationError e) { return DictationState::idle(DictationIdleContext::error(e)); };
    const std::vector<FactsCase> cases = {
        {"clean idle", DictationState::idle(), false, false, false, false},
        {"no speech", DictationState::idle(DictationIdleContext::noSpeech()), false, false, false, false},
        {"copy offer", DictationState::idle(DictationIdleContext::copyOffer()), true, true, false, false},
        {"left on the clipboard", DictationState::idle(DictationIdleContext::clipboardFallback()), true, true, false,
         false},
        {"recording", DictationState::recording(), true, false, false, false},
        {"start failed", error(DictationError::startFailed), true, false, true, false},
        {"transcription failed", error(DictationError::transcriptionFailed), true, false, true, true},
        {"another error", error(DictationError::noMicrophoneAvailable), true, false, false, false},
    };
    const fdn::Logger logger(QStringLiteral("DictationPillService"));
    for (const auto& c : cases) {
        PillSessionFacts facts(logger);
        facts.note(event(DictationState::idle(DictationIdleContext::copyOffer()), std::nullopt, QStringLiteral("old")),
                   std::nullopt);
        facts.note(event(c.state, id, QStringLiteral("new")), id);
        EXPECT_EQ(facts.currentSessionId(), id) << c.name;
        EXPECT_EQ(facts.pendingCopyText().has_value(), c.copyKept) << c.name;
        if (c.copyKept) {
            EXPECT_EQ(*facts.pendingCopyText(), c.copyOffered ? QStringLiteral("new") : QStringLiteral("old"))
                << c.name;
        }
        EXPECT_EQ(facts.reportProblemSessionId().has_value(), c.report) << c.name;
        EXPECT_EQ(facts.retrySessionId().has_value(), c.retry) << c.name;
    }
}

TEST(PillSessionFacts, TheOfferedTextIsTakenOnceUnlessItIsBlank)
{
    const fdn::Logger logger(QStringLiteral("DictationPillService"));
    PillSessionFacts facts(logger);
    const auto offer = DictationState::idle(DictationIdleContext::copyOffer());
    facts.note(event(offer, std::nullopt, QStringLiteral("  hello \n")), std::nullopt);
    EXPECT_EQ(facts.takeCopyText(), QStringLiteral("  hello \n")) << "the text as it was, blanks and all";
    EXPECT_FALSE(facts.takeCopyText());
    facts.note(event(offer, std::nullopt, QStringLiteral(" \t ")), std::nullopt);
    EXPECT_FALSE(facts.takeCopyText());
    EXPECT_EQ(facts.pendingCopyText(), QStringLiteral(" \t "));
}

} // namespace
} // namespace vorela
