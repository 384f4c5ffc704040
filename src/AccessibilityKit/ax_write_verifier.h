// Turns a paste into a write outcome: waits for the target's notifications, reads the field
// back and judges it by the family's tiers, optionally keeps polling a while longer, and only
// when nothing confirmed the write asks the environment what may have gone wrong. Main thread.
#pragma once

#include "AccessibilityKit/ax_app_family.h"
#include "AccessibilityKit/ax_notification.h"
#include "AccessibilityKit/ax_write_environment.h"
#include "AccessibilityKit/ax_write_outcome.h"
#include "AccessibilityKit/ax_write_target.h"
#include "AccessibilityKit/ax_write_tier_evaluator.h"
#include "Foundation/clock.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <stop_token>

namespace AccessibilityKit {

class AXFailure;
class AXWriteObserving;
class AXWriteTargetReading;

struct AXWriteVerifierConfiguration
{
    // The longest pause between two reads of the extended re-verification.
    fdn::Duration extendedPollInterval = std::chrono::milliseconds(80);

    static const AXWriteVerifierConfiguration& defaultConfiguration();
    bool operator==(const AXWriteVerifierConfiguration&) const = default;
};

struct AXWriteVerificationRequest
{
    AXElementRef element;
    // The verifier does not look at requiresEditableFocus.
    AXVerificationPolicy policy;
    QString text;
    std::optional<AXWriteTargetSnapshot> before;
    bool isEditableFocus = false;
    AXWriteEnvironment environmentBefore;
    std::optional<QString> focusedElementHash;
    bool trustsComputedOffsets = false;
};

struct AXWriteVerificationResult
{
    AXWriteOutcome outcome = AXWriteOutcome::unverified(AXWriteUnverifiedReason::verificationUnavailable);
    // Empty whenever the suspicion composer did not run.
    QList<AXWriteSuspicionSignal> signals;
    AXWriteEnvironment environmentAfter;

    bool operator==(const AXWriteVerificationResult&) const = default;
};

// Sends the paste keystrokes; true when they were posted.
using AXPasteAction = std::function<QCoro::Task<bool>()>;

class AXWriteVerifier
{
public:
    // The collaborators are the writer's and outlive the verifier; the clock is the default one
    // when null.
    AXWriteVerifier(AXWriteObserving& observation, AXWriteTargetReading& reader, AXWriteEnvironmentProbing& environment,
                    AXWriteVerifierConfiguration configuration = AXWriteVerifierConfiguration::defaultConfiguration(),
                    fdn::Clock* clock = nullptr);

    // Never throws. Cancelling through `cancellation` ends the extended polling at its next
    // check, after at most one more read.
    QCoro::Task<AXWriteVerificationResult> verify(AXWriteVerificationRequest request, AXPasteAction paste,
                                                  std::stop_token cancellation = {});

    const AXWriteVerifierConfiguration& configuration() const { return m_configuration; }

    // The notification kinds that end a write's wait.
    static const QSet<AXNotificationKind>& writeWaitKinds();
    // What a failed read-back makes of the write.
    static AXWriteOutcome readFailureOutcome(const AXFailure& failure);
    // The tier evaluator's evidence from one read after the paste.
    static AXWriteTierEvidence evidence(const AXWriteTargetSnapshot& snapshot,
                                        const AXWriteVerificationRequest& request);

private:
    AXWriteObserving* m_observation;
    AXWriteTargetReading* m_reader;
    AXWriteEnvironmentProbing* m_environment;
    AXWriteVerifierConfiguration m_configuration;
    fdn::Clock* m_clock;
};

} // namespace AccessibilityKit
