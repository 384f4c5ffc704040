// The fallback of a write that did not land, over the clipboard manager on the in-memory
// clipboard, and the receipt's judgements of it.
#include "AccessibilityKit/ax_write_fallback.h"

#include "Foundation/shutdown.h"
#include "Foundation/testing/run.h"
#include "Platform/Clipboard/fake_clipboard.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using Effect = AXWriteFallbackEffect;
using Fallback = AXWriteFallback;
using Platform::Clipboard::ClipboardItem;
using Platform::Clipboard::FakeClipboard;

// Every outcome there is: verified by each tier kind, each failure, each unverified reason.
QList<AXWriteOutcome> everyOutcome()
{
    QList<AXWriteOutcome> outcomes{
        AXWriteOutcome::verified(AXWriteVerificationTier::notification()),
        AXWriteOutcome::verified(AXWriteVerificationTier::read(AXVerificationReadTier::containment)),
        AXWriteOutcome::verified(AXWriteVerificationTier::extendedRead(AXVerificationReadTier::textMarker))};
    for (const AXWriteFailureReason reason : AXAllCases<AXWriteFailureReason>::values)
        outcomes.append(AXWriteOutcome::failed(reason));
    for (const AXWriteUnverifiedReason reason : AXAllCases<AXWriteUnverifiedReason>::values)
        outcomes.append(AXWriteOutcome::unverified(reason));
    return outcomes;
}

QStringList typesOf(const ClipboardItem& item)
{
    QStringList types;
    for (const auto& target : item)
        types.append(QString::fromLatin1(target.target));
    return types;
}

TEST(AXWriteFallbackTest, effectFollowsTheOutcomeAndPrivacyWins)
{
    using Unverified = AXWriteUnverifiedReason;
    using Failure = AXWriteFailureReason;
    struct Case
    {
        AXWriteOutcome outcome;
        Fallback fallback;
        Effect effect;
    };
    const Case cases[] = {
        {AXWriteOutcome::verified(AXWriteVerificationTier::notification()), Fallback::copyToClipboard,
         Effect::notNeeded},
        {AXWriteOutcome::unverified(Unverified::verificationWindowElapsed), Fallback::copyToClipboard,
         Effect::notNeeded},
        {AXWriteOutcome::unverified(Unverified::targetElementDestroyed), Fallback::abortAndReport, Effect::notNeeded},
        {AXWriteOutcome::unverified(Unverified::clipboardOverwrittenBeforePaste), Fallback::copyToClipboard,
         Effect::textLeftOnClipboard},
        {AXWriteOutcome::unverified(Unverified::focusChangedDuringVerification), Fallback::abortAndReport,
         Effect::reportedWithoutRecovery},
        {AXWriteOutcome::failed(Failure::secureFieldRefused), Fallback::copyToClipboard, Effect::suppressedForPrivacy},
        {AXWriteOutcome::failed(Failure::secureFieldRefused), Fallback::abortAndReport, Effect::suppressedForPrivacy},
        {AXWriteOutcome::failed(Failure::pasteKeystrokeFailed), Fallback::abortAndReport,
         Effect::reportedWithoutRecovery},
        {AXWriteOutcome::failed(Failure::emptyText), Fallback::copyToClipboard, Effect::textLeftOnClipboard},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outcome.label().toStdString() + " " + rawValue(c.fallback).toStdString());
        EXPECT_EQ(AXWriteFallbackExecutor::effect(c.outcome, c.fallback), c.effect);
    }

    // Whatever the executor decides agrees with the outcome.
    for (const AXWriteOutcome& outcome : everyOutcome()) {
        for (const Fallback fallback : AXAllCases<Fallback>::values) {
            AXWriteReceipt receipt;
            receipt.outcome = outcome;
            receipt.fallback = fallback;
            receipt.fallbackEffect = AXWriteFallbackExecutor::effect(outcome, fallback);
            EXPECT_TRUE(receipt.isConsistent()) << outcome.label().toStdString();
        }
    }
}

TEST(AXWriteFallbackTest, receiptJudgesItsEffect)
{
    struct Case
    {
        AXWriteOutcome outcome;
        Effect effect;
        bool notice;
        bool suppressed;
        bool consistent;
    };
    const AXWriteOutcome landed = AXWriteOutcome::unverified(AXWriteUnverifiedReason::verificationUnavailable);
    const Case cases[] = {
        {AXWriteOutcome::failed(AXWriteFailureReason::pasteKeystrokeFailed), Effect::reportedWithoutRecovery, true,
         false, true},
        {AXWriteOutcome::failed(AXWriteFailureReason::noFocusedElement), Effect::textLeftOnClipboard, true, false,
         true},
        {AXWriteOutcome::failed(AXWriteFailureReason::secureFieldRefused), Effect::suppressedForPrivacy, false, true,
         true},
        {landed, Effect::notNeeded, false, false, true},
        {landed, Effect::textLeftOnClipboard, true, false, false},
        {AXWriteOutcome::failed(AXWriteFailureReason::emptyText), Effect::suppressedForPrivacy, false, true, false},
        {AXWriteOutcome::failed(AXWriteFailureReason::emptyText), Effect::notNeeded, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outcome.label().toStdString() + " " + rawValue(c.effect).toStdString());
        AXWriteReceipt receipt;
        receipt.outcome = c.outcome;
        receipt.fallbackEffect = c.effect;
        EXPECT_EQ(receipt.requiresUserNotice(), c.notice);
        EXPECT_EQ(receipt.wasSuppressedForPrivacy(), c.suppressed);
        EXPECT_EQ(receipt.isConsistent(), c.consistent);
    }
}

TEST(AXWriteFallbackTest, rawValuesAreTheCaseNames)
{
    QStringList fallbacks;
    for (const Fallback fallback : AXAllCases<Fallback>::values) {
        fallbacks.append(rawValue(fallback));
        EXPECT_EQ(writeFallbackFromRawValue(rawValue(fallback)), fallback);
    }
    EXPECT_EQ(fallbacks, (QStringList{QStringLiteral("copyToClipboard"), QStringLiteral("abortAndReport")}));
    QStringList effects;
    for (const Effect effect : AXAllCases<Effect>::values) {
        effects.append(rawValue(effect));
        EXPECT_EQ(writeFallbackEffectFromRawValue(rawValue(effect)), effect);
    }
    EXPECT_EQ(effects,
              (QStringList{QStringLiteral("notNeeded"), QStringLiteral("textLeftOnClipboard"),
                           QStringLiteral("reportedWithoutRecovery"), QStringLiteral("suppressedForPrivacy")}));
    EXPECT_EQ(writeFallbackFromRawValue(u"CopyToClipboard"), std::nullopt);
}

class AXWriteFallbackExecutorTest : public fdn::testing::FakeClockTest
{
protected:
    AXWriteFallbackEffect execute(const AXWriteOutcome& outcome, Fallback fallback,
                                  AXPasteboardSensitivity sensitivity = AXPasteboardSensitivity::normal)
    {
        return fdn::testing::runTask(executor.execute(outcome, fallback, text, sensitivity), clock);
    }

    const QString text = QStringLiteral("meet at noon");
    const ClipboardItem userItem{{"UTF8_STRING", "user's own", "UTF8_STRING", 8}};
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::shared_ptr<SystemPasteboard> pasteboard = std::make_shared<SystemPasteboard>(clipboard);
    fdn::ShutdownSequence shutdown;
    std::shared_ptr<AXClipboardManager> manager = AXClipboardManager::create(
        pasteboard, std::make_shared<SleepingRestoreScheduler>(), ClipboardSnapshot::defaultMaxBytesPerFlavor,
        QStringLiteral("com.vorela.ai-assistant"), std::make_shared<AXNoOpClipboardTelemetry>(), false, &shutdown);
    AXWriteFallbackExecutor executor{manager};
};

TEST_F(AXWriteFallbackExecutorTest, onlyANotLandedWriteWithCopyFallbackTouchesTheClipboard)
{
    clipboard->copyFromOtherOwner(userItem);
    EXPECT_EQ(execute(AXWriteOutcome::verified(AXWriteVerificationTier::notification()), Fallback::copyToClipboard),
              Effect::notNeeded);
    EXPECT_EQ(execute(AXWriteOutcome::unverified(AXWriteUnverifiedReason::verificationWindowElapsed),
                      Fallback::copyToClipboard),
              Effect::notNeeded);
    EXPECT_EQ(execute(AXWriteOutcome::failed(AXWriteFailureReason::secureFieldRefused), Fallback::copyToClipboard),
              Effect::suppressedForPrivacy);
    EXPECT_EQ(execute(AXWriteOutcome::failed(AXWriteFailureReason::pasteKeystrokeFailed), Fallback::abortAndReport),
              Effect::reportedWithoutRecovery);
    EXPECT_EQ(clipboard->writes(), 0);
    EXPECT_EQ(clipboard->item(), userItem);
    EXPECT_EQ(manager->lastOwnWriteChangeCount(), std::nullopt);

    EXPECT_EQ(execute(AXWriteOutcome::unverified(AXWriteUnverifiedReason::clipboardOverwrittenBeforePaste),
                      Fallback::copyToClipboard),
              Effect::textLeftOnClipboard);
    EXPECT_EQ(clipboard->writes(), 1);
    EXPECT_EQ(QString::fromUtf8(Platform::Clipboard::textOf(clipboard->item())), text);
    EXPECT_EQ(manager->lastOwnWriteChangeCount(), clipboard->changeCount());
    const QStringList types = typesOf(clipboard->item());
    EXPECT_TRUE(types.contains(PasteboardType::autoGenerated));
    EXPECT_TRUE(types.contains(PasteboardType::source));
    EXPECT_FALSE(types.contains(PasteboardType::transient));
    EXPECT_FALSE(types.contains(PasteboardType::concealed));
    // The fallback copy stays: nothing is scheduled to take it away.
    EXPECT_FALSE(manager->hasPendingRestore());
}

TEST_F(AXWriteFallbackExecutorTest, aConcealedFallbackCopyIsLeftOutOfTheManagersLaterSnapshot)
{
    EXPECT_EQ(execute(AXWriteOutcome::failed(AXWriteFailureReason::focusStolenBeforeWrite), Fallback::copyToClipboard,
                      AXPasteboardSensitivity::concealed),
              Effect::textLeftOnClipboard);
    EXPECT_TRUE(typesOf(clipboard->item()).contains(PasteboardType::concealed));
    EXPECT_EQ(QString::fromUtf8(Platform::Clipboard::textOf(clipboard->item())), text);

    const ClipboardSnapshot later = fdn::testing::runTask(manager->captureSnapshot(), clock);
    EXPECT_TRUE(later.isEmpty());
}

// A copy counts as left on the clipboard only where reading the clipboard back finds the text.
TEST_F(AXWriteFallbackExecutorTest, aCopyTheClipboardDidNotTakeIsNeverLeftOnIt)
{
    struct Case
    {
        const char* name;
        std::optional<ClipboardItem> before;
    };
    const Case cases[] = {{"an empty clipboard", std::nullopt}, {"the user's item", userItem}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clipboard = std::make_shared<FakeClipboard>();
        pasteboard = std::make_shared<SystemPasteboard>(clipboard);
        manager = AXClipboardManager::create(
            pasteboard, std::make_shared<SleepingRestoreScheduler>(), ClipboardSnapshot::defaultMaxBytesPerFlavor,
            QStringLiteral("com.vorela.ai-assistant"), std::make_shared<AXNoOpClipboardTelemetry>(), false, &shutdown);
        executor = AXWriteFallbackExecutor{manager};
        if (c.before)
            clipboard->copyFromOtherOwner(*c.before);
        clipboard->setRefusesWrites(true);
        EXPECT_EQ(execute(AXWriteOutcome::failed(AXWriteFailureReason::noFocusedElement), Fallback::copyToClipboard),
                  Effect::reportedWithoutRecovery);
        EXPECT_EQ(clipboard->writes(), 1);
        EXPECT_EQ(clipboard->item(), c.before.value_or(ClipboardItem{}));
    }
}

} // namespace
} // namespace AccessibilityKit
