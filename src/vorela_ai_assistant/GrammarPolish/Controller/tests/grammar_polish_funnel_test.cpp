// The funnel on its own, on a fake clock: when a shown suggestion counts, the session it opens,
// and the ledger that counts a paragraph's rail once and gives it back its session.
#include "GrammarPolish/Controller/grammar_polish_funnel.h"

#include "Foundation/fake_clock.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela::grammarpolish {
namespace {

using namespace std::chrono_literals;
using Trigger = GrammarPolishKit::GrammarPolishTrigger;

const QString kShown = QStringLiteral("Grammar Polish Suggestion Shown");
const QString kRailShown = QStringLiteral("Grammar Polish Rail Shown");

class Analytics final : public GrammarPolishKit::GrammarPolishAnalyticsTracking
{
public:
    void track(const GrammarPolishKit::GrammarPolishAnalyticsEvent& event) override { names << event.name; }
    void setUserProperty(const QString&, bool) override {}
    QStringList names;
};

class Observability final : public GrammarPolishObservability
{
public:
    std::optional<QUuid> activeSessionId() const override { return active; }
    void setActiveSessionId(std::optional<QUuid> id) override { active = id; }
    void record(const QString&, TelemetrySeverity, const TelemetryAttributes&, std::optional<QUuid>) override {}
    void log(const QString& message, TelemetrySeverity, const TelemetryAttributes&, std::optional<QUuid>) override
    {
        logs << message;
    }
    std::optional<QUuid> active;
    QStringList logs;
};

GrammarPolishTarget paragraph(const QString& text, int ordinal)
{
    GrammarPolishTarget target;
    target.element.pid = 4242;
    target.text = text;
    target.fullText = text;
    target.valueRange = GrammarPolishKit::GrammarPolishUTF16Range{0, text.size()};
    grammar_polish::GrammarPolishAmbientTargetContext context;
    context.editorIdentity = {4242, 7};
    target.ambientContext = context;
    target.ambientParagraphIdentity = grammar_polish::GrammarPolishAmbientParagraphIdentity{
        grammar_polish::GrammarPolishParagraphDescriptor{text, ordinal}, ordinal, std::nullopt};
    return target;
}

GrammarPolishTarget selection(const QString& text)
{
    GrammarPolishTarget target;
    target.element.pid = 4242;
    target.text = text;
    target.fullText = text;
    target.selectedRange = GrammarPolishKit::GrammarPolishUTF16Range{0, text.size()};
    return target;
}

class GrammarPolishFunnelTest : public ::testing::Test
{
protected:
    // The funnel goes before its clock: a settle or a dwell it queued last (started, or cancelled
    // before it began) runs out on this test's clock and finds the funnel gone. Left queued, it
    // would start in the next test, on this clock after its end.
    void TearDown() override
    {
        held.reset();
        advance(std::chrono::hours(1));
    }

    void advance(std::chrono::milliseconds d)
    {
        fdn::testing::runUntilIdle();
        clock.advance(d);
        fdn::testing::runUntilIdle();
    }

    fdn::FakeClock clock;
    std::shared_ptr<Analytics> analytics = std::make_shared<Analytics>();
    std::shared_ptr<Observability> observability = std::make_shared<Observability>();
    bool pressed = false;
    std::optional<GrammarPolishTarget> rail;
    bool shownBefore = false;
    std::optional<GrammarPolishFunnel> held{
        std::in_place,
        GrammarPolishFunnel::Services{observability, analytics,
                                      [] {
        return GrammarPolishRailAnalyticsSample{true, 10000};
                                      },
                                      [this] { return shownBefore; }, [this] { shownBefore = true; }, &clock},
        GrammarPolishFunnel::Hooks{[] { return QStringLiteral("gtk"); }, [this] { return pressed; },
                                   [this] { return rail; }}};
    GrammarPolishFunnel& funnel = *held;
};

TEST_F(GrammarPolishFunnelTest, aSelectionCountsOnceItStoodStillWithTheButtonUpAndOpensASession)
{
    const QUuid before = funnel.sessionId();
    pressed = true;
    funnel.notePendingShownImpression(selection(QStringLiteral("Some words")), Trigger::selection);
    advance(1s);
    EXPECT_TRUE(analytics->names.isEmpty()) << "the drag is still going on";
    pressed = false;
    funnel.rearmShownImpressionSettle();
    advance(399ms);
    EXPECT_TRUE(analytics->names.isEmpty());
    advance(1ms);
    EXPECT_EQ(analytics->names, QStringList{kShown});
    EXPECT_NE(funnel.sessionId(), before);
    EXPECT_EQ(observability->active, funnel.sessionId());
    EXPECT_TRUE(shownBefore);
    EXPECT_EQ(funnel.analyticsSessionId(selection(QStringLiteral("Some words")), Trigger::selection),
              funnel.sessionId());

    // The same selection again is no new impression; clearing it ends the session.
    funnel.notePendingShownImpression(selection(QStringLiteral("Some words")), Trigger::selection);
    advance(1s);
    EXPECT_EQ(analytics->names.size(), 1);
    funnel.clearShownSelection();
    EXPECT_FALSE(observability->active);
    EXPECT_FALSE(funnel.analyticsSessionId(selection(QStringLiteral("Some words")), Trigger::selection));
}

TEST_F(GrammarPolishFunnelTest, aParagraphsRailCountsOnceAndItsSessionComesBackWhenHoveredAgain)
{
    const GrammarPolishTarget first = paragraph(QStringLiteral("The first paragraph."), 0);
    rail = first;
    funnel.drawRailSample();
    funnel.startRailShownDwell(first);
    advance(250ms);
    funnel.recordRailImpression(first);
    EXPECT_EQ(analytics->names.count(kRailShown), 1) << "the dwell counted it; the record again does not";

    funnel.notePendingShownImpression(first, Trigger::ambientRail);
    funnel.settlePendingShownImpression();
    const QUuid session = funnel.sessionId();
    EXPECT_EQ(funnel.analyticsSessionId(first, Trigger::ambientRail), session);

    // Another paragraph takes a session of its own; the first hovered again continues its own.
    funnel.notePendingShownImpression(paragraph(QStringLiteral("The second one."), 1), Trigger::ambientRail);
    funnel.settlePendingShownImpression();
    EXPECT_NE(funnel.sessionId(), session);
    funnel.notePendingShownImpression(first, Trigger::ambientRail);
    funnel.settlePendingShownImpression();
    EXPECT_EQ(funnel.sessionId(), session);
    EXPECT_EQ(analytics->names.count(kShown), 2);
    EXPECT_EQ(observability->logs.count(QStringLiteral("grammar_polish.funnel_context_activated")), 3);

    funnel.resetRailAnalytics();
    EXPECT_FALSE(funnel.analyticsSessionId(first, Trigger::ambientRail));
}

TEST_F(GrammarPolishFunnelTest, aRailGoneOrChangedBeforeItsDwellEndsIsNotCounted)
{
    const GrammarPolishTarget first = paragraph(QStringLiteral("The first paragraph."), 0);
    funnel.startRailShownDwell(first);
    rail.reset();
    advance(250ms);
    rail = paragraph(QStringLiteral("The second one."), 1);
    funnel.startRailShownDwell(first);
    advance(250ms);
    EXPECT_EQ(analytics->names.count(kRailShown), 0);
}

} // namespace
} // namespace vorela::grammarpolish
