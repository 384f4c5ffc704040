// The write of an accepted suggestion into a fake field: refusals, the narrowed range, the order
// of the ways of writing by family, what each verdict leads to (an unanswered or indeterminate
// write is never followed by another), the caret afterwards, and the rebase of a rematerialized
// paragraph.
#include "GrammarPolish/Target/grammar_polish_write_back.h"

#include "AccessibilityKit/ax_keystroke_writer.h"
#include "GrammarPolish/Target/grammar_polish_hover.h"
#include "GrammarPolish/Target/grammar_polish_selection_target.h"
#include "editor_tree.h"
#include "fake_element_access.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

namespace vorela::grammar_polish {
namespace {

using namespace GrammarPolishWriteBack;
using AccessibilityKit::AXWriteFailureReason;
using AccessibilityKit::AXWriteOutcome;
using testing::FakeElement;
using testing::FakeElementAccess;
using testing::FakeServices;
using Path = GrammarPolishReplacePath;
using Verdict = GrammarPolishApplyVerdict;

const QString field = QStringLiteral("/field");

class GrammarPolishWriteBackTest : public ::testing::Test
{
protected:
    // A focused field holding `text` with `selection` selected, in an application of `bundle`.
    GrammarPolishTarget select(const QString& text, AXRange selection,
                               const QString& bundle = QStringLiteral("org.example.Editor"))
    {
        fake->desktop.frontmost = GrammarPolishFrontmostApplicationSnapshot{FakeElementAccess::pid, bundle};
        fake->desktop.running[FakeElementAccess::pid] = GrammarPolishRunningApplication{bundle};
        FakeElement element;
        element.text = text;
        element.selection = selection;
        element.frame = QRectF(100, 100, 800, 400);
        fake->access->add(field, element);
        fake->access->setFocused(field);
        std::optional<GrammarPolishTarget> target = GrammarPolishSelectionTarget::currentTarget(fake->services, false);
        EXPECT_TRUE(target);
        return target.value_or(GrammarPolishTarget{});
    }

    GrammarPolishReplaceOutcome write(const GrammarPolishTarget& target, const QString& replacement)
    {
        return QCoro::waitFor(replace(fake->services, target, replacement, GrammarPolishReplacementSource::selection,
                                      GrammarPolishWriteTraceContext{QStringLiteral("t"), QStringLiteral("test")}, {},
                                      livePreflightClient(fake->services)));
    }

    QString text() { return (*fake->access)[field].text; }
    AXRange selection() { return (*fake->access)[field].selection; }
    // A fresh field and desktop, for each case of a table.
    void reset() { fake = std::make_unique<FakeServices>(); }

    std::unique_ptr<FakeServices> fake = std::make_unique<FakeServices>();
};

TEST_F(GrammarPolishWriteBackTest, aNativeFieldIsWrittenThroughAccessibilityNarrowedToTheChangeWithTheCaretAfterIt)
{
    // "Hello wrld today" with "wrld" fixed: only the changed middle is written.
    const GrammarPolishTarget target = select(QStringLiteral("Hello wrld today"), AXRange{6, 4});
    const GrammarPolishReplaceOutcome outcome = write(target, QStringLiteral("world"));
    EXPECT_EQ(outcome, (GrammarPolishReplaceOutcome{Path::accessibility, Verdict::applied, true}));
    EXPECT_EQ(text(), QStringLiteral("Hello world today"));
    EXPECT_TRUE(fake->desktop.pasted.isEmpty());
    EXPECT_EQ(selection(), (AXRange{11, 0}));
    for (const QString& line : fake->logLines) {
        EXPECT_FALSE(line.contains(QStringLiteral("world"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("wrld"))) << line.toStdString();
    }
}

TEST_F(GrammarPolishWriteBackTest, aSevenCharacterSelectionChangedInItsLastCharacterWritesOnlyThatCharacter)
{
    const GrammarPolishTarget target = select(QStringLiteral("ab abcdefg cd"), AXRange{3, 7});
    EXPECT_EQ(write(target, QStringLiteral("abcdefh")).path, Path::paste);
    EXPECT_EQ(fake->desktop.pasted, QStringList{QStringLiteral("h")});
    EXPECT_TRUE(fake->logged(QStringLiteral("Minimal edit narrowed prefix=6 removed=1 insertedLen=1 coreRange=9:1")));
    EXPECT_EQ(text(), QStringLiteral("ab abcdefh cd"));
}

TEST_F(GrammarPolishWriteBackTest, aMarkerTargetIsNarrowedOnTheHoverQueueAndSelectedThroughItsMarkers)
{
    GrammarPolishTarget target = select(QStringLiteral("ab abcdefg cd"), AXRange{3, 7});
    const auto markers = fake->access->opaque(QStringLiteral("AXSelectedTextMarkerRange"), target.element);
    ASSERT_TRUE(markers);
    target.selectedTextMarkerRange = markers;
    target.selectedTextMarkerSegments = {GrammarPolishTextMarkerSegment{*markers, GrammarPolishUTF16Range{0, 7}}};
    (*fake->access)[field].selection = AXRange{0, 0};
    // The live selection is a caret somewhere else: the markers alone select the change.
    EXPECT_EQ(write(target, QStringLiteral("abcdefh")).path, Path::paste);
    EXPECT_EQ(fake->desktop.pasted, QStringList{QStringLiteral("h")});
    EXPECT_EQ(text(), QStringLiteral("ab abcdefh cd"));
    EXPECT_TRUE(
        fake->logged(QStringLiteral("TextMarker derivation segments=0:0 change=6:1 crossLeaf=false result=success")));
}

// A host held up past the call budget (each read 100 ms) leaves reads of the marker walk
// unanswered: the range is derived again while the write waits for its selection, and written
// once the host answers; a host that never answers, or whose text under the markers changed, is
// refused with nothing written, the wait bounded.
TEST_F(GrammarPolishWriteBackTest, aMarkerRangeIsDerivedAgainWhileTheHostAnswersLateAndRefusedWhereItNeverDoes)
{
    struct Case
    {
        const char* name;
        const char* attribute;
        int unanswered;
        // The leaf's text as the host reads it at the write.
        const char* shown;
        bool written;
    };
    const Case cases[] = {
        {"a segment's text unanswered once", "AXStringForTextMarkerRange", 1, "ab abcdefg cd", true},
        {"a step of the walk unanswered twice", "AXNextTextMarkerForTextMarker", 2, "ab abcdefg cd", true},
        {"a measure unanswered for a second", "AXStringForTextMarkerRange", 10, "ab abcdefg cd", true},
        {"the host never answers", "AXNextTextMarkerForTextMarker", 1'000'000, "ab abcdefg cd", false},
        {"the text under the markers changed", "AXStringForTextMarkerRange", 0, "ab abcdxfg cd", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        GrammarPolishTarget target = select(QStringLiteral("ab abcdefg cd"), AXRange{3, 7});
        const auto markers = fake->access->opaque(QStringLiteral("AXSelectedTextMarkerRange"), target.element);
        ASSERT_TRUE(markers);
        target.selectedTextMarkerRange = markers;
        target.selectedTextMarkerSegments = {GrammarPolishTextMarkerSegment{*markers, GrammarPolishUTF16Range{0, 7}}};
        if (QString::fromUtf8(c.shown) != text()) {
            // Its value still reads as it was: only the walk sees the change.
            (*fake->access)[field].shownValue = text();
            (*fake->access)[field].text = QString::fromUtf8(c.shown);
        }
        fake->access->setCallCost(std::chrono::milliseconds(100));
        fake->access->unansweredReads[QString::fromUtf8(c.attribute)] = c.unanswered;
        const fdn::UptimeInstant start = fake->services.now();
        const GrammarPolishReplaceOutcome outcome = write(target, QStringLiteral("abcdefh"));
        if (!c.written) {
            EXPECT_EQ(outcome.path, Path::failed);
            EXPECT_TRUE(
                fake->logged(QStringLiteral("Replace aborted because the exact TextMarker write range could not "
                                            "be derived")));
            EXPECT_TRUE(fake->desktop.pasted.isEmpty());
            EXPECT_TRUE(fake->access->writes().isEmpty());
            EXPECT_EQ(text(), QString::fromUtf8(c.shown));
            EXPECT_LT(fake->services.now() - start, std::chrono::seconds(5)) << "the write waited without end";
            continue;
        }
        EXPECT_EQ(outcome.path, Path::paste);
        EXPECT_EQ(fake->desktop.pasted, QStringList{QStringLiteral("h")});
        EXPECT_EQ(text(), QStringLiteral("ab abcdefh cd"));
    }
}

TEST_F(GrammarPolishWriteBackTest, aChromiumFieldIsPastedAndNeverSetThroughAccessibility)
{
    const GrammarPolishTarget target = select(QStringLiteral("one two three"), AXRange{4, 3},
                                              QStringLiteral("chromium"));
    const GrammarPolishReplaceOutcome outcome = write(target, QStringLiteral("2"));
    EXPECT_EQ(outcome, (GrammarPolishReplaceOutcome{Path::paste, std::nullopt, false}));
    EXPECT_TRUE(fake->access->writes().isEmpty());
    EXPECT_EQ(fake->desktop.pasted, QStringList{QStringLiteral("2")});
    EXPECT_EQ(text(), QStringLiteral("one 2 three"));
    // The write's range is selected once before the paste.
    EXPECT_EQ(fake->access->selectionSets(), (QList<AXRange>{AXRange{4, 3}}));
}

// A paste the writer sent but could not confirm is written only where the field reads it back;
// one that never reads back is in doubt: the card says so, and nothing is typed over it, as it may
// still land.
TEST_F(GrammarPolishWriteBackTest, aPasteTheWriterCouldNotConfirmIsWrittenOnlyWhereTheFieldReadsItBack)
{
    using AccessibilityKit::AXWriteUnverifiedReason;
    GrammarPolishReplaceOutcome unconfirmed;
    unconfirmed.failure = GrammarPolishWriteFailure::unconfirmed;
    const GrammarPolishReplaceOutcome pasted{Path::paste, std::nullopt, false};
    struct Case
    {
        const char* name;
        AXWriteUnverifiedReason reason;
        bool pasteLands;
        GrammarPolishReplaceOutcome outcome;
        const char* text;
    };
    const Case cases[] = {
        {"its window elapsed, read back", AXWriteUnverifiedReason::verificationWindowElapsed, true, pasted,
         "one 2 three"},
        {"its window elapsed, never read back", AXWriteUnverifiedReason::verificationWindowElapsed, false, unconfirmed,
         "one two three"},
        {"its longer window elapsed, never read back", AXWriteUnverifiedReason::extendedVerificationWindowElapsed,
         false, unconfirmed, "one two three"},
        {"no way to check it, never read back", AXWriteUnverifiedReason::verificationUnavailable, false, unconfirmed,
         "one two three"},
    };
    for (const Case& c : cases) {
        reset();
        const GrammarPolishTarget target = select(QStringLiteral("one two three"), AXRange{4, 3},
                                                  QStringLiteral("chromium"));
        fake->desktop.pasteOutcome = AXWriteOutcome::unverified(c.reason);
        fake->desktop.pasteLands = c.pasteLands;
        EXPECT_EQ(write(target, QStringLiteral("2")), c.outcome) << c.name;
        EXPECT_TRUE(fake->desktop.typed.isEmpty()) << c.name;
        EXPECT_EQ(text(), QString::fromUtf8(c.text)) << c.name;
    }
}

// Over the bus a replaced range is two edits, undone one at a time: a native field takes it
// through the paste, the application's one edit (a deletion too, pasted whole); an insertion
// alone is one edit through accessibility.
TEST_F(GrammarPolishWriteBackTest, aReplacedRangeIsPastedAndAnInsertionWrittenThroughAccessibility)
{
    struct Case
    {
        const char* name;
        const char* replacement;
        Path path;
        const char* finalText;
    };
    const Case cases[] = {
        {"replaced", "large", Path::paste, "a large cat"},
        {"inserted", "smaller", Path::accessibility, "a smaller cat"},
        {"deleted", "mall", Path::paste, "a mall cat"},
    };
    for (const Case& c : cases) {
        reset();
        const GrammarPolishTarget target = select(QStringLiteral("a small cat"), AXRange{2, 5});
        const GrammarPolishReplaceOutcome outcome = write(target, QString::fromUtf8(c.replacement));
        EXPECT_EQ(outcome.path, c.path) << c.name;
        EXPECT_EQ(fake->desktop.pasted.isEmpty(), c.path != Path::paste) << c.name;
        EXPECT_EQ(fake->access->writes().isEmpty(), c.path != Path::accessibility) << c.name;
        EXPECT_EQ(text(), QString::fromUtf8(c.finalText)) << c.name;
    }
}

TEST_F(GrammarPolishWriteBackTest, whatEachAccessibilityWriteLeadsTo)
{
    struct Case
    {
        const char* name;
        FakeElementAccess::SetBehaviour behaviour;
        GrammarPolishReplaceOutcome outcome;
        bool pasted;
        const char* finalText;
    };
    using B = FakeElementAccess::SetBehaviour;
    const Case cases[] = {
        {"refused: the writer pastes", B::refuse, {Path::paste, std::nullopt, true}, true, "a smaller cat"},
        {"answered but the field is unchanged: provably missed, pasted",
         B::answeredButLost,
         {Path::paste, Verdict::notApplied, true},
         true,
         "a smaller cat"},
        {"unanswered and never landed: no second write",
         B::unansweredAndLost,
         {Path::accessibility, Verdict::indeterminate, true},
         false,
         "a small cat"},
    };
    for (const Case& c : cases) {
        reset();
        const GrammarPolishTarget target = select(QStringLiteral("a small cat"), AXRange{2, 5});
        fake->access->setSelectedTextBehaviour(c.behaviour);
        // An insertion: one edit through accessibility.
        EXPECT_EQ(write(target, QStringLiteral("smaller")), c.outcome) << c.name;
        EXPECT_EQ(!fake->desktop.pasted.isEmpty(), c.pasted) << c.name;
        EXPECT_EQ(text(), QString::fromUtf8(c.finalText)) << c.name;
    }
}

TEST_F(GrammarPolishWriteBackTest, anUnansweredWriteThatLandsDuringVerificationCountsAsApplied)
{
    const GrammarPolishTarget target = select(QStringLiteral("a small cat"), AXRange{2, 5});
    fake->access->setSelectedTextBehaviour(FakeElementAccess::SetBehaviour::unansweredAndLost);
    int reads = 0;
    fake->access->beforeValueRead = [this, &reads] {
        if (++reads == 3)
            fake->access->replaceSelection(field, QStringLiteral("er"));
    };
    EXPECT_EQ(write(target, QStringLiteral("smaller")),
              (GrammarPolishReplaceOutcome{Path::accessibility, Verdict::applied, true}));
    EXPECT_TRUE(fake->desktop.pasted.isEmpty());
}

TEST_F(GrammarPolishWriteBackTest, aSelectionRestoreAnsweredLateIsWrittenAndOneThatNeverTakesEffectIsNot)
{
    // The host answers the selection set after the call budget (a compositor that stalls): what
    // the field then reads back as selected decides; the text outside the range is never touched.
    struct Case
    {
        const char* name;
        FakeElementAccess::SelectionSetBehaviour behaviour;
        fdn::Duration landsAfter;
        Path path;
        const char* finalText;
    };
    using B = FakeElementAccess::SelectionSetBehaviour;
    const Case cases[] = {
        {"answered late within the write's budget: written", B::answersLate, std::chrono::milliseconds(900),
         Path::accessibility, "a smaller cat"},
        {"the first set never reached the host: set again and written",
         B::firstLost,
         {},
         Path::accessibility,
         "a smaller cat"},
        {"never takes effect: aborted", B::neverLands, {}, Path::failed, "a small cat"},
        {"takes effect only long after the write's budget: aborted", B::answersLate, std::chrono::seconds(5),
         Path::failed, "a small cat"},
    };
    for (const Case& c : cases) {
        reset();
        const GrammarPolishTarget target = select(QStringLiteral("a small cat"), AXRange{2, 5});
        fake->access->setSelectionSetBehaviour(c.behaviour, c.landsAfter);
        // An insertion at the end of the word: the range restored is not the one selected now.
        const GrammarPolishReplaceOutcome outcome = write(target, QStringLiteral("smaller"));
        EXPECT_EQ(outcome.path, c.path) << c.name;
        EXPECT_EQ(text(), QString::fromUtf8(c.finalText)) << c.name;
        EXPECT_TRUE(fake->desktop.pasted.isEmpty()) << c.name;
        const bool aborted = fake->logged(
            QStringLiteral("Replace aborted because original selection could not be restored"));
        EXPECT_EQ(aborted, c.path == Path::failed) << c.name;
        if (c.path == Path::failed) {
            EXPECT_TRUE(fake->access->writes().isEmpty()) << c.name;
        }
    }
}

TEST_F(GrammarPolishWriteBackTest, anUnreadableValueAfterTheWriteIsIndeterminateAndNothingMoreIsWritten)
{
    const GrammarPolishTarget target = select(QStringLiteral("a small cat"), AXRange{2, 5});
    // The preflight reads the value too: it passes, then the value cannot be read any more.
    int reads = 0;
    fake->access->beforeValueRead = [this, &reads] {
        if (++reads > 1)
            (*fake->access)[field].valueUnreadable = true;
    };
    const GrammarPolishReplaceOutcome outcome = write(target, QStringLiteral("smaller"));
    EXPECT_EQ(outcome.path, Path::accessibility);
    EXPECT_EQ(outcome.axSetVerdict, Verdict::indeterminate);
    EXPECT_TRUE(fake->desktop.pasted.isEmpty());
    EXPECT_TRUE(fake->logged(QStringLiteral("AX selected-text set verification indeterminate; not re-writing")));
}

TEST_F(GrammarPolishWriteBackTest, refusalsComeBeforeAnyFocusOrWrite)
{
    GrammarPolishTarget target = select(QStringLiteral("hello there"), AXRange{0, 5});
    target.containsNonTextContent = true;
    EXPECT_EQ(write(target, QStringLiteral("hi")), (GrammarPolishReplaceOutcome{}));
    EXPECT_TRUE(fake->logged(QStringLiteral("Replace aborted because the target contains non-text content")));
    target.containsNonTextContent = false;
    (*fake->access)[field].text = QStringLiteral("Hello there");
    EXPECT_EQ(write(target, QStringLiteral("hi")).path, Path::failed);
    EXPECT_TRUE(fake->logged(QStringLiteral("Replace aborted because target text changed before insertion")));
    EXPECT_EQ(fake->desktop.activations, 0);
    EXPECT_TRUE(fake->access->writes().isEmpty());
}

TEST_F(GrammarPolishWriteBackTest, aDriftedSelectionIsRefusedButABareCaretIsNot)
{
    const GrammarPolishTarget target = select(QStringLiteral("0123456789abcdefghij"), AXRange{10, 5});
    (*fake->access)[field].selection = AXRange{12, 5};
    EXPECT_EQ(write(target, QStringLiteral("ABCDE")).path, Path::failed);
    EXPECT_TRUE(fake->logged(
        QStringLiteral("Replace aborted because the live selection drifted capturedRange=10:5 liveRange=12:5")));
    (*fake->access)[field].selection = AXRange{10, 0};
    EXPECT_EQ(write(target, QStringLiteral("ABCDE")).path, Path::paste);
    EXPECT_EQ(text(), QStringLiteral("0123456789ABCDEfghij"));
}

// After a paste that provably missed, typed keys (never a multi-line text); where neither reaches
// the field (a desktop that lends no keyboard or clipboard), the accessibility write; where that
// cannot write either, the outcome says nothing here can.
TEST_F(GrammarPolishWriteBackTest, afterAFailedPasteAProvenMissIsTypedAndWhereNothingLandsTheAccessibilityWriteIsLast)
{
    using Set = FakeElementAccess::SetBehaviour;
    struct Case
    {
        const char* name;
        bool pasteLands;
        bool typingLands;
        Set set;
        const char* replacement;
        GrammarPolishReplaceOutcome outcome;
        bool typed;
        const char* text;
    };
    const Case cases[] = {
        {"reported failed but landed",
         true,
         true,
         Set::apply,
         "2",
         {Path::paste, std::nullopt, false},
         false,
         "one 2 three"},
        {"provably missed, one line",
         false,
         true,
         Set::apply,
         "2",
         {Path::typing, std::nullopt, false},
         true,
         "one 2 three"},
        {"provably missed, two lines",
         false,
         true,
         Set::apply,
         "2\n3",
         {Path::accessibility, Verdict::applied, false},
         false,
         "one 2\n3 three"},
        {"neither paste nor typing landed",
         false,
         false,
         Set::apply,
         "2",
         {Path::accessibility, Verdict::applied, false},
         true,
         "one 2 three"},
        {"nothing can write",
         false,
         false,
         Set::refuse,
         "2",
         {Path::failed, std::nullopt, false, true},
         true,
         "one two three"},
        {"the accessibility write answered and lost",
         false,
         false,
         Set::answeredButLost,
         "2",
         {Path::failed, Verdict::notApplied, false, true},
         true,
         "one two three"},
    };
    for (const Case& c : cases) {
        reset();
        const GrammarPolishTarget target = select(QStringLiteral("one two three"), AXRange{4, 3},
                                                  QStringLiteral("chromium"));
        fake->desktop.pasteOutcome = AXWriteOutcome::failed(AXWriteFailureReason::pasteKeystrokeFailed);
        fake->desktop.pasteLands = c.pasteLands;
        fake->desktop.typingLands = c.typingLands;
        fake->access->setSelectedTextBehaviour(c.set);
        EXPECT_EQ(write(target, QString::fromUtf8(c.replacement)), c.outcome) << c.name;
        EXPECT_EQ(!fake->desktop.typed.isEmpty(), c.typed) << c.name;
        EXPECT_EQ(text(), QString::fromUtf8(c.text)) << c.name;
    }
}

// Keys land at the caret, which a KDE editor keeps apart from a selection set over the bus: a
// paragraph rewritten with the caret at the document's end had its old words taken out and the new
// ones typed at the end, and the write said it was done. The caret is put at the range first and
// read back; a caret that cannot be put there gets no keys, and typed text that reads back
// elsewhere is not taken for written.
TEST_F(GrammarPolishWriteBackTest, keysGoToTheRangeNeverToACaretKeptApartFromTheSelection)
{
    const QString paragraph = QStringLiteral("we went to the the market and bougth some apples .");
    const QString fixed = QStringLiteral("We went to the market and bought some apples.");
    struct Case
    {
        const char* name;
        bool caretStaysPut;
        bool tellsCaret;
        GrammarPolishReplaceOutcome outcome;
        bool typed;
        QString text;
    };
    GrammarPolishReplaceOutcome unconfirmed;
    unconfirmed.failure = GrammarPolishWriteFailure::unconfirmed;
    const Case cases[] = {
        {"the caret put at the range", false, true, {Path::typing, std::nullopt, false}, true, fixed + u'\n'},
        {"a caret that stays where it is", true, true, {}, false, paragraph + u'\n'},
        // The old words gone and the new ones after the period, as the editor left them.
        {"a caret the field does not tell", true, false, unconfirmed, true,
         QStringLiteral(".\nWe went to the market and bought some apples")},
    };
    for (const Case& c : cases) {
        reset();
        const GrammarPolishTarget target = select(paragraph + u'\n', AXRange{0, paragraph.size()});
        FakeElement& editor = (*fake->access)[field];
        editor.caret = paragraph.size() + 1;
        editor.caretStaysPut = c.caretStaysPut;
        editor.tellsCaret = c.tellsCaret;
        // The writer finds no editable field: nothing is pasted.
        fake->desktop.pasteOutcome = AXWriteOutcome::failed(AXWriteFailureReason::noEditableField);
        fake->desktop.pasteLands = false;
        EXPECT_EQ(write(target, fixed), c.outcome) << c.name;
        EXPECT_EQ(!fake->desktop.typed.isEmpty(), c.typed) << c.name;
        EXPECT_EQ(text().toStdString(), c.text.toStdString()) << c.name;
    }
}

// A session that lets us type no keys: no paste or typed text is tried or waited on, the bus
// writes at once; where it refuses, nothing else is tried and the card says no way can write.
TEST_F(GrammarPolishWriteBackTest, whereNoKeysCanBeTypedTheBusWritesWithoutAPasteOrTypedKeys)
{
    using Set = FakeElementAccess::SetBehaviour;
    struct Case
    {
        const char* name;
        Set set;
        GrammarPolishReplaceOutcome outcome;
        const char* text;
    };
    const Case cases[] = {
        {"a replaced range", Set::apply, {Path::accessibility, Verdict::applied, false}, "one 2 three"},
        {"a replaced range the bus refuses", Set::refuse, {Path::failed, std::nullopt, false, true}, "one two three"},
    };
    for (const Case& c : cases) {
        reset();
        const GrammarPolishTarget target = select(QStringLiteral("one two three"), AXRange{4, 3});
        fake->desktop.canType = false;
        fake->access->setSelectedTextBehaviour(c.set);
        EXPECT_EQ(write(target, QStringLiteral("2")), c.outcome) << c.name;
        EXPECT_TRUE(fake->desktop.pasted.isEmpty()) << c.name;
        EXPECT_TRUE(fake->desktop.typed.isEmpty()) << c.name;
        EXPECT_EQ(text(), QString::fromUtf8(c.text)) << c.name;
        EXPECT_TRUE(fake->logged(QStringLiteral("Paste and typing skipped"))) << c.name;
    }
}

TEST_F(GrammarPolishWriteBackTest, aBrowserCaretIsPutBeforeTheLastCharacterAndSteppedRight)
{
    // Selection (10, 5) narrowed to (12, 2); the caret ends after the 5 units of the replacement.
    const GrammarPolishTarget target = select(QStringLiteral("0123456789abXYefghij"), AXRange{10, 5},
                                              QStringLiteral("chromium"));
    ASSERT_EQ(write(target, QStringLiteral("abcde")).path, Path::paste);
    EXPECT_EQ(text(), QStringLiteral("0123456789abcdefghij"));
    EXPECT_EQ(fake->desktop.keys, QList<quint16>{AccessibilityKit::AXKeyCodes::rightArrow});
    EXPECT_EQ(selection(), (AXRange{15, 0}));
    // The write's range once, then the caret before the new text's last character.
    EXPECT_EQ(fake->access->selectionSets(), (QList<AXRange>{AXRange{12, 2}, AXRange{14, 0}}));
}

// A hovered paragraph that must be resolved again before the write: at its point the field gives
// the same paragraph, but only with its own selection range as proof, not exact markers.
TEST_F(GrammarPolishWriteBackTest, aHoveredParagraphWithoutExactProofAfterResolvingAgainIsNotWritten)
{
    select(QStringLiteral("First paragraph here.\nSecond paragraph text."), AXRange{0, 5});
    const QPointF point = fake->access->characterRect(field, 27).center();
    std::optional<GrammarPolishTarget> hovered = GrammarPolishHover::ambientTarget(
        fake->services, FakeElementAccess::pid, QStringLiteral("org.example.Editor"), {}, point);
    ASSERT_TRUE(hovered);
    hovered->ambientContext->writeProof = GrammarPolishAmbientWriteProof::requiresRematerialization;
    const GrammarPolishReplaceOutcome outcome = QCoro::waitFor(
        replace(fake->services, *hovered, QStringLiteral("Second paragraph, text."),
                GrammarPolishReplacementSource::ambientParagraph, GrammarPolishWriteTraceContext{},
                liveRematerializationClient(fake->services), livePreflightClient(fake->services)));
    EXPECT_EQ(outcome, (GrammarPolishReplaceOutcome{}));
    EXPECT_TRUE(fake->logged(QStringLiteral(
        "Replace aborted because the unfocused ambient target could not be rematerialized with exact write proof")));
    EXPECT_TRUE(fake->access->writes().isEmpty());
    EXPECT_EQ(text(), QStringLiteral("First paragraph here.\nSecond paragraph text."));
}

// Insert in a web editor whose tree the fake reads with its markup as its text stands: the whole
// editor is read back after the write, and one that changed more than the rewrite's words is undone
// with one Ctrl+Z and says why.
class GrammarPolishWebEditorWriteTest : public GrammarPolishWriteBackTest
{
protected:
    // A browser of `bundle` whose editor holds `text`, `selection` selected, its markup `tree`.
    GrammarPolishTarget selectInEditor(const QString& bundle, const QString& text, AXRange selection,
                                       std::function<QList<GrammarPolishTextTreeNode>(const QString&)> tree)
    {
        GrammarPolishTarget target = select(text, selection, bundle);
        (*fake->access)[field].markupTree = std::move(tree);
        const auto markers = fake->access->opaque(QStringLiteral("AXSelectedTextMarkerRange"), target.element);
        EXPECT_TRUE(markers);
        if (!markers)
            return target;
        target.selectedTextMarkerRange = markers;
        target.selectedTextMarkerSegments = {
            GrammarPolishTextMarkerSegment{*markers, GrammarPolishUTF16Range{0, selection.length}}};
        return target;
    }
};

// The editor's words as its own text, red from `from` to `to`.
QList<GrammarPolishTextTreeNode> redRun(const QString& text, qsizetype from, qsizetype to)
{
    testing::EditorTree tree;
    tree.busName = QStringLiteral(":1.42");
    tree.rootPath = field;
    tree.pid = FakeElementAccess::pid;
    tree.wordsWithRun(-1, "AXGroup", "div", text, from, to, {QStringLiteral("fg-color:255,0,0")});
    return tree.nodes;
}

const QString colouredLine = QStringLiteral("Teh first has a red mispelled word.");

// A line across a coloured span from Home to Shift+End, its colour on "red mispelled": a browser
// whose plain paste leaves the words from the paste's start plain ("red mis"), and one that keeps
// the colour on them.
TEST_F(GrammarPolishWebEditorWriteTest, aLineWhosePlainWriteMovedAColourIsUndoneAndOneThatKeptItIsWritten)
{
    const QString rewritten = QStringLiteral("The first has a red misspelled word.");
    for (const bool keepsColour : {false, true}) {
        SCOPED_TRACE(keepsColour ? "the colour kept" : "the colour moved");
        reset();
        const GrammarPolishTarget target = selectInEditor(QStringLiteral("chromium"), colouredLine,
                                                          AXRange{0, colouredLine.size()},
                                                          [keepsColour](const QString& now) {
            return now == colouredLine ? redRun(now, 16, 29) : redRun(now, keepsColour ? 16 : 23, 30);
        });
        const GrammarPolishReplaceOutcome outcome = write(target, rewritten);
        if (keepsColour) {
            EXPECT_EQ(outcome.path, Path::paste);
            EXPECT_EQ(fake->desktop.undos, 0);
            EXPECT_EQ(text(), rewritten);
            continue;
        }
        EXPECT_EQ(outcome.path, Path::failed);
        EXPECT_EQ(outcome.failure, GrammarPolishWriteFailure::changesFormatting) << "the card would not say why";
        EXPECT_EQ(fake->desktop.undos, 1);
        EXPECT_EQ(text(), colouredLine);
        EXPECT_TRUE(fake->logged(QStringLiteral("change=attributes")));
    }
}

// A write the tree reads back as meant is compared with the editor's own copy too, all of it
// selected before the write and after it, the selection given back each time: a span with a class
// alone, which the tree does not show, moved or lost is undone and says why; kept, it is written.
TEST_F(GrammarPolishWebEditorWriteTest, aWriteIsUndoneWhereTheEditorsOwnCopyShowsMoreThanItsWordsChanged)
{
    const QString before = QStringLiteral(R"(<p>Teh first has a <span class="hl">red mispelled</span> word.</p>)");
    const struct
    {
        const char* name;
        // The copy after the write; none where it copies none.
        std::optional<QString> after;
        bool written;
    } cases[] = {
        {"the span kept", QStringLiteral(R"(<p>The first has a <span class="hl">red mispelled</span> word.</p>)"),
         true},
        {"the span moved over the new word",
         QStringLiteral(R"(<p>T<span class="hl">he first has a red mispelled</span> word.</p>)"), false},
        {"the span's class gone", QStringLiteral(R"(<p>The first has a <span>red mispelled</span> word.</p>)"), false},
        {"no copy after the write", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        const GrammarPolishTarget target = selectInEditor(QStringLiteral("chromium"), colouredLine, AXRange{0, 3},
                                                          [](const QString& now) { return redRun(now, 16, 29); });
        QList<AXRange> selectedBefore;
        fake->services.desktop.copyAllMarkup = [this, &c, &before,
                                                &selectedBefore]() -> QCoro::Task<std::optional<QString>> {
            selectedBefore.append(selection());
            (*fake->access)[field].selection = AXRange{0, text().size()};
            std::optional<QString> copy = text() == colouredLine ? std::optional<QString>(before) : c.after;
            co_return copy;
        };
        const GrammarPolishReplaceOutcome outcome = write(target, QStringLiteral("The"));
        EXPECT_EQ(selectedBefore.size(), 2) << "not copied before and after the write";
        // Copied over the write's own selection, its changed units.
        if (!selectedBefore.isEmpty()) {
            EXPECT_EQ(selectedBefore.first(), (AXRange{1, 2}));
        }
        if (c.written) {
            EXPECT_EQ(outcome.path, Path::paste);
            EXPECT_EQ(fake->desktop.undos, 0);
            EXPECT_EQ(text(), QStringLiteral("The first has a red mispelled word."))
                << "not written over the selection given back";
            continue;
        }
        EXPECT_EQ(outcome.path, Path::failed);
        EXPECT_EQ(outcome.failure, GrammarPolishWriteFailure::changesFormatting) << "the card would not say why";
        EXPECT_EQ(fake->desktop.undos, 1);
        EXPECT_EQ(text(), colouredLine);
        EXPECT_TRUE(fake->logged(QStringLiteral("change=markup")));
    }
}

// The arrow that ends the editor's copy reaches the browser by the display, the selection given
// back after it by the bus: a browser that takes the arrow after that set would collapse the
// write's selection. The set waits until the arrow is seen to have landed.
TEST_F(GrammarPolishWebEditorWriteTest, theArrowAfterTheEditorsCopyLandsBeforeTheSelectionIsGivenBack)
{
    const QString copy = QStringLiteral(R"(<p>Teh first has a <span class="hl">red mispelled</span> word.</p>)");
    reset();
    const GrammarPolishTarget target = selectInEditor(QStringLiteral("chromium"), colouredLine, AXRange{0, 3},
                                                      [](const QString& now) { return redRun(now, 16, 29); });
    fake->services.desktop.copyAllMarkup = [this, &copy]() -> QCoro::Task<std::optional<QString>> {
        (*fake->access)[field].selection = AXRange{0, text().size()};
        co_return text() == colouredLine ? copy : QString(copy).replace(QStringLiteral("Teh"), QStringLiteral("The"));
    };
    auto pressChord = fake->services.desktop.pressChord;
    fake->services.desktop.pressChord = [this, pressChord](quint16 key, quint64 flags, int times) -> QCoro::Task<bool> {
        if (key == AccessibilityKit::AXKeyCodes::leftArrow && flags == 0)
            fake->access->selectionLandsLate(field, AXRange{0, 0}, std::chrono::milliseconds(45));
        co_return co_await pressChord(key, flags, times);
    };
    // Each call to the browser takes a while: the arrow lands after the write's own selection is
    // set again, just before the paste.
    fake->access->setCallCost(std::chrono::milliseconds(5));
    const GrammarPolishReplaceOutcome outcome = write(target, QStringLiteral("The"));
    EXPECT_EQ(outcome.path, Path::paste);
    EXPECT_EQ(text(), QStringLiteral("The first has a red mispelled word."))
        << "not written over the selection given back";
}

// The same line where the application copies its selection's markup: the span the tree gives no
// element for is pasted back from the copy, Chromium's inlined computed styles left out, the
// rewrite in its words, over the user's whole selection and in one paste. A copy with no markup
// leaves the plain paste, which the read-back undoes as before.
TEST_F(GrammarPolishWebEditorWriteTest, aLineAcrossAColourTheTreeGivesNoElementForIsPastedFromTheCopiedMarkup)
{
    const QString rewritten = QStringLiteral("The first has a red misspelled word.");
    const QString inherited = QStringLiteral("font-weight: 400; -webkit-text-stroke-width: 0px; white-space: normal; "
                                             "text-decoration-color: initial;");
    const QString plain = QStringLiteral(R"(<span style="color: rgb(0, 0, 0); )") + inherited
        + QStringLiteral(R"( display: inline !important; float: none;">)");
    const QString copy = plain + QStringLiteral("Teh first has a </span><span class=\"hl\" style=\"") + inherited
        + QStringLiteral(R"( color: red;">red mispelled</span>)") + plain + QStringLiteral(" word.</span>");
    for (const bool copiesMarkup : {true, false}) {
        SCOPED_TRACE(copiesMarkup ? "markup copied" : "no markup copied");
        reset();
        bool pastedMarkup = false;
        const GrammarPolishTarget target = selectInEditor(QStringLiteral("chromium"), colouredLine,
                                                          AXRange{0, colouredLine.size()},
                                                          [&pastedMarkup](const QString& now) {
            return now == colouredLine ? redRun(now, 16, 29) : redRun(now, pastedMarkup ? 16 : 23, 30);
        });
        int copies = 0;
        fake->services.desktop.copySelectionMarkup = [&copies, &copy,
                                                      copiesMarkup]() -> QCoro::Task<std::optional<QString>> {
            ++copies;
            std::optional<QString> copied = copiesMarkup ? std::optional<QString>(copy) : std::nullopt;
            co_return copied;
        };
        QList<std::pair<AXRange, QString>> markups;
        fake->services.desktop.insertMarkupThroughWriter =
            [this, &markups, &pastedMarkup](QString text,
                                            QString html) -> QCoro::Task<AccessibilityKit::AXWriteReceipt> {
            markups.append({selection(), html});
            fake->desktop.undoTexts.append(this->text());
            pastedMarkup = true;
            fake->access->replaceSelection(field, text);
            AccessibilityKit::AXWriteReceipt receipt;
            receipt.outcome = fake->desktop.pasteOutcome;
            receipt.fallbackEffect = AccessibilityKit::AXWriteFallbackEffect::notNeeded;
            co_return receipt;
        };
        const GrammarPolishReplaceOutcome outcome = write(target, rewritten);
        EXPECT_EQ(copies, 1);
        if (!copiesMarkup) {
            EXPECT_TRUE(markups.isEmpty());
            EXPECT_EQ(outcome.failure, GrammarPolishWriteFailure::changesFormatting) << "the card would not say why";
            EXPECT_EQ(fake->desktop.undos, 1);
            EXPECT_EQ(text(), colouredLine);
            continue;
        }
        EXPECT_EQ(outcome.path, Path::paste);
        EXPECT_EQ(fake->desktop.undos, 0);
        EXPECT_EQ(text(), rewritten);
        ASSERT_EQ(markups.size(), 1);
        EXPECT_EQ(markups.first().first, (AXRange{0, colouredLine.size()})) << "not over the whole selection";
        EXPECT_EQ(
            markups.first().second.toStdString(),
            R"(<meta charset="utf-8">The first has a <span class="hl" style="color: red;">red misspelled</span> word.)");
        EXPECT_TRUE(fake->desktop.pasted.isEmpty());
    }
}

// The text read as it was once after the Ctrl+Z, and otherwise on the next reads (a browser's tree
// still taking the undo in, or an undo that did not hold): that one read does not call it undone.
TEST_F(GrammarPolishWebEditorWriteTest, anUndoWhoseTextReadAsItWasOnceIsNotCalledUndone)
{
    const QString rewritten = QStringLiteral("The first has a red misspelled word.");
    const GrammarPolishTarget target = selectInEditor(
        QStringLiteral("chromium"), colouredLine, AXRange{0, colouredLine.size()},
        [](const QString& now) { return now == colouredLine ? redRun(now, 16, 29) : redRun(now, 23, 30); });
    int readsSinceUndo = 0;
    fake->access->beforeValueRead = [&] {
        if (fake->desktop.undos > 0)
            (*fake->access)[field].shownValue = ++readsSinceUndo > 1 ? std::optional(rewritten) : std::nullopt;
    };
    const GrammarPolishReplaceOutcome outcome = write(target, rewritten);
    EXPECT_EQ(fake->desktop.undos, 1);
    EXPECT_EQ(outcome.path, Path::failed);
    EXPECT_EQ(outcome.failure, GrammarPolishWriteFailure::unconfirmed) << "called undone on one read";
}

// A tree read that does not line up with the editor's text (an embedded element the read missed,
// as where the page changed between its reads) is read again: one that then lines up is written
// from, one that still does not is refused with its cause and nothing is written.
TEST_F(GrammarPolishWebEditorWriteTest, aTreeThatDoesNotLineUpIsReadAgainAndRefusedWhereItStillDoesNot)
{
    const QString rewritten = QStringLiteral("The first has a red misspelled word.");
    for (const int badReads : {1, 2}) {
        SCOPED_TRACE(badReads == 1 ? "lines up when read again" : "never lines up");
        reset();
        int reads = 0;
        const GrammarPolishTarget target = selectInEditor(QStringLiteral("chromium"), colouredLine,
                                                          AXRange{0, colouredLine.size()},
                                                          [&reads, badReads](const QString& now) {
            if (reads++ < badReads) {
                testing::EditorTree broken;
                broken.busName = QStringLiteral(":1.42");
                broken.rootPath = field;
                broken.pid = FakeElementAccess::pid;
                broken.add(-1, "AXGroup", now + testing::objectReplacement, "div");
                return broken.nodes;
            }
            return now == colouredLine ? redRun(now, 16, 29) : redRun(now, 16, 30);
        });
        const GrammarPolishReplaceOutcome outcome = write(target, rewritten);
        if (badReads == 1) {
            EXPECT_EQ(outcome.path, Path::paste);
            EXPECT_EQ(text(), rewritten);
            continue;
        }
        EXPECT_EQ(outcome.path, Path::failed);
        EXPECT_EQ(outcome.failure, GrammarPolishWriteFailure::textChanged) << "the card would not say why";
        EXPECT_TRUE(fake->logged(
            QStringLiteral("Replace aborted because the editor's document does not line up with its text")));
        EXPECT_TRUE(fake->desktop.pasted.isEmpty());
        EXPECT_TRUE(fake->access->writes().isEmpty());
        EXPECT_EQ(text(), colouredLine);
    }
}

// A drag from one table cell into the next: the browser holds both cells selected, one range each,
// and tells the first alone. Such a selection is refused before anything is written.
TEST_F(GrammarPolishWebEditorWriteTest, aSelectionOfSeveralRangesIsRefusedBeforeAnythingIsWritten)
{
    const QString cells = QStringLiteral("Teh cell is here.\nTeh other cell is mispelled.");
    const GrammarPolishTarget target = selectInEditor(QStringLiteral("firefox"), cells, AXRange{0, 17},
                                                      [](const QString& now) { return redRun(now, 0, 0); });
    (*fake->access)[field].selectionCount = 2;
    const GrammarPolishReplaceOutcome outcome = write(target, QStringLiteral("The cell is here."));
    EXPECT_EQ(outcome.path, Path::failed);
    EXPECT_EQ(outcome.failure, GrammarPolishWriteFailure::joinsOrSplitsBlocks) << "the card would not say why";
    EXPECT_TRUE(fake->desktop.pasted.isEmpty());
    EXPECT_TRUE(fake->access->writes().isEmpty());
    EXPECT_EQ(text(), cells);
}

// The same drag where the browser tells one range: its paste takes the second cell out too, which
// the read-back finds.
TEST_F(GrammarPolishWebEditorWriteTest, aWriteThatAlsoDeletedTheNextCellIsUndoneAndNotCalledWritten)
{
    const QString cells = QStringLiteral("Teh cell is here.\nTeh other cell is mispelled.");
    const GrammarPolishTarget target = selectInEditor(QStringLiteral("firefox"), cells, AXRange{0, 17},
                                                      [](const QString& now) { return redRun(now, 0, 0); });
    fake->desktop.alsoOnPaste = [](FakeElement& editor) { editor.text = editor.text.section(u'\n', 0, 0); };
    const GrammarPolishReplaceOutcome outcome = write(target, QStringLiteral("The cell is here."));
    EXPECT_EQ(outcome.path, Path::failed);
    EXPECT_EQ(outcome.failure, GrammarPolishWriteFailure::changesFormatting);
    EXPECT_EQ(fake->desktop.undos, 1);
    EXPECT_EQ(text(), cells);
    EXPECT_TRUE(fake->logged(QStringLiteral("change=text")));
}

// Two paragraphs of a Firefox editor, their words each paragraph's own text.
QList<GrammarPolishTextTreeNode> paragraphs(const QString& text)
{
    testing::EditorTree tree;
    tree.busName = QStringLiteral(":1.42");
    tree.rootPath = field;
    tree.pid = FakeElementAccess::pid;
    const QStringList lines = text.split(u'\n');
    tree.add(-1, "AXGroup", QString(lines.size(), testing::objectReplacement), "div");
    for (const QString& line : lines)
        tree.add(0, "AXParagraph", line, "p");
    return tree.nodes;
}

// A write over both paragraphs selects its range with the keys from a caret it sets first: a
// browser held up shows that caret late, or loses the set; the keys wait for it.
TEST_F(GrammarPolishWebEditorWriteTest, aBlockWritesCaretShownLateStillGetsItsKeys)
{
    const QString two = QStringLiteral("Teh first line is hear.\nTeh second line.");
    using B = FakeElementAccess::SelectionSetBehaviour;
    for (const auto& [behaviour, name] : {std::pair{B::apply, "shown at once"}, std::pair{B::answersLate, "shown late"},
                                          std::pair{B::firstLost, "the first set lost"}}) {
        SCOPED_TRACE(name);
        reset();
        const GrammarPolishTarget target = selectInEditor(QStringLiteral("firefox"), two, AXRange{0, two.size()},
                                                          paragraphs);
        // Its selection read in the value's offsets: the fake's positions are the root's own.
        (*fake->access)[field].reportsSelectedText = false;
        fake->access->setSelectionSetBehaviour(behaviour, std::chrono::milliseconds(1200));
        fake->services.desktop.insertMarkupThroughWriter =
            [this](QString text, QString) -> QCoro::Task<AccessibilityKit::AXWriteReceipt> {
            fake->access->replaceSelection(field, text);
            co_return AccessibilityKit::AXWriteReceipt{};
        };
        write(target, QStringLiteral("The first line is here.\nThe second line."));
        EXPECT_FALSE(fake->logged(QStringLiteral("Block write caret never showed before the keys")));
        EXPECT_FALSE(fake->desktop.keys.isEmpty()) << "no key was sent";
    }
}

// A write over both paragraphs writes the second anew, where Firefox keeps no attribute of its own
// the tree does not give (a style, an alignment, a title, an id): the selection is copied first and
// pasted from the copy. A copy that cannot keep it (the clipboard unavailable, no markup copied, a
// copy that reads otherwise) writes nothing: the editor and the user's clipboard as they were, the
// card saying why.
TEST_F(GrammarPolishWebEditorWriteTest, aBlockWrittenAnewWhoseOwnAttributesNoCopyKeepsIsNotWritten)
{
    const QString two = QStringLiteral("Teh first line is hear.\nTeh second line.");
    const QString rewritten = QStringLiteral("The first line is here.\nThe second line.");
    const QString usersClipboard = QStringLiteral("the user's own words");
    // The paste runs from the first change on, the first block's tags gone from the copy.
    const auto copyOf = [](const char* attribute, const char* second) -> QString {
        return QStringLiteral(R"(<meta charset="utf-8"><p>eh first line is hear.</p><p %1>%2</p>)")
            .arg(QLatin1String(attribute), QLatin1String(second));
    };
    const auto pastedWith = [](const char* attribute) -> QString {
        return QStringLiteral(R"(<meta charset="utf-8">he first line is here.<p %1>The second line.</p>)")
            .arg(QLatin1String(attribute));
    };
    const struct
    {
        const char* name;
        // The selection as the browser copies it; none where the copy gives no markup.
        std::optional<QString> copied;
        // The markup pasted; none where nothing is written.
        std::optional<QString> pasted;
    } cases[] = {
        {"the clipboard unavailable or no markup copied", std::nullopt, std::nullopt},
        {"a centring's copy that reads otherwise", copyOf(R"(style="text-align: center;")", "Another line."),
         std::nullopt},
        {"an alignment's copy that reads otherwise", copyOf(R"(align="center")", "Another line."), std::nullopt},
        {"an id's copy that reads otherwise", copyOf(R"(id="second")", "Another line."), std::nullopt},
        {"a centring's copy that keeps it", copyOf(R"(style="text-align: center;")", "Teh second line."),
         pastedWith(R"(style="text-align: center;")")},
        {"a title's copy that keeps it", copyOf(R"(title="Second")", "Teh second line."),
         pastedWith(R"(title="Second")")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        const GrammarPolishTarget target = selectInEditor(QStringLiteral("firefox"), two, AXRange{0, two.size()},
                                                          paragraphs);
        (*fake->access)[field].reportsSelectedText = false;
        QString clipboard = usersClipboard;
        int copies = 0;
        fake->services.desktop.copySelectionMarkup = [&copies, &c]() -> QCoro::Task<std::optional<QString>> {
            ++copies;
            std::optional<QString> copy = c.copied;
            co_return copy;
        };
        QStringList markups;
        fake->services.desktop.insertMarkupThroughWriter =
            [this, &markups, &clipboard](QString text, QString html) -> QCoro::Task<AccessibilityKit::AXWriteReceipt> {
            markups.append(html);
            clipboard = html;
            fake->desktop.undoTexts.append(this->text());
            fake->access->replaceSelection(field, text);
            co_return AccessibilityKit::AXWriteReceipt{};
        };
        const GrammarPolishReplaceOutcome outcome = write(target, rewritten);
        EXPECT_EQ(copies, 1) << "the selection was not copied first";
        if (c.pasted) {
            EXPECT_EQ(outcome.path, Path::paste);
            EXPECT_EQ(markups, QStringList{*c.pasted}) << "not pasted from the copy";
            EXPECT_EQ(text(), rewritten);
            continue;
        }
        EXPECT_EQ(outcome.path, Path::failed);
        EXPECT_EQ(outcome.failure, GrammarPolishWriteFailure::changesFormatting) << "the card would not say why";
        EXPECT_TRUE(markups.isEmpty()) << "pasted though the block's attribute would go";
        EXPECT_EQ(fake->desktop.undos, 0);
        EXPECT_EQ(text(), two);
        EXPECT_EQ(clipboard, usersClipboard);
        EXPECT_TRUE(fake->logged(QStringLiteral("Block write refused because")));
    }
}

TEST(GrammarPolishRematerialization, aParagraphThatLostItsBulletRebasesAReplacementThatKeptIt)
{
    const QString bullet = QStringLiteral("\u2022 ");
    EXPECT_EQ(rebasedReplacement(bullet + QStringLiteral("old text"), QStringLiteral("old text"),
                                 bullet + QStringLiteral("new text")),
              QStringLiteral("new text"));
    EXPECT_EQ(
        rebasedReplacement(bullet + QStringLiteral("old text"), QStringLiteral("old text"), QStringLiteral("new text")),
        QStringLiteral("new text"));
    EXPECT_EQ(rebasedReplacement(QStringLiteral("same"), QStringLiteral("same"), QStringLiteral("x")),
              QStringLiteral("x"));
    EXPECT_EQ(
        rebasedReplacement(QStringLiteral("much longer old text"), QStringLiteral("old text"), QStringLiteral("x")),
        std::nullopt);
}

TEST(GrammarPolishRematerialization, aTargetWithoutRematerializationProofIsReturnedUntouched)
{
    GrammarPolishTarget target;
    target.text = QStringLiteral("para");
    target.ambientContext = GrammarPolishAmbientTargetContext{};
    target.ambientContext->writeProof = GrammarPolishAmbientWriteProof::authoritativeSelectionRange;
    int focused = 0;
    GrammarPolishRematerializationClient client;
    client.focusTarget = [&focused](const AXElementRef&) {
        ++focused;
        return true;
    };
    const auto same = QCoro::waitFor(rematerializeAmbientTarget(target, client));
    ASSERT_TRUE(same);
    EXPECT_EQ(same->text, QStringLiteral("para"));
    target.ambientContext->writeProof = GrammarPolishAmbientWriteProof::requiresRematerialization;
    EXPECT_FALSE(QCoro::waitFor(rematerializeAmbientTarget(target, client)));
    EXPECT_EQ(focused, 0);
}

} // namespace
} // namespace vorela::grammar_polish
