// The insertion report's texts: outcome names, the paste attempt read back from the writer's
// analytics entry, and the one-line summary of failure logs.
#include "Dictation/Contracts/Results/insertion_report.h"
#include "Dictation/Contracts/Results/testing/test_capture_targets.h"

#include "Foundation/json.h"

#include <QSet>

#include <gtest/gtest.h>

namespace vorela {
namespace {

using PasteAttempt = InsertionReport::PasteAttempt;
using Outcome = PasteAttempt::Outcome;
using namespace std::chrono_literals;

TEST(InsertionOutcomeTest, RawValuesAreExactAndDisplayNamesCapitalised)
{
    EXPECT_EQ(insertionOutcomeFromRawValue(QStringLiteral("focusStolen")), InsertionOutcome::focusStolen);
    EXPECT_EQ(insertionOutcomeFromRawValue(QStringLiteral("FocusStolen")), std::nullopt);
    EXPECT_EQ(insertionOutcomeFromRawValue(QString()), std::nullopt);
    EXPECT_EQ(displayName(InsertionOutcome::unverifiedButLikely), QStringLiteral("UnverifiedButLikely"));
    EXPECT_EQ(displayName(InsertionOutcome::secureInputBlocked), QStringLiteral("SecureInputBlocked"));
}

TEST(InsertionOutcomeTest, TravelsAsItsRawValueAndHashesByIt)
{
    const fdn::JsonEncoder encoder;
    const fdn::JsonDecoder decoder;
    EXPECT_EQ(encoder.toValue(InsertionOutcome::secureInputBlocked), QJsonValue(QStringLiteral("secureInputBlocked")));
    EXPECT_EQ(decoder.fromValue<InsertionOutcome>(QJsonValue(QStringLiteral("focusStolen"))),
              InsertionOutcome::focusStolen);
    try {
        decoder.fromValue<InsertionOutcome>(QJsonValue(QStringLiteral("Verified")));
        ADD_FAILURE() << "an unknown raw value decoded";
    } catch (const fdn::DecodingError& error) {
        EXPECT_EQ(error.kind(), fdn::DecodingError::Kind::dataCorrupted);
    }

    const auto cases = fdn::allCases<InsertionOutcome>();
    ASSERT_EQ(cases.size(), 10U);
    EXPECT_EQ(cases.front(), InsertionOutcome::verified);
    EXPECT_EQ(cases.back(), InsertionOutcome::focusStolen);
    QSet<InsertionOutcome> set;
    for (const InsertionOutcome outcome : cases) {
        EXPECT_EQ(qHash(outcome, 7), qHash(fdn::rawValue(outcome), 7)) << fdn::rawValue(outcome).toStdString();
        set.insert(outcome);
    }
    EXPECT_EQ(set.size(), 10);
}

TEST(InsertionReportTest, PasteOutcomeTextsParseBack)
{
    struct Case
    {
        QString text;
        Outcome expected;
    };
    const Case cases[] = {
        {QStringLiteral("success"), Outcome::success()},
        {QStringLiteral("success "), Outcome::notApplicable()},
        {QStringLiteral("failure()"), Outcome::failure(QString())},
        {QStringLiteral("failure(target busy)"), Outcome::failure(QStringLiteral("target busy"))},
        {QStringLiteral("failure(suspicious(modifiers,focus))"),
         Outcome::failure(QStringLiteral("suspicious(modifiers,focus)"))},
        {QStringLiteral("failure("), Outcome::notApplicable()},
        {QString(), Outcome::notApplicable()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Outcome::parse(c.text), c.expected) << c.text.toStdString();
        if (c.expected.kind() != Outcome::Kind::notApplicable) {
            EXPECT_EQ(c.expected.description(), c.text);
        }
    }
    EXPECT_EQ(Outcome::notApplicable().description(), QStringLiteral("notApplicable"));
}

TEST(InsertionReportTest, ThePasteAttemptComesFromTheWritersEntry)
{
    const auto attempt = [](const QString& value) {
        return PasteAttempt::fromAnalyticsMetadata({{QStringLiteral("pasteAttempt"), value}}, 7ms);
    };
    EXPECT_EQ(attempt(QStringLiteral("KeyboardPaste:failure(no focus)")),
              (PasteAttempt{QStringLiteral("KeyboardPaste"), Outcome::failure(QStringLiteral("no focus")), 7ms}));
    EXPECT_EQ(attempt(QStringLiteral("KeyboardPaste:")),
              (PasteAttempt{QStringLiteral("KeyboardPaste"), Outcome::notApplicable(), 7ms}));
    EXPECT_EQ(attempt(QStringLiteral("EditableText:success")),
              (PasteAttempt{QStringLiteral("EditableText"), Outcome::success(), 7ms}));
    EXPECT_EQ(attempt(QStringLiteral("EditableTextual:success")), std::nullopt);
    EXPECT_EQ(attempt(QStringLiteral("MenuPaste:success")), std::nullopt);
    EXPECT_EQ(PasteAttempt::fromAnalyticsMetadata({}, 7ms), std::nullopt);
}

TEST(InsertionReportTest, TheSummaryNamesOutcomePasteTargetAndWholeMilliseconds)
{
    InsertionReport bare;
    bare.outcome = InsertionOutcome::noEditableField;
    EXPECT_EQ(bare.pasteAttemptSummary(), QStringLiteral("NoEditableField \u2192 none | target=unknown | 0ms"));

    InsertionReport pasted;
    pasted.outcome = InsertionOutcome::pasteFailed;
    pasted.targetBundleId = QStringLiteral("org.gnome.gedit");
    pasted.pasteAttempt = PasteAttempt{QStringLiteral("KeyboardPaste"), Outcome::failure(QStringLiteral("x")), 2ms};
    pasted.duration = 999900us;
    EXPECT_EQ(pasted.pasteAttemptSummary(),
              QStringLiteral("PasteFailed \u2192 KeyboardPaste(failure(x)) | target=org.gnome.gedit | 999ms"));
    EXPECT_EQ(wholeMilliseconds(-1500us), -1) << "truncated toward zero";
}

// Without the adapter's checks a receipt tells only whether the write failed: even a verified
// write counts as unverified but likely, and a failure as blocked with the writer's message.
TEST(InsertionReportTest, AReceiptAloneGivesAFailureAsBlockedAndAWriteAsUnverifiedButLikely)
{
    AccessibilityKit::AXWriteReceipt failed;
    const InsertionReport refused = InsertionReport::ofReceipt(failed);
    EXPECT_FALSE(refused.success);
    EXPECT_FALSE(refused.analyticsSuccess);
    EXPECT_EQ(refused.outcome, InsertionOutcome::blocked);
    ASSERT_TRUE(refused.abortReason.has_value());
    EXPECT_EQ(refused.abortReason, failed.failureMessage());

    AccessibilityKit::AXWriteReceipt written;
    written.outcome = AccessibilityKit::AXWriteOutcome::verified(AccessibilityKit::AXWriteVerificationTier::read(
        AccessibilityKit::AXVerificationReadTier::locationAnchoredValue));
    const InsertionReport landed = InsertionReport::ofReceipt(written);
    EXPECT_TRUE(landed.success);
    EXPECT_TRUE(landed.analyticsSuccess);
    EXPECT_FALSE(landed.verified);
    EXPECT_EQ(landed.outcome, InsertionOutcome::unverifiedButLikely);
    EXPECT_EQ(landed.abortReason, std::nullopt);
    EXPECT_EQ(landed.analyticsMetadata, written.analyticsProperties());
}

TEST(TestCaptureTargetsTest, TargetsAreDistinctAndCarryTheirBundle)
{
    TestCaptureTargets targets;
    const auto first = targets.make(QStringLiteral("org.gnome.gedit"));
    const auto second = targets.make(QStringLiteral("org.gnome.gedit"));
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_FALSE(first->elementRef() == second->elementRef());
    EXPECT_EQ(first->bundleIdentifier(), QStringLiteral("org.gnome.gedit"));
}

} // namespace
} // namespace vorela
