#include "AccessibilityKit/ax_write_verifier.h"

#include "AccessibilityKit/ax_failure.h"
#include "AccessibilityKit/ax_observation_center.h"
#include "AccessibilityKit/ax_write_target_reader.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <deque>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
using Tier = AXVerificationReadTier;
using Signal = AXWriteSuspicionSignal;
using Unverified = AXWriteUnverifiedReason;
using Failure = AXWriteFailureReason;
using Kind = AXFailure::Kind;

const AXElementRef field{{QStringLiteral(":1.10"), QStringLiteral("/field")}, 100, 1};
const QString pastedText = QStringLiteral("hello");

// Arms a ticket per wait; the test decides what the wait ends with.
class FakeWriteObserving final : public AXWriteObserving
{
public:
    std::shared_ptr<AXWaitTicket> expectNotification(const AXElementRef& element, const QSet<AXNotificationKind>& kinds,
                                                     fdn::Duration timeout) override
    {
        armedElement = element;
        armedKinds = kinds;
        armedWindow = timeout;
        ticket = AXWaitTicket::create();
        if (answer)
            ticket->resolve(*answer);
        return ticket;
    }
    AXOwnWriteToken beginOwnWrite(const AXElementRef&, std::optional<fdn::Duration>) override { return {}; }
    void endOwnWrite(const AXOwnWriteToken&) override {}

    // What the wait ends with, at once: an event, or nothing (the window elapsed).
    std::optional<std::optional<AXObservedEvent>> answer = std::optional<AXObservedEvent>();
    std::shared_ptr<AXWaitTicket> ticket;
    std::optional<AXElementRef> armedElement;
    QSet<AXNotificationKind> armedKinds;
    fdn::Duration armedWindow{};
};

// Answers the scripted reads in turn (the last one again once they run out) and notes when
// each came.
class ScriptedReader final : public AXWriteTargetReading
{
public:
    explicit ScriptedReader(fdn::Clock& clock) : m_clock(clock) {}

    using AXWriteTargetReading::snapshot;
    QCoro::Task<AXResult<AXWriteTargetSnapshot>> snapshot(AXElementRef element, QList<AXVerificationReadTier> tiers,
                                                          AXWriteReadTiming timing) override
    {
        EXPECT_EQ(element, field);
        EXPECT_EQ(timing, AXWriteReadTiming::verificationWindow);
        lastTiers = tiers;
        readTimes.append(m_clock.continuousNow());
        AXResult<AXWriteTargetSnapshot> answer = reads.empty() ? lastAnswer : reads.front();
        if (!reads.empty()) {
            lastAnswer = reads.front();
            reads.pop_front();
        }
        co_return answer;
    }

    std::deque<AXResult<AXWriteTargetSnapshot>> reads;
    AXResult<AXWriteTargetSnapshot> lastAnswer = AXWriteTargetSnapshot{};
    QList<fdn::ContinuousInstant> readTimes;
    QList<AXVerificationReadTier> lastTiers;

private:
    fdn::Clock& m_clock;
};

class ScriptedProbe final : public AXWriteEnvironmentProbing
{
public:
    AXWriteEnvironment probe(const std::optional<QString>& focusedElementHash) override
    {
        hashes.append(focusedElementHash);
        AXWriteEnvironment environment = after;
        environment.clipboardChangeCount += qint64(hashes.size()) - 1; // tells the probes apart
        return environment;
    }

    AXWriteEnvironment after;
    QList<std::optional<QString>> hashes;
};

AXWriteTargetSnapshot valueSnapshot(const QString& value)
{
    AXWriteTargetSnapshot snapshot;
    snapshot.value = value;
    snapshot.selectionRange = AXRange{value.size(), 0};
    return snapshot;
}

const AXWriteTargetSnapshot unchanged = valueSnapshot(QStringLiteral("ab "));
const AXWriteTargetSnapshot written = valueSnapshot(QStringLiteral("ab hello"));

AXObservedEvent eventOf(AXNotificationKind kind)
{
    AXObservedEvent event;
    event.kind = kind;
    event.pid = field.pid;
    return event;
}

AXVerificationPolicy policyOf(bool eventDriven, fdn::Duration window, QList<Tier> tiers,
                              std::optional<fdn::Duration> extended = std::nullopt)
{
    AXVerificationPolicy policy;
    policy.isEventDriven = eventDriven;
    policy.window = window;
    policy.readTiers = std::move(tiers);
    policy.extendedReverifyWindow = extended;
    return policy;
}

AXWriteEnvironment environmentBefore()
{
    AXWriteEnvironment environment;
    environment.clipboardLength = pastedText.size();
    environment.clipboardChangeCount = 7;
    environment.focusedElementHash = QStringLiteral("f1");
    return environment;
}

class AXWriteVerifierTest : public fdn::testing::FakeClockTest
{
protected:
    AXWriteVerificationRequest request(AXVerificationPolicy policy) const
    {
        AXWriteVerificationRequest request;
        request.element = field;
        request.policy = std::move(policy);
        request.text = pastedText;
        request.before = unchanged;
        request.isEditableFocus = true;
        request.environmentBefore = environmentBefore();
        request.focusedElementHash = QStringLiteral("f1");
        return request;
    }

    AXWriteVerificationResult verify(AXWriteVerificationRequest request, bool pasteSucceeds = true,
                                     std::stop_token cancellation = {})
    {
        AXPasteAction paste = [this, pasteSucceeds]() -> QCoro::Task<bool> {
            ++pastes;
            co_return pasteSucceeds;
        };
        return fdn::testing::runTask(verifier.verify(std::move(request), std::move(paste), cancellation), clock);
    }

    FakeWriteObserving observation;
    ScriptedReader reader{clock};
    ScriptedProbe probe;
    AXWriteVerifier verifier{observation, reader, probe, AXWriteVerifierConfiguration::defaultConfiguration(), &clock};
    int pastes = 0;

    void SetUp() override { probe.after = environmentBefore(); }
};

TEST(AXWriteVerifierReadFailureTest, readFailuresMapToOutcomes)
{
    const std::pair<AXFailure, AXWriteOutcome> cases[] = {
        {Kind::notTrusted, AXWriteOutcome::failed(Failure::accessibilityNotTrusted)},
        {Kind::apiDisabled, AXWriteOutcome::failed(Failure::accessibilityNotTrusted)},
        {Kind::cannotComplete, AXWriteOutcome::failed(Failure::targetBusy)},
        {Kind::timedOut, AXWriteOutcome::failed(Failure::targetBusy)},
        {Kind::invalidElement, AXWriteOutcome::unverified(Unverified::targetElementDestroyed)},
        {Kind::staleReference, AXWriteOutcome::unverified(Unverified::targetElementDestroyed)},
        {Kind::attributeUnsupported, AXWriteOutcome::unverified(Unverified::verificationWindowElapsed)},
        {Kind::noValue, AXWriteOutcome::unverified(Unverified::verificationWindowElapsed)},
        {Kind::illegalArgument, AXWriteOutcome::unverified(Unverified::verificationWindowElapsed)},
        {Kind::notImplemented, AXWriteOutcome::unverified(Unverified::verificationWindowElapsed)},
        {Kind::cancelled, AXWriteOutcome::unverified(Unverified::verificationWindowElapsed)},
        {AXFailure::unexpected(-25299), AXWriteOutcome::unverified(Unverified::verificationWindowElapsed)},
    };
    for (const auto& [failure, outcome] : cases) {
        SCOPED_TRACE(int(failure.kind()));
        EXPECT_EQ(AXWriteVerifier::readFailureOutcome(failure), outcome);
    }
}

TEST(AXWriteVerifierEvidenceTest, evidenceTakesTheSelectionBeforeOnlyWhenItSpansText)
{
    AXWriteVerificationRequest request;
    request.policy.readTiers = {Tier::locationAnchoredValue, Tier::containment};
    request.text = pastedText;
    request.trustsComputedOffsets = true;
    AXWriteTargetSnapshot after = written;
    after.markerText = QStringLiteral("hello");

    AXWriteTierEvidence none = AXWriteVerifier::evidence(after, request);
    EXPECT_EQ(none.tiers, request.policy.readTiers);
    EXPECT_EQ(none.currentValue, after.value);
    EXPECT_EQ(none.selectionRange, after.selectionRange);
    EXPECT_EQ(none.markerText, after.markerText);
    EXPECT_EQ(none.expectedLocation, std::nullopt);
    EXPECT_EQ(none.valueBefore, std::nullopt);
    EXPECT_EQ(none.originalSelectedText, QString());
    EXPECT_EQ(none.insertedText, pastedText);
    EXPECT_TRUE(none.trustsComputedOffsets);

    AXWriteTargetSnapshot caret = valueSnapshot(QStringLiteral("ab "));
    caret.selectionRange = AXRange{1, 0};
    caret.selectedText = QStringLiteral("b");
    request.before = caret;
    const AXWriteTierEvidence atCaret = AXWriteVerifier::evidence(after, request);
    EXPECT_EQ(atCaret.expectedLocation, 1);
    EXPECT_EQ(atCaret.valueBefore, QStringLiteral("ab "));
    EXPECT_EQ(atCaret.originalSelectedText, QString());

    request.before->selectionRange = AXRange{1, 1};
    EXPECT_EQ(AXWriteVerifier::evidence(after, request).originalSelectedText, QStringLiteral("b"));
    request.before->selectionRange.reset();
    const AXWriteTierEvidence noRange = AXWriteVerifier::evidence(after, request);
    EXPECT_EQ(noRange.expectedLocation, std::nullopt);
    EXPECT_EQ(noRange.originalSelectedText, QString());
}

TEST_F(AXWriteVerifierTest, decidesFromTheNotificationTheFirstReadAndTheEnvironment)
{
    AXWriteEnvironment modifiersHeld = environmentBefore();
    modifiersHeld.modifierKeysDown = {AXWriteModifierKey::shift};
    AXWriteEnvironment clipboardMovedOn = environmentBefore();
    clipboardMovedOn.clipboardChangeCount += 2;
    using Event = std::optional<AXObservedEvent>;
    struct Case
    {
        const char* name;
        AXVerificationPolicy policy;
        Event event;
        std::optional<AXResult<AXWriteTargetSnapshot>> read;
        AXWriteEnvironment after;
        AXWriteOutcome outcome;
        QList<Signal> signals;
    };
    const Case cases[] = {
        {"zero window arms nothing and no tiers leave it unavailable",
         policyOf(true, 0ms, {}),
         {},
         {},
         environmentBefore(),
         AXWriteOutcome::unverified(Unverified::verificationUnavailable),
         {}},
        {"nothing to go on but modifier keys held",
         policyOf(true, 0ms, {}),
         {},
         {},
         modifiersHeld,
         AXWriteOutcome::unverified(Unverified::modifierKeysHeldDuringPaste),
         {Signal::modifierKeysHeld}},
        {"an armed window that ends quietly",
         policyOf(true, 150ms, {}),
         {},
         {},
         environmentBefore(),
         AXWriteOutcome::unverified(Unverified::verificationWindowElapsed),
         {}},
        {"a value change verifies whatever the clipboard did",
         policyOf(true, 150ms, {Tier::containment}),
         eventOf(AXNotificationKind::valueChanged),
         {},
         clipboardMovedOn,
         AXWriteOutcome::verified(AXWriteVerificationTier::notification()),
         {}},
        {"a selection change verifies",
         policyOf(true, 150ms, {}),
         eventOf(AXNotificationKind::selectedTextChanged),
         {},
         environmentBefore(),
         AXWriteOutcome::verified(AXWriteVerificationTier::notification()),
         {}},
        {"the element destroyed",
         policyOf(true, 150ms, {Tier::containment}),
         eventOf(AXNotificationKind::uiElementDestroyed),
         {},
         environmentBefore(),
         AXWriteOutcome::unverified(Unverified::targetElementDestroyed),
         {}},
        {"the element destroyed with modifier keys held",
         policyOf(true, 150ms, {Tier::containment}),
         eventOf(AXNotificationKind::uiElementDestroyed),
         {},
         modifiersHeld,
         AXWriteOutcome::unverified(Unverified::modifierKeysHeldDuringPaste),
         {Signal::modifierKeysHeld}},
        {"the first read confirms by containment",
         policyOf(false, 150ms, {Tier::containment}),
         {},
         written,
         modifiersHeld,
         AXWriteOutcome::verified(AXWriteVerificationTier::read(Tier::containment)),
         {}},
        {"a busy target",
         policyOf(true, 150ms, {Tier::containment}),
         {},
         AXFailure(Kind::timedOut),
         modifiersHeld,
         AXWriteOutcome::failed(Failure::targetBusy),
         {}},
        {"a stale element",
         policyOf(true, 150ms, {Tier::containment}),
         {},
         AXFailure(Kind::staleReference),
         environmentBefore(),
         AXWriteOutcome::unverified(Unverified::targetElementDestroyed),
         {}},
        {"a read that shows nothing",
         policyOf(false, 150ms, {Tier::containment}),
         {},
         unchanged,
         environmentBefore(),
         AXWriteOutcome::unverified(Unverified::verificationWindowElapsed),
         {}},
        {"a read that shows nothing, clipboard taken over",
         policyOf(false, 150ms, {Tier::containment}),
         {},
         unchanged,
         clipboardMovedOn,
         AXWriteOutcome::unverified(Unverified::clipboardOverwrittenBeforePaste),
         {Signal::clipboardOverwritten}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        observation = FakeWriteObserving();
        observation.answer = c.event;
        reader.reads.clear();
        reader.readTimes.clear();
        if (c.read)
            reader.reads.push_back(*c.read);
        probe.after = c.after;
        probe.hashes.clear();

        const AXWriteVerificationResult result = verify(request(c.policy));

        EXPECT_EQ(result.outcome, c.outcome) << result.outcome.label().toStdString();
        EXPECT_EQ(result.signals, c.signals);
        EXPECT_EQ(result.environmentAfter, c.after);
        EXPECT_EQ(probe.hashes, QList<std::optional<QString>>{QStringLiteral("f1")});
        EXPECT_EQ(reader.readTimes.size(), c.read ? 1 : 0);
        const bool armed = c.policy.isEventDriven && c.policy.window > 0ms;
        EXPECT_EQ(observation.ticket != nullptr, armed);
        if (armed) {
            EXPECT_EQ(observation.armedElement, field);
            EXPECT_EQ(observation.armedKinds, AXWriteVerifier::writeWaitKinds());
            EXPECT_EQ(observation.armedWindow, c.policy.window);
        }
    }
}

TEST_F(AXWriteVerifierTest, aPasteThatWasNotPostedEndsTheWaitAndFails)
{
    observation.answer.reset(); // the wait would still be open
    AXWriteEnvironment modifiersHeld = environmentBefore();
    modifiersHeld.modifierKeysDown = {AXWriteModifierKey::control};
    probe.after = modifiersHeld;

    const AXWriteVerificationResult result = verify(request(policyOf(true, 150ms, {Tier::containment})), false);

    EXPECT_EQ(result.outcome, AXWriteOutcome::failed(Failure::pasteKeystrokeFailed));
    EXPECT_TRUE(result.signals.isEmpty());
    EXPECT_EQ(result.environmentAfter, modifiersHeld);
    ASSERT_TRUE(observation.ticket);
    EXPECT_TRUE(observation.ticket->hasResolved());
    EXPECT_TRUE(reader.readTimes.isEmpty());
}

TEST_F(AXWriteVerifierTest, extendedReverificationPollsUntilALaterReadConfirms)
{
    reader.reads = {unchanged, unchanged, unchanged, written};
    const fdn::ContinuousInstant start = clock.continuousNow();

    const AXWriteVerificationResult result = verify(request(policyOf(false, 0ms, {Tier::containment}, 300ms)));

    EXPECT_EQ(result.outcome, AXWriteOutcome::verified(AXWriteVerificationTier::extendedRead(Tier::containment)));
    EXPECT_TRUE(result.signals.isEmpty());
    EXPECT_EQ(reader.readTimes, (QList<fdn::ContinuousInstant>{start, start + 80ms, start + 160ms, start + 240ms}));
    EXPECT_EQ(reader.lastTiers, QList<Tier>{Tier::containment});
}

TEST_F(AXWriteVerifierTest, extendedReverificationStopsAtItsDeadline)
{
    reader.reads = {unchanged};
    const fdn::ContinuousInstant start = clock.continuousNow();

    const AXWriteVerificationResult result = verify(request(policyOf(false, 0ms, {Tier::containment}, 300ms)));

    EXPECT_EQ(result.outcome, AXWriteOutcome::unverified(Unverified::extendedVerificationWindowElapsed));
    EXPECT_TRUE(result.signals.isEmpty());
    // The last pause is cut short so that no read comes after the deadline.
    EXPECT_EQ(reader.readTimes,
              (QList<fdn::ContinuousInstant>{start, start + 80ms, start + 160ms, start + 240ms, start + 300ms}));
    // The environment was probed once, right after the wait, not at the end of the polling.
    EXPECT_EQ(probe.hashes.size(), 1);
    EXPECT_EQ(result.environmentAfter.clipboardChangeCount, environmentBefore().clipboardChangeCount);
}

TEST_F(AXWriteVerifierTest, extendedReadFailureEndsThePolling)
{
    reader.reads = {unchanged, unchanged, AXFailure(Kind::notTrusted)};

    const AXWriteVerificationResult result = verify(request(policyOf(false, 0ms, {Tier::containment}, 300ms)));

    EXPECT_EQ(result.outcome, AXWriteOutcome::failed(Failure::accessibilityNotTrusted));
    EXPECT_TRUE(result.signals.isEmpty());
    EXPECT_EQ(reader.readTimes.size(), 3);
}

TEST_F(AXWriteVerifierTest, cancellationEndsThePollingAfterOneMoreRead)
{
    reader.reads = {unchanged};
    std::stop_source stop;
    AXPasteAction paste = []() -> QCoro::Task<bool> { co_return true; };
    const fdn::ContinuousInstant start = clock.continuousNow();
    bool done = false;
    AXWriteVerificationResult result;
    AXWriteVerificationRequest polled = request(policyOf(false, 0ms, {Tier::containment}, 300ms));
    auto run = [&]() -> QCoro::Task<void> {
        result = co_await verifier.verify(std::move(polled), std::move(paste), stop.get_token());
        done = true;
    };
    QCoro::Task<void> task = run();
    fdn::testing::runUntilIdle(clock);
    clock.advance(80ms); // the second read
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(reader.readTimes.size(), 2);
    stop.request_stop(); // ends the pending sleep at once
    fdn::testing::runUntilIdle(clock);

    ASSERT_TRUE(done);
    EXPECT_EQ(result.outcome, AXWriteOutcome::unverified(Unverified::extendedVerificationWindowElapsed));
    EXPECT_EQ(reader.readTimes, (QList<fdn::ContinuousInstant>{start, start + 80ms, start + 80ms}));
}

} // namespace
} // namespace AccessibilityKit
