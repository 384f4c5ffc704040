// Where the dictated text lies in the field: a unique plain or folded hit without an anchor, the
// anchor's geometry and the caret as tie-breaks, canonically equivalent forms as the same text,
// and no answer whenever the proof is ambiguous.
#include "Dictation/EditCapture/Baseline/arm_baseline_match.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

EditCaptureInsertionAnchor caretAnchor(QString pre, bool wholeField = false)
{
    return {std::move(pre), 0, std::nullopt, wholeField};
}

EditCaptureInsertionAnchor selectionAnchor(QString pre, std::ptrdiff_t length, std::optional<std::ptrdiff_t> location)
{
    return {std::move(pre), length, location, false};
}

struct Case
{
    const char* name;
    QString dictated;
    QString current;
    std::optional<EditCaptureInsertionAnchor> anchor;
    std::optional<std::ptrdiff_t> caret;
    std::optional<ArmBaselineMatch> expected;
};

ArmBaselineMatch match(QString rendered, QString before, QString after, bool normalized)
{
    return {std::move(rendered), std::move(before), std::move(after), normalized};
}

const QString composedCafe = QStringLiteral("caf\u00e9");
const QString decomposedCafe = QStringLiteral("cafe\u0301");

TEST(ArmBaselineMatch, LocatesTheDictatedTextOrGivesNoAnswer)
{
    const Case cases[] = {
        // Without an anchor only a unique hit counts.
        {"unique plain hit", "world", "Hello world!", std::nullopt, std::nullopt, match("world", "Hello ", "!", false)},
        {"repeated text", "go", "go and go", std::nullopt, std::nullopt, std::nullopt},
        {"text absent", "moon", "Hello world", std::nullopt, std::nullopt, std::nullopt},
        {"whole field", "all of it", "all of it", std::nullopt, std::nullopt, match("all of it", "", "", false)},
        {"curly quote folds", "don't", QStringLiteral("I don\u2019t know"), std::nullopt, std::nullopt,
         match(QStringLiteral("don\u2019t"), "I ", " know", true)},
        {"em dash folds", "a-b", QStringLiteral("x a\u2014b"), std::nullopt, std::nullopt,
         match(QStringLiteral("a\u2014b"), "x ", "", true)},
        {"horizontal bar does not fold", "a-b", QStringLiteral("x a\u2015b"), std::nullopt, std::nullopt, std::nullopt},
        // Canonically equivalent forms are one text; the field's own form is what is rendered.
        {"NFC dictated, NFD in field", composedCafe, QStringLiteral("Le ") + decomposedCafe + QStringLiteral(" noir"),
         std::nullopt, std::nullopt, match(decomposedCafe, "Le ", " noir", false)},
        {"NFD dictated, NFC in field", decomposedCafe, QStringLiteral("Le ") + composedCafe + QStringLiteral(" noir"),
         std::nullopt, std::nullopt, match(composedCafe, "Le ", " noir", false)},
        {"no hit inside a character", "cafe", decomposedCafe, std::nullopt, std::nullopt, std::nullopt},
        {"oversized field", "x", QString(1'000'001, u'x'), std::nullopt, std::nullopt, std::nullopt},
        // The anchor picks among repeated hits and rebuilds the text before the insertion.
        {"caret after text", "world", "Hello world", caretAnchor("Hello "), std::nullopt,
         match("world", "Hello ", "", false)},
        {"anchor picks the second of two", "hi", "hi hi", caretAnchor("hi "), std::nullopt,
         match("hi", "hi ", "", false)},
        {"two candidates rebuild alike", "a", "aab", caretAnchor("ab"), std::nullopt, std::nullopt},
        {"selection replaced", "2", "one 2 three", selectionAnchor("one two three", 3, 4), std::nullopt,
         match("2", "one ", " three", false)},
        {"selection longer than the value", "2", "one 2", selectionAnchor("one", 4, 0), std::nullopt, std::nullopt},
        {"negative selection", "2", "one 2", selectionAnchor("one", -1, 0), std::nullopt, std::nullopt},
        {"field gained one trailing line break", "hi", "hi\n", caretAnchor(""), std::nullopt,
         match("hi\n", "", "", false)},
        {"two trailing line breaks", "x", "x\n\n", caretAnchor(""), std::nullopt, std::nullopt},
        {"leading space the field dropped", " x", "x", caretAnchor("", true), std::nullopt, match("x", "", "", true)},
        // The caret settles a deferred whole-field insertion that the anchor alone cannot.
        {"caret ends the span", "hello", "Note: hello there", caretAnchor("Note: ", true), 11,
         match("hello", "Note: ", " there", false)},
        {"caret after a trailing space", "hello", "Note: hello there", caretAnchor("Note: ", true), 12,
         match("hello ", "Note: ", "there", true)},
        {"caret inside the span", "hello", "Note: hello there", caretAnchor("Note: ", true), 8, std::nullopt},
        {"caret past the end", "hello", "Note: hello there", caretAnchor("Note: ", true), 40, std::nullopt},
        {"dictated text already there before", "hello", "hello hello", caretAnchor("hello ", true), 11,
         match("hello", "hello ", "", false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = ArmBaselineMatch::locate(c.dictated, c.current, c.anchor, c.caret);
        ASSERT_EQ(found.has_value(), c.expected.has_value());
        if (!found)
            continue;
        EXPECT_EQ(found->renderedBaseline, c.expected->renderedBaseline);
        EXPECT_EQ(found->beforeContents, c.expected->beforeContents);
        EXPECT_EQ(found->afterContents, c.expected->afterContents);
        EXPECT_EQ(found->usedNormalization, c.expected->usedNormalization);
        EXPECT_EQ(found->beforeContents + found->renderedBaseline + found->afterContents, c.current);
    }
}

} // namespace
} // namespace vorela
