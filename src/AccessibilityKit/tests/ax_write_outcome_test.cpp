#include "AccessibilityKit/ax_write_outcome.h"

#include <gtest/gtest.h>

#include <limits>

namespace AccessibilityKit {
namespace {

using Failure = AXWriteFailureReason;
using Unverified = AXWriteUnverifiedReason;
using Signal = AXWriteSuspicionSignal;
using Tier = AXWriteVerificationTier;
using Read = AXVerificationReadTier;

TEST(AXWriteOutcomeTest, failureReasonsMessagesAndLabels)
{
    struct Case
    {
        Failure reason;
        const char* raw;
        const char* message;
        const char* label;
    };
    const Case cases[] = {
        {Failure::emptyText, "emptyText", "nothing to insert", "Empty"},
        {Failure::accessibilityNotTrusted, "accessibilityNotTrusted", "accessibility permission is not granted",
         "Disabled"},
        {Failure::secureFieldRefused, "secureFieldRefused", "focused field is secure", "SecureInputBlocked"},
        {Failure::noFocusedElement, "noFocusedElement", "no focused element", "Blocked"},
        {Failure::noEditableField, "noEditableField", "focused element is not editable", "NoEditableField"},
        {Failure::targetElementInvalid, "targetElementInvalid", "focused element is no longer valid", "Blocked"},
        {Failure::clipboardWriteFailed, "clipboardWriteFailed", "clipboard write did not commit", "Blocked"},
        {Failure::focusStolenBeforeWrite, "focusStolenBeforeWrite", "frontmost app changed before paste",
         "FocusStolen"},
        {Failure::pasteKeystrokeFailed, "pasteKeystrokeFailed", "paste key event failed", "PasteFailed"},
        {Failure::targetBusy, "targetBusy", "target app did not answer accessibility reads", "Blocked"},
        {Failure::writeCancelled, "writeCancelled", "write was cancelled", "Blocked"},
        {Failure::selectionKept, "selectionKept", "a selection the text may not replace", "Blocked"},
    };
    ASSERT_EQ(std::size(cases), AXAllCases<Failure>::values.size());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(AXAllCases<Failure>::values[i], c.reason);
        EXPECT_EQ(rawValue(c.reason), QLatin1String(c.raw));
        EXPECT_EQ(fromRawValue<Failure>(QLatin1String(c.raw)), c.reason);
        EXPECT_EQ(failureMessage(c.reason), QLatin1String(c.message));
        const AXWriteOutcome outcome = AXWriteOutcome::failed(c.reason);
        EXPECT_EQ(outcome.label(), QLatin1String(c.label));
        EXPECT_EQ(outcome.reasonName(), QLatin1String(c.raw));
        EXPECT_EQ(isBlocked(c.reason), outcome.label() == QLatin1String("Blocked"));
        EXPECT_FALSE(outcome.countsAsSuccess());
        EXPECT_FALSE(outcome.isVerified());
        EXPECT_EQ(outcome.verificationTier(), std::nullopt);
        EXPECT_EQ(outcome.isSecureFieldRefusal(), c.reason == Failure::secureFieldRefused);
    }
    EXPECT_EQ(secureFieldRefusals(), QList<Failure>{Failure::secureFieldRefused});
    EXPECT_EQ(fromRawValue<Failure>(QStringLiteral("TargetBusy")), std::nullopt);
}

TEST(AXWriteOutcomeTest, unverifiedReasonsSplitIntoLikelyAndSuspicious)
{
    QStringList raw;
    for (const Unverified reason : AXAllCases<Unverified>::values) {
        raw.append(rawValue(reason));
        const AXWriteOutcome outcome = AXWriteOutcome::unverified(reason);
        const bool likely = int(reason) < 4;
        SCOPED_TRACE(rawValue(reason).toStdString());
        EXPECT_EQ(isLikelyLanded(reason), likely);
        EXPECT_EQ(outcome.countsAsSuccess(), likely);
        EXPECT_EQ(outcome.label(),
                  likely ? QStringLiteral("UnverifiedButLikely") : QStringLiteral("UnverifiedAndSuspicious"));
        EXPECT_EQ(outcome.reasonName(), rawValue(reason));
        EXPECT_EQ(fromRawValue<Unverified>(rawValue(reason)), reason);
    }
    EXPECT_EQ(
        raw,
        (QStringList{QStringLiteral("verificationWindowElapsed"), QStringLiteral("extendedVerificationWindowElapsed"),
                     QStringLiteral("verificationUnavailable"), QStringLiteral("targetElementDestroyed"),
                     QStringLiteral("focusChangedDuringVerification"), QStringLiteral("modifierKeysHeldDuringPaste"),
                     QStringLiteral("clipboardOverwrittenBeforePaste"), QStringLiteral("accessibilityPrivilegeLost"),
                     QStringLiteral("clipboardNotPopulated"), QStringLiteral("targetNotEditable")}));
}

TEST(AXWriteOutcomeTest, eachSignalStandsForTheReasonFourFurtherOn)
{
    QStringList raw;
    for (const Signal signal : AXAllCases<Signal>::values) {
        raw.append(rawValue(signal));
        EXPECT_EQ(int(unverifiedReason(signal)), int(signal) + 4);
        EXPECT_FALSE(isLikelyLanded(unverifiedReason(signal)));
    }
    EXPECT_EQ(raw,
              (QStringList{QStringLiteral("focusChanged"), QStringLiteral("modifierKeysHeld"),
                           QStringLiteral("clipboardOverwritten"), QStringLiteral("privilegeIssues"),
                           QStringLiteral("clipboardNotPopulated"), QStringLiteral("targetNotEditable")}));
}

TEST(AXWriteOutcomeTest, verifiedOutcomesAndTierLabels)
{
    const AXWriteOutcome marker = AXWriteOutcome::verified(Tier::read(Read::textMarker));
    const AXWriteOutcome extended = AXWriteOutcome::verified(Tier::extendedRead(Read::textMarker));
    EXPECT_FALSE(marker == extended);
    EXPECT_EQ(marker.verificationTier()->label(), QStringLiteral("textMarker"));
    EXPECT_EQ(extended.verificationTier()->label(), QStringLiteral("textMarker+extended"));
    EXPECT_EQ(Tier::notification().label(), QStringLiteral("notification"));
    EXPECT_EQ(Tier::read(Read::locationAnchoredValue).label(), QStringLiteral("locationAnchoredValue"));
    for (const AXWriteOutcome& outcome : {marker, extended, AXWriteOutcome::verified(Tier::notification())}) {
        EXPECT_EQ(outcome.label(), QStringLiteral("Verified"));
        EXPECT_EQ(outcome.reasonName(), std::nullopt);
        EXPECT_TRUE(outcome.countsAsSuccess());
        EXPECT_TRUE(outcome.isVerified());
        EXPECT_FALSE(outcome.isSecureFieldRefusal());
    }
    EXPECT_FALSE(AXWriteOutcome::failed(Failure::targetBusy) == AXWriteOutcome::failed(Failure::writeCancelled));
}

AXWriteEnvironment environment(std::optional<QString> hash, qint64 changeCount, qint64 length = 5)
{
    AXWriteEnvironment env;
    env.focusedElementHash = std::move(hash);
    env.clipboardChangeCount = changeCount;
    env.clipboardLength = length;
    return env;
}

TEST(AXWriteSuspicionComposerTest, eachTestRaisesItsSignal)
{
    const QString a = QStringLiteral("a");
    const QString b = QStringLiteral("b");
    AXWriteEnvironment held = environment(a, 11);
    held.modifierKeysDown = {AXWriteModifierKey::shift};
    AXWriteEnvironment untrusted = environment(a, 11);
    untrusted.accessibilityIsFunctioning = false;
    struct Case
    {
        const char* name;
        AXWriteEnvironment before;
        AXWriteEnvironment after;
        bool editable;
        bool armed;
        QList<Signal> expected;
    };
    const Case cases[] = {
        {"quiet", environment(a, 10), environment(a, 11), true, true, {}},
        {"focus changed", environment(a, 10), environment(b, 11), true, true, {Signal::focusChanged}},
        {"hash appears", environment(std::nullopt, 10), environment(b, 11), true, true, {}},
        {"hash goes", environment(a, 10), environment(std::nullopt, 11), true, true, {}},
        {"modifier held", environment(a, 10), held, true, true, {Signal::modifierKeysHeld}},
        {"count unchanged", environment(a, 10), environment(a, 10), true, true, {}},
        {"count fell", environment(a, 10), environment(a, 3), true, true, {}},
        {"count rose by two", environment(a, 10), environment(a, 12), true, true, {Signal::clipboardOverwritten}},
        {"count difference overflows",
         environment(a, std::numeric_limits<qint64>::min()),
         environment(a, std::numeric_limits<qint64>::max()),
         true,
         true,
         {Signal::clipboardOverwritten}},
        {"difference below range",
         environment(a, std::numeric_limits<qint64>::max()),
         environment(a, std::numeric_limits<qint64>::min()),
         true,
         true,
         {Signal::clipboardOverwritten}},
        {"privilege lost", environment(a, 10), untrusted, true, true, {Signal::privilegeIssues}},
        {"clipboard empty", environment(a, 10, 0), environment(a, 11, 0), true, true, {Signal::clipboardNotPopulated}},
        {"not editable", environment(a, 10), environment(a, 11), false, true, {Signal::targetNotEditable}},
        {"not editable, not armed", environment(a, 10), environment(a, 11), false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AXWriteSuspicionComposer::signals(c.before, c.after, c.editable, c.armed), c.expected);
    }
}

TEST(AXWriteSuspicionComposerTest, everySuspicionAtOnceInDeclarationOrder)
{
    AXWriteEnvironment after = environment(QStringLiteral("b"), 20, 0);
    after.modifierKeysDown = {AXWriteModifierKey::control};
    after.accessibilityIsFunctioning = false;
    const QList<Signal> all(AXAllCases<Signal>::values.begin(), AXAllCases<Signal>::values.end());
    EXPECT_EQ(AXWriteSuspicionComposer::signals(environment(QStringLiteral("a"), 10), after, false, true), all);
}

} // namespace
} // namespace AccessibilityKit
