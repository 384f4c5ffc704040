#include "GrammarPolish/Target/grammar_polish_block_write.h"

#include "AccessibilityKit/ax_keystroke_writer.h"
#include "AccessibilityKit/ax_values.h"
#include "Foundation/user_perceived_characters.h"
#include "GrammarPolish/Target/grammar_polish_block_plan.h"
#include "GrammarPolish/Target/grammar_polish_write_steps.h"
#include "GrammarPolish/Target/grammar_polish_write_tiers.h"
#include "GrammarPolish/Target/grammar_polish_write_verification.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace vorela::grammar_polish::GrammarPolishBlockWrite {

using namespace AccessibilityKit;
using Document = GrammarPolishEditorDocument;
using GrammarPolishBlockPlan::LastBlock;
using GrammarPolishBlockPlan::Plan;
using GrammarPolishBlockPlan::Refusal;
using GrammarPolishWriteBack::failedBecause;
using GrammarPolishWriteSteps::flag;
using GrammarPolishWriteSteps::lineBreak;
using GrammarPolishWriteSteps::pause;

bool crossesLines(const GrammarPolishTarget& target, const GrammarPolishEffectiveWrite& write)
{
    if (write.text.contains(lineBreak))
        return true;
    return write.valueRange && write.valueRange->location >= 0
        && write.valueRange->location + write.valueRange->length <= target.fullText.size()
        && QStringView(target.fullText).mid(write.valueRange->location, write.valueRange->length).contains(lineBreak);
}

namespace {

// Each key moves a browser's selection a millisecond or two after the last: beyond this many
// words the write would keep the user waiting for seconds.
constexpr qsizetype maximumSelectionWords = 3000;
constexpr auto selectionSettle = std::chrono::milliseconds(300);
// After a run of keys: the time a busy browser takes for each, and a little more; a selection
// that stays as it is this long has taken them all (a browser at a load of 50 paused for more
// than 150 ms between two).
constexpr auto keysSettle = std::chrono::milliseconds(500);
constexpr int keyMilliseconds = 10;
constexpr auto selectionQuiet = std::chrono::milliseconds(300);
constexpr int mendingRounds = 4;
// Farther than this many characters, the selection goes a word at a time first; its landing is not
// known beforehand, so it is taken once the selection stayed as it is for `wordsQuiet`.
constexpr qsizetype charactersByWord = 400;
constexpr auto wordsQuiet = std::chrono::milliseconds(600);
constexpr auto selectionPoll = std::chrono::milliseconds(10);

qsizetype nextGrapheme(const QString& text, qsizetype at)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(at);
    const qsizetype after = finder.toNextBoundary();
    return after < 0 ? at + 1 : after;
}

qsizetype graphemesBetween(const QString& text, qsizetype from, qsizetype to)
{
    return fdn::userPerceivedCharacterCount(QStringView(text).mid(from, to - from));
}

// How many words lie between `from` and `to`, as Unicode tells words ("isn't" and "3.5" one
// each). A browser's Ctrl+Shift+arrow stops at least once in each (and at punctuation too), so
// that many presses, less a margin, never take the selection past `to`.
qsizetype wordsBetween(const QString& text, qsizetype from, qsizetype to)
{
    const QString part = text.mid(from, to - from);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, part);
    qsizetype words = 0;
    qsizetype at = 0;
    while (at < part.size()) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        const QStringView segment = QStringView(part).mid(at, next - at);
        if (std::any_of(segment.begin(), segment.end(), [](QChar unit) { return unit.isLetterOrNumber(); }))
            ++words;
        at = next;
    }
    return words;
}

// The selection where its words are, placed through the document as it stands before the paste.
std::optional<GrammarPolishUTF16Range> liveSelection(GrammarPolishTargetServices& services, const Document& document)
{
    const std::optional<AXOpaqueValueRef> positions = services.access->opaque(AXAttribute::selectedTextMarkerRange,
                                                                              document.editor);
    const auto* ends = positions ? std::get_if<Platform::Accessibility::TextPositionRange>(&positions->value) : nullptr;
    const std::optional<qsizetype> start = ends ? document.offsetOf(ends->start) : std::nullopt;
    const std::optional<qsizetype> end = ends ? document.offsetOf(ends->end) : std::nullopt;
    if (start && end)
        return GrammarPolishUTF16Range{std::min(*start, *end), std::abs(*end - *start)};
    // Words the tree holds no element of (a text run below a link): read in the value's offsets.
    const std::optional<AXRange> read = services.access->range(AXAttribute::selectedTextRange, document.editor);
    if (!read)
        return std::nullopt;
    return GrammarPolishUTF16Range{read->location, read->length};
}

// Polls the selection until it reads `expected` (none: until it has stayed as it is for
// `quietFor`), or `settle` has passed and it has stayed as it is for `quietFor` since (a busy browser takes keys
// long after they were sent, and pauses between them); what it read last.
QCoro::Task<std::optional<GrammarPolishUTF16Range>> settledSelection(
    GrammarPolishTargetServices& services, const Document& document, std::optional<GrammarPolishUTF16Range> expected,
    std::chrono::milliseconds settle, std::chrono::milliseconds quietFor = selectionQuiet)
{
    const fdn::UptimeInstant deadline = services.now() + settle;
    const fdn::UptimeInstant last = deadline + settle + quietFor;
    std::optional<GrammarPolishUTF16Range> previous = liveSelection(services, document);
    fdn::UptimeInstant since = services.now();
    while (true) {
        const std::optional<GrammarPolishUTF16Range> read = liveSelection(services, document);
        if (expected && read == expected)
            co_return read;
        if (read != previous)
            since = services.now();
        previous = read;
        const bool quiet = services.now() - since >= quietFor;
        if ((quiet && (!expected || services.now() >= deadline)) || services.now() >= last)
            co_return read;
        co_await pause(services, selectionPoll);
    }
}

// Makes the selection `wanted`, whose ends lie in two blocks, from a caret at one end with the
// keys: from its start rightwards, from its end with Ctrl+Shift+Home then rightwards, or from its
// start with Ctrl+Shift+End then leftwards, whichever is nearest. The moving end goes a word at a
// time (Ctrl+Shift and an arrow) to a few words short, then by what it still misses, a word or a
// character at a time; each run of keys is waited out before the next (a busy browser takes

// A selection made with the keys: the end they leave where it is (the caret they start from),
// the end they move and where that must come to.
struct KeyedSelection
{
    const Document& document;
    GrammarPolishUTF16Range wanted;
    qsizetype caret = 0;
    qsizetype target = 0;

    GrammarPolishUTF16Range rangeWith(qsizetype moving) const
    {
        return GrammarPolishUTF16Range{std::min(moving, caret), std::abs(moving - caret)};
    }
    // Where a read says the moving end is; none where the fixed end moved too.
    std::optional<qsizetype> movingOf(const std::optional<GrammarPolishUTF16Range>& read) const
    {
        if (!read || (read->location != caret && read->location + read->length != caret))
            return std::nullopt;
        return read->location == caret ? read->location + read->length : read->location;
    }
    qsizetype graphemesTo(qsizetype moving) const
    {
        return graphemesBetween(document.text(), std::min(moving, target), std::max(moving, target));
    }
    quint16 arrowTo(qsizetype moving) const { return moving < target ? AXKeyCodes::rightArrow : AXKeyCodes::leftArrow; }
};

// A busy browser may show the caret late, or lose a set that came while it was held up: it is
// set again each round until it reads back, for as long as a write waits for its selection.
QCoro::Task<bool> placeCaret(GrammarPolishTargetServices& services, const Document& document, qsizetype caret)
{
    const GrammarPolishUTF16Range caretAt{caret, 0};
    const fdn::UptimeInstant caretDeadline = services.now() + GrammarPolishWriteBack::writeSelectionConfirmationTimeout;
    std::optional<GrammarPolishUTF16Range> placed;
    do {
        GrammarPolishWriteBack::restoreSelection(services, caretAt, document.editor);
        placed = co_await settledSelection(services, document, caretAt, selectionSettle);
    } while (placed != caretAt && services.now() < caretDeadline);
    if (placed != caretAt) {
        services.logger.warning("Block write caret never showed before the keys");
        co_return false;
    }
    co_return true;
}

// A jump to the editor's start or end first (Ctrl+Shift+Home or End), waited out to where it
// lands.
QCoro::Task<bool> jumpToTheEditorsEnd(GrammarPolishTargetServices& services, const KeyedSelection& selection,
                                      bool toItsStart)
{
    const qsizetype landing = toItsStart ? 0 : selection.document.text().size();
    const bool jumped = co_await services.desktop.pressChord(toItsStart ? AXKeyCodes::home : AXKeyCodes::end,
                                                             AXKeyFlags::shift | AXKeyFlags::control, 1);
    Q_UNUSED(jumped);
    const std::optional<GrammarPolishUTF16Range> landed = co_await settledSelection(
        services, selection.document, selection.rangeWith(landing), keysSettle + selectionSettle);
    if (landed != selection.rangeWith(landing)) {
        services.logger.warning("Block write selection never came to the editor's end");
        co_return false;
    }
    co_return true;
}

// Far off, a word at a time, never past the target (the browser stops at least once a word), the
// landing waited out as it is not known beforehand; where the moving end came to, none where the
// target is too far for the keys.
QCoro::Task<std::optional<qsizetype>> closerByWords(GrammarPolishTargetServices& services,
                                                    const KeyedSelection& selection, qsizetype moving)
{
    const QString& value = selection.document.text();
    for (int burst = 0; burst < mendingRounds; ++burst) {
        if (selection.graphemesTo(moving) <= charactersByWord)
            break;
        const qsizetype words = wordsBetween(value, std::min(moving, selection.target),
                                             std::max(moving, selection.target));
        if (words > maximumSelectionWords) {
            services.logger.warning(QStringLiteral("Block write selection too far for the keys words=")
                                    + QString::number(words));
            co_return std::nullopt;
        }
        const int presses = int(words - 2);
        const bool pressed = co_await services.desktop.pressChord(selection.arrowTo(moving),
                                                                  AXKeyFlags::shift | AXKeyFlags::control, presses);
        Q_UNUSED(pressed);
        const std::optional<qsizetype> landed = selection.movingOf(
            co_await settledSelection(services, selection.document, std::nullopt,
                                      keysSettle + std::chrono::milliseconds(keyMilliseconds * presses), wordsQuiet));
        if (!landed)
            break;
        moving = *landed;
    }
    co_return moving;
}

// Then a character at a time, where it lands known; whether the moving end came to the target.
QCoro::Task<bool> onByCharacters(GrammarPolishTargetServices& services, const KeyedSelection& selection,
                                 qsizetype moving)
{
    for (int round = 0; round < mendingRounds; ++round) {
        if (moving == selection.target) {
            services.logger.debug(QStringLiteral("Block write selected with keys rounds=") + QString::number(round));
            co_return true;
        }
        const int presses = int(std::max<qsizetype>(selection.graphemesTo(moving), 1));
        const bool pressed = co_await services.desktop.pressChord(selection.arrowTo(moving), AXKeyFlags::shift,
                                                                  presses);
        Q_UNUSED(pressed);
        const std::optional<qsizetype> read = selection.movingOf(
            co_await settledSelection(services, selection.document, selection.wanted,
                                      keysSettle + std::chrono::milliseconds(keyMilliseconds * presses)));
        if (!read)
            break;
        moving = *read;
    }
    if (moving == selection.target)
        co_return true;
    services.logger.warning("Block write selection never came to the paste's range");
    co_return false;
}

// Makes the selection `wanted`, whose ends lie in two blocks, from a caret at one end with the
// keys: from its start rightwards, from its end with Ctrl+Shift+Home then rightwards, or from its
// start with Ctrl+Shift+End then leftwards, whichever is nearest. The moving end goes a word at a
// time (Ctrl+Shift and an arrow) to a few words short, then by what it still misses, a word or a
// character at a time; each run of keys is waited out before the next (a busy browser takes
// them long after they were sent).
QCoro::Task<bool> selectWithKeys(GrammarPolishTargetServices& services, const Document& document,
                                 GrammarPolishUTF16Range wanted)
{
    const QString& value = document.text();
    const qsizetype start = wanted.location;
    const qsizetype end = start + wanted.length;
    const qsizetype forward = graphemesBetween(value, start, end);
    const qsizetype fromHome = 1 + graphemesBetween(value, 0, start);
    const qsizetype fromEnd = 1 + graphemesBetween(value, end, value.size());
    const qsizetype cheapest = std::min({forward, fromHome, fromEnd});
    if (!services.desktop.pressChord)
        co_return false;
    const bool startMoves = cheapest == fromHome && cheapest != forward;
    const KeyedSelection selection{document, wanted, startMoves ? end : start, startMoves ? start : end};
    if (!co_await placeCaret(services, document, selection.caret))
        co_return false;
    if (cheapest != forward && !co_await jumpToTheEditorsEnd(services, selection, startMoves))
        co_return false;
    const qsizetype from = cheapest == forward ? selection.caret : (startMoves ? 0 : value.size());
    const std::optional<qsizetype> moving = co_await closerByWords(services, selection, from);
    if (!moving)
        co_return false;
    co_return co_await onByCharacters(services, selection, *moving);
}

// Whether `read` is `at`, or where `at` starts a line, the end of the line before, which is how
// Firefox reads a position at an item's start.
bool readsAt(const QString& value, std::optional<qsizetype> read, qsizetype at)
{
    return read && (*read == at || (at > 0 && value[at - 1] == lineBreak && *read == at - 1));
}

// One plain or shifted arrow, waited out until the selection moves off `before`; where it came to.
QCoro::Task<std::optional<GrammarPolishUTF16Range>> onePress(GrammarPolishTargetServices& services,
                                                             const Document& document, quint16 arrow, quint64 flags,
                                                             GrammarPolishUTF16Range before)
{
    const bool pressed = co_await services.desktop.pressChord(arrow, flags, 1);
    Q_UNUSED(pressed);
    const fdn::UptimeInstant deadline = services.now() + keysSettle + selectionSettle;
    std::optional<GrammarPolishUTF16Range> read = liveSelection(services, document);
    while (read == before && services.now() < deadline) {
        co_await pause(services, selectionPoll);
        read = liveSelection(services, document);
    }
    co_return read;
}

// A caret at an item's start, reached from inside its first character with one Left seen to move
// off (Firefox reads that start as the end of the line before); where it reads, none where it never
// came there.
QCoro::Task<std::optional<qsizetype>> caretAtAnItemsStart(GrammarPolishTargetServices& services,
                                                          const Document& document, qsizetype start)
{
    const QString& value = document.text();
    const qsizetype inside = nextGrapheme(value, start);
    if (!co_await placeCaret(services, document, inside))
        co_return std::nullopt;
    const std::optional<GrammarPolishUTF16Range> caret = co_await onePress(services, document, AXKeyCodes::leftArrow, 0,
                                                                           GrammarPolishUTF16Range{inside, 0});
    if (!caret || caret->length != 0 || !readsAt(value, caret->location, start)) {
        services.logger.warning("Block write caret never came to the first item's start");
        co_return std::nullopt;
    }
    co_return caret->location;
}

// From the start of one item to the start of another: Firefox reads either as the end of the line
// before, so each is reached from inside the words after it, where it reads unmistakably, with one
// arrow back, seen to move off: the caret a Left from the first character, the selection a
// Shift+Left from the character after the range.
QCoro::Task<bool> selectBetweenItemStarts(GrammarPolishTargetServices& services, const Document& document,
                                          qsizetype start, qsizetype end)
{
    const QString& value = document.text();
    if (!services.desktop.pressChord || end >= value.size())
        co_return false;
    const std::optional<qsizetype> caret = co_await caretAtAnItemsStart(services, document, start);
    if (!caret)
        co_return false;
    const qsizetype past = nextGrapheme(value, end);
    const KeyedSelection selection{document, GrammarPolishUTF16Range{*caret, past - *caret}, *caret, past};
    const std::optional<qsizetype> moving = co_await closerByWords(services, selection, start);
    if (!moving || !co_await onByCharacters(services, selection, *moving))
        co_return false;
    const std::optional<GrammarPolishUTF16Range> back = co_await onePress(services, document, AXKeyCodes::leftArrow,
                                                                          AXKeyFlags::shift, selection.wanted);
    if (!back || back->location != *caret || !readsAt(value, back->location + back->length, end)) {
        services.logger.warning("Block write selection never came to the item's start after the range");
        co_return false;
    }
    co_return true;
}

// From an item's start (`caretAtAnItemsStart`) to the editor's end with
// Ctrl+Shift+End, in the empty last line starting at `end`: the one place there, which Firefox reads
// at that line's start, as the end of the line before, or after its `<br>`.
QCoro::Task<bool> selectFromAnItemToTheEditorsEnd(GrammarPolishTargetServices& services, const Document& document,
                                                  qsizetype start, qsizetype end)
{
    const QString& value = document.text();
    if (!services.desktop.pressChord || start >= value.size())
        co_return false;
    const std::optional<qsizetype> caret = co_await caretAtAnItemsStart(services, document, start);
    if (!caret)
        co_return false;
    const bool jumped = co_await services.desktop.pressChord(AXKeyCodes::end, AXKeyFlags::shift | AXKeyFlags::control,
                                                             1);
    Q_UNUSED(jumped);
    const std::optional<GrammarPolishUTF16Range> read = co_await settledSelection(
        services, document, GrammarPolishUTF16Range{*caret, end - *caret}, keysSettle + selectionSettle);
    const qsizetype landed = read ? read->location + read->length : -1;
    if (!read || read->location != *caret || !(readsAt(value, landed, end) || landed == value.size())) {
        services.logger.warning("Block write selection never came to the editor's end");
        co_return false;
    }
    co_return true;
}

// The editor's whole content selected with Ctrl+A, from a caret in it, waited out until the
// selection reads as all of it.
QCoro::Task<bool> selectTheWholeEditor(GrammarPolishTargetServices& services, const Document& document)
{
    if (!services.desktop.pressChord || !co_await placeCaret(services, document, 0))
        co_return false;
    const GrammarPolishUTF16Range whole{0, document.text().size()};
    const bool pressed = co_await services.desktop.pressChord(AXKeyCodes::a, AXKeyFlags::control, 1);
    Q_UNUSED(pressed);
    const std::optional<GrammarPolishUTF16Range> read = co_await settledSelection(services, document, whole,
                                                                                  keysSettle + selectionSettle);
    if (read != whole) {
        services.logger.warning("Block write selection never came to the editor's whole content");
        co_return false;
    }
    co_return true;
}

// The range selected through the bus; a selection over whole blocks from a caret first.
QCoro::Task<bool> selectThroughTheBus(GrammarPolishTargetServices& services, const Document& document, const Plan& plan)
{
    if (plan.overWholeBlocks) {
        GrammarPolishWriteBack::restoreSelection(services, GrammarPolishUTF16Range{plan.range.location, 0},
                                                 document.editor);
        const std::optional<GrammarPolishUTF16Range> caret = co_await settledSelection(
            services, document, GrammarPolishUTF16Range{plan.range.location, 0}, selectionSettle);
        Q_UNUSED(caret);
    }
    GrammarPolishWriteBack::restoreSelection(services, plan.range, document.editor);
    const std::optional<GrammarPolishUTF16Range> read = co_await settledSelection(services, document, plan.range,
                                                                                  selectionSettle);
    co_return read == plan.range;
}

// The editor's document with its markup: the one given where it is this editor's, else read.
std::optional<Document> documentWithMarkup(GrammarPolishTargetServices& services, const GrammarPolishTarget& target,
                                           const std::shared_ptr<const GrammarPolishEditorDocument>& document)
{
    if (document && document->hasMarkup && document->editor.isSameElement(target.element))
        return *document;
    return Document::read(*services.access, target.element, true);
}

GrammarPolishReplaceOutcome refusedOutcome(GrammarPolishTargetServices& services, const Refusal& refusal)
{
    services.logger.warning(QStringLiteral("Block write refused because ") + refusal.reason);
    GrammarPolishReplaceOutcome outcome = failedBecause(refusal.failure);
    outcome.losesElements = refusal.losesElements;
    outcome.lostWords = refusal.lostWords;
    return outcome;
}

GrammarPolishReplaceOutcome unwritable(GrammarPolishTargetServices& services, const char* why)
{
    services.logger.warning(why);
    GrammarPolishReplaceOutcome outcome = failedBecause(GrammarPolishWriteFailure::other);
    outcome.unwritable = true;
    return outcome;
}

QCoro::Task<bool> broughtToTheFront(GrammarPolishTargetServices& services, const GrammarPolishTarget& target,
                                    GrammarPolishPreflightClient& preflightClient)
{
    const bool focused = preflightClient.focusTarget(target.element);
    const bool frontmost = co_await GrammarPolishWriteBack::waitUntilFrontmost(
        services, target.element.pid, GrammarPolishWriteBack::frontmostTimeout);
    services.logger.debug(QStringLiteral("Block write focusSucceeded=") + flag(focused) + QStringLiteral(" frontmost=")
                          + flag(frontmost));
    if (!frontmost)
        services.logger.warning("Block write aborted because the target app is not frontmost");
    co_return frontmost;
}

// What the paste writes: the application's own copy of the selection, rewritten, where the tree's
// markup would lose what only the copy shows; or why the write is not made.
struct PastedMarkup
{
    std::optional<QString> copied;
    std::optional<GrammarPolishReplaceOutcome> refused;
};

// A block written anew (Firefox's last one; in Chromium one wholly between the blocks the paste
// merges into) would lose an attribute of its own, which the tree does not give (a style, an
// alignment, a title, an id): the editor's own markup alone keeps it. Only the copy shows such an
// attribute (a centring shows in no text attribute), so these writes are copied first, and one
// whose copy cannot keep it is not made.
QCoro::Task<PastedMarkup> pastedMarkup(GrammarPolishTargetServices& services, const Document& before, const Plan& paste,
                                       LastBlock lastBlock)
{
    const auto refused = [&](const char* why) {
        services.logger.warning(why);
        return PastedMarkup{std::nullopt, failedBecause(GrammarPolishWriteFailure::changesFormatting)};
    };
    if (paste.typed && !services.desktop.copySelectionMarkup)
        co_return refused("Block write refused because no copy shows the typed items' own attributes");
    const bool writesBlocksAnew = lastBlock == LastBlock::writtenAnew
        || (paste.acrossBlocks && !paste.overWholeBlocks && !paste.rebuilt.isEmpty());
    if (!writesBlocksAnew || !services.desktop.copySelectionMarkup)
        co_return PastedMarkup{};
    const std::optional<qsizetype> first = before.blockAt(paste.range.location, false);
    // Typed items are copies of the first: its own attributes count too.
    const bool mergesIntoFirst = first && !paste.rebuilt.contains(*first) && !paste.typed && !paste.wholeEditor;
    const GrammarPolishWriteBack::CopiedMarkup copy = co_await GrammarPolishWriteBack::copiedBlockMarkup(
        services, before.text().mid(paste.range.location, paste.range.length), paste.text, mergesIntoFirst);
    if (!copy.copied || (copy.attributedBlocks && !copy.html))
        co_return refused(copy.copied ? "Block write refused because a block's own attributes would not be kept"
                                      : "Block write refused because no copy shows the blocks' own attributes");
    const bool coloured = GrammarPolishWriteVerification::showsColoursOfItsOwn(before, paste.range);
    // Typed words take the formatting at the caret, and every typed item the first's attributes.
    if (paste.typed && (copy.attributedBlocks || coloured))
        co_return refused("Block write refused because typed items would not keep their formatting");
    if (copy.attributedBlocks || coloured)
        co_return PastedMarkup{copy.html, std::nullopt};
    co_return PastedMarkup{};
}

QCoro::Task<void> pasteOrType(GrammarPolishTargetServices& services, const Plan& paste,
                              const std::optional<QString>& copied)
{
    if (paste.typed) {
        const bool typed = co_await services.desktop.typeText(paste.text);
        services.logger.info(QStringLiteral("Block write typed posted=") + flag(typed));
    } else {
        const AXWriteReceipt receipt = co_await services.desktop.insertMarkupThroughWriter(paste.text,
                                                                                           copied.value_or(paste.html));
        services.logger.info(QStringLiteral("Block write pasted outcome=") + receipt.outcome.label());
    }
}

// The editor read back: the paste's words where it landed, and nothing else changed; otherwise
// undone with one Ctrl+Z.
QCoro::Task<GrammarPolishReplaceOutcome> verifiedOutcome(GrammarPolishTargetServices& services,
                                                         const GrammarPolishTarget& target, const Document& before,
                                                         const Plan& paste, std::optional<QString> copiedBefore)
{
    const GrammarPolishEffectiveWrite pasted{paste.range, paste.range, std::nullopt, paste.text};
    const GrammarPolishApplyVerdict verdict = co_await GrammarPolishWriteBack::awaitApplyVerdict(
        services, target, pasted, GrammarPolishWriteBack::failedPasteVerificationTimeout);
    if (verdict == GrammarPolishApplyVerdict::notApplied)
        co_return unwritable(services, "Block write's paste provably did not land");
    if (verdict != GrammarPolishApplyVerdict::applied) {
        services.logger.warning("Block write read back otherwise than meant change=text; undoing it");
        const bool undone = co_await GrammarPolishWriteVerification::undo(services, target, before.text());
        services.logger.info(QStringLiteral("Block write undone=") + flag(undone));
        co_return failedBecause(undone ? GrammarPolishWriteFailure::changesFormatting
                                       : GrammarPolishWriteFailure::unconfirmed);
    }
    const std::optional<GrammarPolishReplaceOutcome> undone = co_await GrammarPolishWriteVerification::undoneIfUnmeant(
        services, target, before, paste.range, paste.text, paste.renamed, std::move(copiedBefore));
    if (undone)
        co_return *undone;
    co_return GrammarPolishReplaceOutcome{
        paste.typed ? GrammarPolishReplacePath::typing : GrammarPolishReplacePath::paste, std::nullopt, false};
}

// The words of the heading a paste merges its first line into, in an editor that keeps the block
// it starts in (Chromium). Where the editor or its page sets its own font, Chromium writes those
// words in a span of that font, whatever markup carries them (their own heading, the copy, a size
// relative to the editor's), and the read-back undoes the write: the card names that heading.
std::optional<QString> mergedHeadingsWords(const Document& before, const Plan& paste, LastBlock lastBlock)
{
    static const QStringList headings{QStringLiteral("h1"), QStringLiteral("h2"), QStringLiteral("h3"),
                                      QStringLiteral("h4"), QStringLiteral("h5"), QStringLiteral("h6")};
    if (lastBlock != LastBlock::keptByTheEditor || !paste.acrossBlocks)
        return std::nullopt;
    const std::optional<qsizetype> first = before.blockAt(paste.range.location, false);
    if (!first || paste.rebuilt.contains(*first))
        return std::nullopt;
    const Document::Block& block = before.blocks[*first];
    if (!headings.contains(before.nodes[block.node].tag) || paste.range.location <= block.start)
        return std::nullopt;
    return before.text().mid(block.start, block.end - block.start);
}

} // namespace

QCoro::Task<GrammarPolishReplaceOutcome> write(GrammarPolishTargetServices& services, GrammarPolishTarget target,
                                               GrammarPolishEffectiveWrite write,
                                               GrammarPolishPreflightClient preflightClient,
                                               std::shared_ptr<const GrammarPolishEditorDocument> document)
{
    const std::optional<Document> before = documentWithMarkup(services, target, document);
    if (!before) {
        services.logger.warning("Block write aborted because the editor's blocks could not be read");
        co_return failedBecause(GrammarPolishWriteFailure::other);
    }
    if (before->text() != target.fullText || !write.valueRange) {
        services.logger.warning("Block write aborted because the editor's text changed");
        co_return failedBecause(GrammarPolishWriteFailure::textChanged);
    }
    const LastBlock lastBlock = services.familyOf(target.element.pid) == AccessibilityKit::AXAppFamily::firefox
        ? LastBlock::writtenAnew
        : LastBlock::keptByTheEditor;
    const std::variant<Plan, Refusal> planned = GrammarPolishBlockPlan::plan(*before, *write.valueRange, write.text,
                                                                             lastBlock);
    if (const Refusal* refusal = std::get_if<Refusal>(&planned))
        co_return refusedOutcome(services, *refusal);
    const Plan& paste = std::get<Plan>(planned);
    services.logger.debug(QStringLiteral("Block write range=") + rangeDescription(paste.range)
                          + QStringLiteral(" acrossBlocks=") + flag(paste.acrossBlocks) + QStringLiteral(" rebuilt=")
                          + QString::number(paste.rebuilt.size()));
    if (paste.typed ? !services.desktop.typeText : !services.desktop.insertMarkupThroughWriter)
        co_return unwritable(services,
                             paste.typed ? "Block write aborted: no typing here"
                                         : "Block write aborted: no paste with markup here");
    if (!co_await broughtToTheFront(services, target, preflightClient))
        co_return failedBecause(GrammarPolishWriteFailure::other);
    std::optional<QString> copiedBefore = co_await GrammarPolishWriteVerification::copiedEditor(services, target);
    bool selected = false;
    if (paste.wholeEditor)
        selected = co_await selectTheWholeEditor(services, *before);
    else if (paste.toTheEditorsEnd)
        selected = co_await selectFromAnItemToTheEditorsEnd(services, *before, paste.range.location,
                                                            paste.range.location + paste.range.length);
    else if (paste.betweenItemStarts)
        selected = co_await selectBetweenItemStarts(services, *before, paste.range.location,
                                                    paste.range.location + paste.range.length);
    else if (paste.acrossBlocks)
        selected = co_await selectWithKeys(services, *before, paste.range);
    else
        selected = co_await selectThroughTheBus(services, *before, paste);
    if (!selected) {
        services.logger.warning("Block write aborted because the paste's range could not be selected");
        co_return failedBecause(GrammarPolishWriteFailure::other);
    }
    const PastedMarkup markup = co_await pastedMarkup(services, *before, paste, lastBlock);
    if (markup.refused)
        co_return *markup.refused;
    co_await pasteOrType(services, paste, markup.copied);
    GrammarPolishReplaceOutcome outcome = co_await verifiedOutcome(services, target, *before, paste,
                                                                   std::move(copiedBefore));
    if (outcome.path == GrammarPolishReplacePath::failed
        && outcome.failure == GrammarPolishWriteFailure::changesFormatting && outcome.lostWords.isEmpty()) {
        if (const std::optional<QString> heading = mergedHeadingsWords(*before, paste, lastBlock))
            outcome.lostWords = *heading;
    }
    co_return outcome;
}

} // namespace vorela::grammar_polish::GrammarPolishBlockWrite
