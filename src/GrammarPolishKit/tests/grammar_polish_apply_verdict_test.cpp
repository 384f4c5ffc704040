// Write-back verdicts, the paste decision and the replacement tests. A verdict of applied needs
// proof, a paste is never written twice on doubt, and hostile ranges prove nothing.
#include "GrammarPolishKit/grammar_polish_apply_verdict.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace GrammarPolishKit;
using Verdict = GrammarPolishApplyVerdict;
using Decision = GrammarPolishPasteVerificationDecision;
using Dispatch = GrammarPolishPasteDispatchDisposition;

constexpr qsizetype huge = std::numeric_limits<qsizetype>::max();
constexpr qsizetype lowest = std::numeric_limits<qsizetype>::min();
const QString acute = QString::fromUtf8("e\xCC\x81");
const QString precomposed = QString::fromUtf8("\xC3\xA9");
const QString thumbs = QString::fromUtf8("\xF0\x9F\x91\x8D");
const QString rlm = QString::fromUtf8("\xE2\x80\x8F");
const QString shalom = QString::fromUtf8("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D");
const QString object = QString(QChar(0xFFFC));
const QString loneHigh = QString(QChar(0xD83D));

// A long line in which "teh" stood at 300 and the application moved "the" to `at`.
QString movedTo(qsizetype at)
{
    QString value(700, u'a');
    value.replace(at, 3, "the");
    return value;
}
const QString paddedBefore = QString(300, u'a') + "teh" + QString(397, u'a');
// The same with "cafx" replaced by "café", written decomposed at `at`.
QString decomposedAt(qsizetype at)
{
    QString value(700, u'a');
    value.replace(at, 5, "caf" + acute);
    return value;
}
const QString cafxBefore = QString(300, u'a') + "cafx" + QString(396, u'a');

TEST(GrammarPolishApplyVerdictTest, EvaluateProvesOrAnswersIndeterminate)
{
    struct Case
    {
        const char* name;
        QString value;
        qsizetype location;
        QString replacedText;
        QString replacement;
        std::optional<QString> valueBefore;
        Verdict verdict;
    };
    const Case cases[] = {
        {"corrected misspelling", "The quick the fox", 10, "teh", "the", "The quick teh fox", Verdict::applied},
        {"value as before", "The quick teh fox", 10, "teh", "the", "The quick teh fox", Verdict::notApplied},
        {"same text, value as before", "a teh b", 2, "teh", "teh", "a teh b", Verdict::applied},
        {"same text, found at its place", "a teh b!", 2, "teh", "teh", "a teh b", Verdict::applied},
        {"same text, gone", "a xyz b!", 2, "teh", "teh", "a teh b", Verdict::indeterminate},
        {"same text, no value before", "a xyz b", 2, "teh", "teh", std::nullopt, Verdict::indeterminate},
        {"moved 200 after", movedTo(500), 300, "teh", "the", paddedBefore, Verdict::applied},
        {"moved 200 before", movedTo(100), 300, "teh", "the", paddedBefore, Verdict::applied},
        {"moved 300 after", movedTo(600), 300, "teh", "the", paddedBefore, Verdict::indeterminate},
        {"moved 300 before", movedTo(0), 300, "teh", "the", paddedBefore, Verdict::indeterminate},
        {"ends on the window's end", movedTo(556), 300, "teh", "the", paddedBefore, Verdict::applied},
        {"ends past the window's end", movedTo(557), 300, "teh", "the", paddedBefore, Verdict::indeterminate},
        {"starts on the window's start", movedTo(44), 300, "teh", "the", paddedBefore, Verdict::applied},
        {"starts before the window", movedTo(43), 300, "teh", "the", paddedBefore, Verdict::indeterminate},
        // The window ends at 560, between the "e" and its mark.
        {"ends on the window's end, decomposed", decomposedAt(555), 300, "cafx", "caf" + precomposed, cafxBefore,
         Verdict::applied},
        {"mark past the window's end", decomposedAt(556), 300, "cafx", "caf" + precomposed, cafxBefore,
         Verdict::indeterminate},
        {"replaced text there, no value before", "a teh b", 2, "teh", "the", std::nullopt, Verdict::notApplied},
        {"replaced text there, value changed", "a teh b!", 2, "teh", "the", "a teh b", Verdict::indeterminate},
        {"deletion by the expected value", "ab", 1, "x", "", "axb", Verdict::applied},
        {"deletion, value changed", "ab!", 1, "x", "", "axb", Verdict::indeterminate},
        {"deletion, no value before", "ab", 1, "x", "", std::nullopt, Verdict::indeterminate},
        {"insertion at a caret", "a the b", 2, "", "the ", "a b", Verdict::applied},
        // The replacement begins with the replaced text: both stand at the location.
        {"extending replacement, no value before", "Hello, world", 0, "Hello", "Hello,", std::nullopt,
         Verdict::indeterminate},
        {"extending replacement, not written", "Hello world", 0, "Hello", "Hello,", std::nullopt, Verdict::notApplied},
        {"extending replacement, value as before", "Hello, world", 0, "Hello", "Hello,!", "Hello, world",
         Verdict::notApplied},
        {"written decomposed", "un caf" + acute + " noir", 3, "cafe", "caf" + precomposed, "un cafe noir",
         Verdict::applied},
        // "cafe" ends inside the written "e" + U+0301: the write landed.
        {"written with a mark, no value before", "un caf" + acute + " noir", 3, "cafe", "caf" + precomposed,
         std::nullopt, Verdict::applied},
        {"replacement only inside a character", "a" + acute + "b", 1, "x", "e", std::nullopt, Verdict::indeterminate},
        {"emoji written", "ok " + thumbs + "!", 3, "yes", thumbs, "ok yes!", Verdict::applied},
        {"half an emoji written", "ok " + loneHigh + "!", 3, "yes", thumbs, std::nullopt, Verdict::indeterminate},
        {"lone surrogate replaced", "a-b", 1, loneHigh, "-", "a" + loneHigh + "b", Verdict::applied},
        {"right to left", shalom + rlm + " the", 6, "teh", "the", shalom + rlm + " teh", Verdict::applied},
        {"right to left, mark dropped", shalom + " the", 6, "teh", "the", shalom + rlm + " teh", Verdict::applied},
        {"object kept", "see " + object + " the", 6, "teh", "the", "see " + object + " teh", Verdict::applied},
        {"object dropped", "see  the", 6, "teh", "the", "see " + object + " teh", Verdict::applied},
        {"negative location", "a teh b", -1, "teh", "the", "a teh b", Verdict::indeterminate},
        {"lowest location", "the", lowest, "teh", "the", "teh", Verdict::indeterminate},
        {"location past the value before", "a the b", 8, "teh", "the", "a teh b", Verdict::indeterminate},
        {"value shrank past the location", "the", 5, "teh", "the", std::nullopt, Verdict::applied},
        {"range past the value before", "a the b", 5, "teh", "the", "a teh b", Verdict::indeterminate},
        {"location near the limit", "a teh b", huge - 1, "teh", "the", "a teh b", Verdict::indeterminate},
        {"location at the limit", "the", huge, "teh", "the", std::nullopt, Verdict::indeterminate},
        {"empty value", "", 0, "teh", "the", "teh", Verdict::indeterminate},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            GrammarPolishApplyVerdicts::evaluate(c.value, c.location, c.replacedText, c.replacement, c.valueBefore),
            c.verdict)
            << c.name;
}

TEST(GrammarPolishApplyVerdictTest, PasteDecisionTable)
{
    // Absent: any value of that column.
    struct Row
    {
        Verdict verdict;
        std::optional<Dispatch> dispatch;
        std::optional<bool> reportedSuccess;
        Decision decision;
    };
    const Row rows[] = {
        {Verdict::applied, std::nullopt, std::nullopt, Decision::finishAsPaste},
        {Verdict::notApplied, Dispatch::attemptedAtCapturedTarget, std::nullopt, Decision::retryThroughTyping},
        {Verdict::notApplied, Dispatch::safelySkippedAtCapturedTarget, std::nullopt, Decision::retryThroughTyping},
        {Verdict::notApplied, Dispatch::unproven, std::nullopt, Decision::failClosed},
        {Verdict::indeterminate, Dispatch::attemptedAtCapturedTarget, true, Decision::finishAsPaste},
        {Verdict::indeterminate, Dispatch::attemptedAtCapturedTarget, false, Decision::failClosed},
        {Verdict::indeterminate, Dispatch::safelySkippedAtCapturedTarget, std::nullopt, Decision::failClosed},
        {Verdict::indeterminate, Dispatch::unproven, std::nullopt, Decision::failClosed},
    };
    const Dispatch everyDispatch[] = {Dispatch::attemptedAtCapturedTarget, Dispatch::safelySkippedAtCapturedTarget,
                                      Dispatch::unproven};
    int covered = 0;
    for (const Row& row : rows) {
        for (const Dispatch dispatch : everyDispatch) {
            if (row.dispatch && *row.dispatch != dispatch)
                continue;
            for (const bool success : {false, true}) {
                if (row.reportedSuccess && *row.reportedSuccess != success)
                    continue;
                ++covered;
                EXPECT_EQ(GrammarPolishPasteVerification::decide(success, dispatch, row.verdict), row.decision)
                    << int(row.verdict) << " " << int(dispatch) << " " << success;
            }
        }
    }
    // The table's rows cover every combination exactly once.
    EXPECT_EQ(covered, 3 * 3 * 2);
}

TEST(GrammarPolishApplyVerdictTest, ValueMatchesAndReplacing)
{
    struct Case
    {
        const char* name;
        QString value;
        qsizetype location;
        qsizetype length;
        QString expected;
        bool matches;
        std::optional<QString> replaced; // the value with the range replaced by "X"
    };
    const Case cases[] = {
        {"plain", "abcde", 1, 3, "bcd", true, "aXe"},
        {"other text", "abcde", 1, 3, "bce", false, "aXe"},
        {"empty range at the end", "abcde", 5, 0, "", true, "abcdeX"},
        {"empty value", "", 0, 0, "", true, "X"},
        {"canonically equal", "caf" + acute, 0, 5, "caf" + precomposed, true, "X"},
        {"cuts a combining mark", "caf" + acute, 0, 4, "cafe", false, "X" + QString(QChar(0x301))},
        {"whole emoji", "a" + thumbs + "b", 1, 2, thumbs, true, "aXb"},
        {"half an emoji", "a" + thumbs + "b", 1, 1, loneHigh, false, "aX" + thumbs.right(1) + "b"},
        {"lone surrogate", "a" + loneHigh + "b", 1, 1, loneHigh, true, "aXb"},
        {"right-to-left mark", shalom + rlm, 4, 1, rlm, true, shalom + "X"},
        {"object", "a" + object, 1, 1, object, true, "aX"},
        {"too long", "abcde", 3, 3, "de", false, std::nullopt},
        {"negative location", "abcde", -1, 2, "a", false, std::nullopt},
        {"negative length", "abcde", 2, -1, "", false, std::nullopt},
        {"location at the limit", "abcde", huge, 1, "", false, std::nullopt},
        {"length at the limit", "abcde", 1, huge, "bcde", false, std::nullopt},
        {"lowest length", "abcde", 1, lowest, "", false, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GrammarPolishReplacement::valueMatches(c.value, c.location, c.length, c.expected), c.matches)
            << c.name;
        EXPECT_EQ(GrammarPolishReplacement::replacing(c.value, c.location, c.length, "X"), c.replaced) << c.name;
    }
}

TEST(GrammarPolishApplyVerdictTest, RangeMatches)
{
    struct Case
    {
        qsizetype location;
        qsizetype length;
        std::optional<qsizetype> expectedLocation;
        std::optional<qsizetype> expectedLength;
        bool matches;
    };
    const Case cases[] = {
        {4, 3, 4, 3, true},
        {4, 2, 4, 3, false},
        {5, 3, 4, 3, false},
        {9, 9, 4, 0, true},
        {9, 9, std::nullopt, 3, true},
        {9, 9, 4, std::nullopt, true},
        {huge, huge, huge, huge, true},
        {lowest, 3, huge, 3, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GrammarPolishReplacement::rangeMatches(c.location, c.length, c.expectedLocation, c.expectedLength),
                  c.matches)
            << c.location << "+" << c.length;
}

TEST(GrammarPolishApplyVerdictTest, SelectionConfirmedAndLineBreakInsensitiveTexts)
{
    struct Case
    {
        const char* name;
        std::optional<qsizetype> expectedLocation;
        std::optional<qsizetype> expectedLength;
        std::optional<qsizetype> observedLocation;
        std::optional<qsizetype> observedLength;
        std::optional<QString> expectedText;
        std::optional<QString> observedText;
        bool confirmed;
    };
    const Case cases[] = {
        {"texts differ in line breaks", 2, 9, 2, 9, "one\ntwo", "one\r\ntwo", true},
        {"texts differ in words", 2, 9, 2, 9, "one two", "one too", false},
        {"observed length absent", 2, 9, 2, std::nullopt, "one", "one", false},
        {"expected location absent", std::nullopt, 9, 2, 9, "one", "one", false},
        {"observed range moved", 2, 9, 3, 9, "one", "one", false},
        {"observed text absent", 2, 9, 2, 9, "one", std::nullopt, true},
        {"canonically equal", 0, 4, 0, 4, "caf" + precomposed, "caf" + acute, true},
        {"separator lines", 0, 3, 0, 3, QString("a") + QChar(0x2028) + "b", "ab", true},
        {"white space is not a line break", 0, 3, 0, 3, "a b", "ab", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GrammarPolishReplacement::selectionConfirmed(c.expectedLocation, c.expectedLength, c.observedLocation,
                                                               c.observedLength, c.expectedText, c.observedText),
                  c.confirmed)
            << c.name;

    struct TextCase
    {
        bool enabled;
        std::optional<QString> first;
        std::optional<QString> second;
        bool matches;
    };
    const TextCase textCases[] = {
        {true, "one\ntwo", "onetwo", true},   {false, "one", "one", false},
        {true, std::nullopt, "one", false},   {true, "one", std::nullopt, false},
        {true, "one two", "one  two", false}, {true, rlm + shalom, rlm + "\n" + shalom, true},
    };
    for (const TextCase& c : textCases)
        EXPECT_EQ(GrammarPolishReplacement::textsMatchIgnoringLineBreaks(c.enabled, c.first, c.second), c.matches)
            << c.enabled << " " << c.first.value_or("<none>").toStdString();
}

} // namespace
