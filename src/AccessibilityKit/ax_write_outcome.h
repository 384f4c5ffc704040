// How every write into another application ends: verified (by what evidence), failed (why) or
// unverified (why), with the suspicion signals read off the environment before and after the
// paste, and the names and labels that logs and analytics record. Plain values, any thread.
#pragma once

#include "AccessibilityKit/ax_app_family.h"
#include "AccessibilityKit/ax_write_environment.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace AccessibilityKit {

enum class AXWriteSuspicionSignal {
    focusChanged,
    modifierKeysHeld,
    clipboardOverwritten,
    privilegeIssues,
    clipboardNotPopulated,
    targetNotEditable,
};
enum class AXWriteFailureReason {
    emptyText,
    accessibilityNotTrusted,
    secureFieldRefused,
    noFocusedElement,
    noEditableField,
    targetElementInvalid,
    clipboardWriteFailed,
    focusStolenBeforeWrite,
    pasteKeystrokeFailed,
    targetBusy,
    writeCancelled,
    // The text was to go in at the caret only, and the field held a selection (or its selection
    // could not be read).
    selectionKept,
};
// The first four: nothing confirmed the write, nothing suggested it failed. The rest each
// stand for one suspicion signal, in the signals' order.
enum class AXWriteUnverifiedReason {
    verificationWindowElapsed,
    extendedVerificationWindowElapsed,
    verificationUnavailable,
    targetElementDestroyed,
    focusChangedDuringVerification,
    modifierKeysHeldDuringPaste,
    clipboardOverwrittenBeforePaste,
    accessibilityPrivilegeLost,
    clipboardNotPopulated,
    targetNotEditable,
};

template<>
struct AXAllCases<AXWriteSuspicionSignal>
{
    static constexpr std::array values{
        AXWriteSuspicionSignal::focusChanged,          AXWriteSuspicionSignal::modifierKeysHeld,
        AXWriteSuspicionSignal::clipboardOverwritten,  AXWriteSuspicionSignal::privilegeIssues,
        AXWriteSuspicionSignal::clipboardNotPopulated, AXWriteSuspicionSignal::targetNotEditable};
};
template<>
struct AXAllCases<AXWriteFailureReason>
{
    static constexpr std::array values{AXWriteFailureReason::emptyText,
                                       AXWriteFailureReason::accessibilityNotTrusted,
                                       AXWriteFailureReason::secureFieldRefused,
                                       AXWriteFailureReason::noFocusedElement,
                                       AXWriteFailureReason::noEditableField,
                                       AXWriteFailureReason::targetElementInvalid,
                                       AXWriteFailureReason::clipboardWriteFailed,
                                       AXWriteFailureReason::focusStolenBeforeWrite,
                                       AXWriteFailureReason::pasteKeystrokeFailed,
                                       AXWriteFailureReason::targetBusy,
                                       AXWriteFailureReason::writeCancelled,
                                       AXWriteFailureReason::selectionKept};
};
template<>
struct AXAllCases<AXWriteUnverifiedReason>
{
    static constexpr std::array values{AXWriteUnverifiedReason::verificationWindowElapsed,
                                       AXWriteUnverifiedReason::extendedVerificationWindowElapsed,
                                       AXWriteUnverifiedReason::verificationUnavailable,
                                       AXWriteUnverifiedReason::targetElementDestroyed,
                                       AXWriteUnverifiedReason::focusChangedDuringVerification,
                                       AXWriteUnverifiedReason::modifierKeysHeldDuringPaste,
                                       AXWriteUnverifiedReason::clipboardOverwrittenBeforePaste,
                                       AXWriteUnverifiedReason::accessibilityPrivilegeLost,
                                       AXWriteUnverifiedReason::clipboardNotPopulated,
                                       AXWriteUnverifiedReason::targetNotEditable};
};

QString rawValue(AXWriteSuspicionSignal signal);
QString rawValue(AXWriteFailureReason reason);
QString rawValue(AXWriteUnverifiedReason reason);

// What the user is told when a write failed for `reason`.
QString failureMessage(AXWriteFailureReason reason);
// "Empty", "Disabled", "SecureInputBlocked", "Blocked", "NoEditableField", "FocusStolen" or
// "PasteFailed".
QString failureLabel(AXWriteFailureReason reason);
bool isBlocked(AXWriteFailureReason reason);
bool isSecureFieldRefusal(AXWriteFailureReason reason);
// Every reason that refuses a secure field.
QList<AXWriteFailureReason> secureFieldRefusals();

bool isLikelyLanded(AXWriteUnverifiedReason reason);
// "UnverifiedButLikely" or "UnverifiedAndSuspicious".
QString unverifiedLabel(AXWriteUnverifiedReason reason);

AXWriteUnverifiedReason unverifiedReason(AXWriteSuspicionSignal signal);

// The evidence that confirmed a write.
struct AXWriteVerificationTier
{
    enum class Kind { read, extendedRead, notification };
    Kind kind = Kind::notification;
    std::optional<AXVerificationReadTier> readTier; // read and extendedRead only

    static AXWriteVerificationTier read(AXVerificationReadTier tier) { return {Kind::read, tier}; }
    static AXWriteVerificationTier extendedRead(AXVerificationReadTier tier) { return {Kind::extendedRead, tier}; }
    static AXWriteVerificationTier notification() { return {Kind::notification, std::nullopt}; }

    // The read tier's name ("+extended" after it for the extended window), or "notification".
    QString label() const;
    bool operator==(const AXWriteVerificationTier&) const = default;
};

class AXWriteOutcome
{
public:
    enum class Kind { verified, failed, unverified };

    static AXWriteOutcome verified(AXWriteVerificationTier tier)
    {
        return AXWriteOutcome(Kind::verified, tier, {}, {});
    }
    static AXWriteOutcome failed(AXWriteFailureReason reason) { return AXWriteOutcome(Kind::failed, {}, reason, {}); }
    static AXWriteOutcome unverified(AXWriteUnverifiedReason reason)
    {
        return AXWriteOutcome(Kind::unverified, {}, {}, reason);
    }

    Kind kind() const { return m_kind; }
    std::optional<AXWriteVerificationTier> tier() const { return m_tier; }
    std::optional<AXWriteVerificationTier> verificationTier() const { return m_tier; }
    std::optional<AXWriteFailureReason> failureReason() const { return m_failure; }
    std::optional<AXWriteUnverifiedReason> unverifiedReason() const { return m_unverified; }

    bool isVerified() const { return m_kind == Kind::verified; }
    // Verified, or unverified for a reason that still means the text most likely arrived.
    bool countsAsSuccess() const;
    bool countsAsLanded() const { return countsAsSuccess(); }
    bool isSecureFieldRefusal() const { return m_failure == AXWriteFailureReason::secureFieldRefused; }
    // "Verified", or the reason's label.
    QString label() const;
    // The reason's raw value; nothing for a verified outcome.
    std::optional<QString> reasonName() const;

    bool operator==(const AXWriteOutcome&) const = default;

private:
    AXWriteOutcome(Kind kind, std::optional<AXWriteVerificationTier> tier, std::optional<AXWriteFailureReason> failure,
                   std::optional<AXWriteUnverifiedReason> unverified)
        : m_kind(kind)
        , m_tier(tier)
        , m_failure(failure)
        , m_unverified(unverified)
    {
    }

    Kind m_kind;
    std::optional<AXWriteVerificationTier> m_tier;
    std::optional<AXWriteFailureReason> m_failure;
    std::optional<AXWriteUnverifiedReason> m_unverified;
};

namespace AXWriteSuspicionComposer {
// The suspicions the environments before and after a paste raise, at most one of each, in the
// signals' declaration order. `observationArmed`: the verifier watched for notifications.
QList<AXWriteSuspicionSignal> signals(const AXWriteEnvironment& before, const AXWriteEnvironment& after,
                                      bool isEditableFocus, bool observationArmed);
} // namespace AXWriteSuspicionComposer

} // namespace AccessibilityKit
