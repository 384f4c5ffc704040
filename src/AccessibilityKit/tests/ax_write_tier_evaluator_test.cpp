#include "AccessibilityKit/ax_write_tier_evaluator.h"

#include <gtest/gtest.h>

#include <limits>

namespace AccessibilityKit {
namespace {

using Tier = AXVerificationReadTier;
using Outcome = AXWriteTierOutcome;
using Verdict = AXWriteApplyVerdict;
namespace Evaluator = AXWriteTierEvaluator;

// A paste of " brave" into "Hello world" at 5, read back as "Hello brave world".
AXWriteTierEvidence pasted()
{
    AXWriteTierEvidence evidence;
    evidence.currentValue = QStringLiteral("Hello brave world");
    evidence.valueBefore = QStringLiteral("Hello world");
    evidence.expectedLocation = 6;
    evidence.insertedText = QStringLiteral("brave ");
    evidence.trustsComputedOffsets = true;
    return evidence;
}

template<typename F>
AXWriteTierEvidence with(F change)
{
    AXWriteTierEvidence evidence = pasted();
    change(evidence);
    return evidence;
}

TEST(AXWriteTierEvaluatorTest, evaluatesTheTiersInOrder)
{
    const QString longText = QString(QStringLiteral("0123456789")).repeated(15);
    struct Case
    {
        const char* name;
        AXWriteTierEvidence evidence;
        Outcome expected;
    };
    const Case cases[] = {
        {"no tiers", pasted(), Outcome::noDecision()},
        {"location confirms", with([](auto& e) { e.tiers = {Tier::locationAnchoredValue}; }),
         Outcome::confirmed(Tier::locationAnchoredValue)},
        {"location needs trusted offsets", with([](auto& e) {
             e.tiers = {Tier::locationAnchoredValue};
             e.trustsComputedOffsets = false;
         }),
         Outcome::noDecision()},
        {"replaced text still there refutes", with([](auto& e) {
             e.tiers = {Tier::locationAnchoredValue};
             e.currentValue = QStringLiteral("Hello world");
             e.originalSelectedText = QStringLiteral("world");
             e.insertedText = QStringLiteral("there");
         }),
         Outcome::noDecision(Tier::locationAnchoredValue)},
        {"refuted, then containment cannot confirm an unchanged value", with([](auto& e) {
             e.tiers = {Tier::locationAnchoredValue, Tier::containment};
             e.currentValue = QStringLiteral("Hello world");
             e.originalSelectedText = QStringLiteral("world");
             e.insertedText = QStringLiteral("there");
         }),
         Outcome::noDecision(Tier::locationAnchoredValue)},
        {"found but the value did not change passes on", with([](auto& e) {
             e.tiers = {Tier::locationAnchoredValue, Tier::textMarker};
             e.valueBefore = e.currentValue;
             e.markerText = QStringLiteral("brave ");
         }),
         Outcome::confirmed(Tier::textMarker)},
        {"found nearby within the window", with([](auto& e) {
             e.tiers = {Tier::locationAnchoredValue};
             e.expectedLocation = 2;
         }),
         Outcome::confirmed(Tier::locationAnchoredValue)},
        {"curly apostrophe still confirms", with([](auto& e) {
             e.tiers = {Tier::locationAnchoredValue};
             e.currentValue = QStringLiteral("Hello don’t world");
             e.insertedText = QStringLiteral("don't ");
         }),
         Outcome::confirmed(Tier::locationAnchoredValue)},
        {"caret at the expected end", with([](auto& e) {
             e.tiers = {Tier::selectedTextAdjacency};
             e.currentValue.reset();
             e.selectionRange = AXRange{12, 0};
         }),
         Outcome::confirmed(Tier::selectedTextAdjacency)},
        {"caret near the end, text in the value", with([](auto& e) {
             e.tiers = {Tier::selectedTextAdjacency};
             e.selectionRange = AXRange{17, 0};
         }),
         Outcome::confirmed(Tier::selectedTextAdjacency)},
        {"caret too far away", with([](auto& e) {
             e.tiers = {Tier::selectedTextAdjacency};
             e.selectionRange = AXRange{312, 0};
         }),
         Outcome::noDecision()},
        {"caret did not move", with([](auto& e) {
             e.tiers = {Tier::selectedTextAdjacency};
             e.selectionRange = AXRange{6, 0};
         }),
         Outcome::noDecision()},
        {"a selection is no caret", with([](auto& e) {
             e.tiers = {Tier::selectedTextAdjacency};
             e.selectionRange = AXRange{12, 1};
         }),
         Outcome::noDecision()},
        {"expected end overflows", with([](auto& e) {
             e.tiers = {Tier::selectedTextAdjacency};
             e.expectedLocation = std::numeric_limits<qint64>::max() - 2;
             e.selectionRange = AXRange{0, 0};
         }),
         Outcome::noDecision()},
        {"marker text, folded", with([](auto& e) {
             e.tiers = {Tier::textMarker};
             e.markerText = QStringLiteral("a “brave” one");
             e.insertedText = QStringLiteral("\"brave\"");
         }),
         Outcome::confirmed(Tier::textMarker)},
        {"marker wins over containment", with([](auto& e) {
             e.tiers = {Tier::textMarker, Tier::containment};
             e.markerText = QStringLiteral("brave ");
         }),
         Outcome::confirmed(Tier::textMarker)},
        {"containment", with([](auto& e) { e.tiers = {Tier::containment}; }), Outcome::confirmed(Tier::containment)},
        {"long text with a changed tail", with([&longText](auto& e) {
             e.tiers = {Tier::containment};
             e.valueBefore = QString();
             e.insertedText = longText;
             e.currentValue = longText.left(90) + QStringLiteral("changed");
         }),
         Outcome::confirmed(Tier::containment)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Evaluator::evaluate(c.evidence), c.expected);
    }
}

TEST(AXWriteTierEvaluatorTest, containmentAsksThePasteToExplainTheText)
{
    const QString x = QStringLiteral("x");
    struct Case
    {
        const char* name;
        QString current;
        std::optional<QString> before;
        QString needle;
        QString replaced;
        bool expected;
    };
    const Case cases[] = {
        {"absent", QStringLiteral("abc"), QStringLiteral("ab"), x, QString(), false},
        {"value unchanged", QStringLiteral("axb"), QStringLiteral("axb"), x, QString(), false},
        {"new in the value", QStringLiteral("axb"), QStringLiteral("ab"), x, QString(), true},
        {"no value before", QStringLiteral("x"), std::nullopt, x, QString(), true},
        {"grew by the expected amount", QStringLiteral("x x"), QStringLiteral("x "), x, QString(), true},
        {"once before, twice after, other growth", QStringLiteral("x..x"), QStringLiteral("x"), x, QString(), true},
        {"once before and after", QStringLiteral("x..."), QStringLiteral("x"), x, QString(), false},
        {"a replaced selection shrank it by the expected amount", QStringLiteral("x"), QStringLiteral("y x"), x,
         QStringLiteral("y x"), true},
        {"replaced, but the length does not add up", QStringLiteral("x"), QStringLiteral("y x"), x, QStringLiteral("y"),
         false},
        {"folded dash", QStringLiteral("a–b"), QStringLiteral(""), QStringLiteral("a-b"), QString(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Evaluator::containmentConfirms(c.current, c.before, c.needle, c.replaced), c.expected);
    }
}

TEST(AXWriteTierEvaluatorTest, longTextPrefixStopsBeforeACharacterItWouldSplit)
{
    // 79 units, then an emoji over units 79 and 80: the prefix is the first 79 units.
    const QString head = QString(79, u'a');
    const QString inserted = head + QStringLiteral("😀") + QString(30, u'b');
    EXPECT_TRUE(Evaluator::containmentConfirmsWithPrefix(head + QStringLiteral("!"), QString(), inserted, QString()));
    // Short texts get no prefix fallback.
    EXPECT_FALSE(Evaluator::containmentConfirmsWithPrefix(QString(60, u'a'), QString(), QString(90, u'a'), QString()));
}

TEST(AXWriteTierEvaluatorTest, locationVerdicts)
{
    const QString value = QStringLiteral("Hello world");
    EXPECT_EQ(Evaluator::locationVerdict(value, 6, QString(), QStringLiteral("world")), Verdict::applied);
    EXPECT_EQ(Evaluator::locationVerdict(value, 6, QStringLiteral("world"), QStringLiteral("there")),
              Verdict::notApplied);
    EXPECT_EQ(Evaluator::locationVerdict(value, 6, QStringLiteral("world"), QString()), Verdict::notApplied);
    EXPECT_EQ(Evaluator::locationVerdict(value, 6, QString(), QString()), Verdict::indeterminate);
    EXPECT_EQ(Evaluator::locationVerdict(value, 0, QString(), QStringLiteral("world")), Verdict::applied);
    EXPECT_EQ(Evaluator::locationVerdict(value, -1, QString(), QStringLiteral("planet")), Verdict::indeterminate);
    EXPECT_EQ(Evaluator::locationVerdict(QStringLiteral("it’s"), 0, QString(), QStringLiteral("it's")),
              Verdict::indeterminate);
    EXPECT_EQ(Evaluator::normalizedLocationVerdict(QStringLiteral("it’s"), 0, QString(), QStringLiteral("it's")),
              Verdict::applied);
}

TEST(AXWriteTierEvaluatorTest, foldingAndCounting)
{
    EXPECT_EQ(Evaluator::normalized(QStringLiteral("‘a’ “b” c–d—e\u00A0f")), QStringLiteral("'a' \"b\" c-d-e f"));
    EXPECT_EQ(Evaluator::occurrenceCount(QStringLiteral("aa"), QStringLiteral("aaaaa")), 2);
    EXPECT_EQ(Evaluator::occurrenceCount(QString(), QStringLiteral("aaaaa")), 0);
    EXPECT_EQ(Evaluator::occurrenceCount(QStringLiteral("b"), QStringLiteral("aaaaa")), 0);
}

} // namespace
} // namespace AccessibilityKit
