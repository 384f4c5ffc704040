#include "GrammarPolish/Target/grammar_polish_write_verification.h"

#include "AccessibilityKit/ax_embedded_text.h"
#include "AccessibilityKit/ax_keystroke_writer.h"
#include "AccessibilityKit/ax_values.h"
#include "GrammarPolish/Target/grammar_polish_write_back.h"
#include "GrammarPolish/Target/grammar_polish_write_steps.h"
#include "GrammarPolish/Target/grammar_polish_write_tiers.h"
#include "GrammarPolishKit/grammar_polish_copied_markup.h"

#include <QSet>

#include <algorithm>

namespace vorela::grammar_polish::GrammarPolishWriteVerification {

using namespace AccessibilityKit;
using Document = GrammarPolishEditorDocument;
using GrammarPolishWriteBack::failedBecause;
using GrammarPolishWriteSteps::lineBreak;
using GrammarPolishWriteSteps::lineOf;

namespace {

constexpr auto undoTimeout = std::chrono::milliseconds(800);
constexpr auto undoSettle = std::chrono::milliseconds(250);
// A right write reads as meant at once; under a load of 20 Firefox's elements took more than
// 400 ms to follow its text, and a right write was undone.
constexpr auto readBackTimeout = std::chrono::milliseconds(1000);
// Beyond this many pairs of units the changed words are lined up as a whole, not unit by unit.
constexpr qsizetype alignmentCells = 4'000'000;

QStringList comparable(QStringList attributes)
{
    // A misspelling's mark comes and goes with the words.
    attributes.erase(std::remove_if(attributes.begin(), attributes.end(),
                                    [](const QString& line) { return line.startsWith(QLatin1String("invalid:")); }),
                     attributes.end());
    std::sort(attributes.begin(), attributes.end());
    return attributes;
}

// How each unit of the value is shown: the inline elements around it (tag, classes, a link's
// address) and its text's attributes; empty for a unit no element holds as its own (a line break).
QStringList unitStyles(const Document& document)
{
    QStringList styles(document.text().size());
    QSet<qsizetype> blockNodes;
    for (const Document::Block& block : document.blocks)
        blockNodes.insert(block.node);
    for (qsizetype i = 0; i < document.nodes.size(); ++i) {
        const GrammarPolishTextTreeNode& node = document.nodes[i];
        const QList<qsizetype>& offsets = document.written.offsets[i];
        if (offsets.size() < 2)
            continue;
        QString around;
        for (qsizetype at = i; at > 0 && !blockNodes.contains(at); at = document.nodes[at].parent) {
            const GrammarPolishTextTreeNode& holder = document.nodes[at];
            if (document.written.embedded[at] && AXEmbeddedTextAssembly::isInlineRole(holder.role))
                around += holder.tag + QLatin1Char('.') + holder.classes.join(u'.') + QLatin1Char('@') + holder.address
                    + QLatin1Char('|');
        }
        const QString own = around + comparable(node.textAttributes).join(u',');
        for (qsizetype j = 0; j < node.text.size() && j < offsets.size(); ++j) {
            const qsizetype at = offsets[j];
            if (node.text[j] == AXEmbeddedTextAssembly::objectReplacement || at < 0 || at >= styles.size())
                continue;
            QString style = own;
            for (const GrammarPolishTextTreeNode::TextRun& run : node.textRuns) {
                if (run.start <= j && j < run.end)
                    style = around + comparable(run.attributes).join(u',');
            }
            styles[at] = style;
        }
    }
    return styles;
}

// A unit's colours alone, for units no inline element holds; none for one such an element holds.
std::optional<QString> unitColours(const QString& style)
{
    if (style.contains(u'|'))
        return std::nullopt;
    QStringList colours;
    for (const QString& attribute : style.split(u','))
        for (const char* key : {"fg-color:", "bg-color:", "color:", "background-color:"})
            if (attribute.startsWith(QLatin1String(key)))
                colours.append(attribute);
    return colours.join(u',');
}

} // namespace

bool showsColoursOfItsOwn(const Document& document, GrammarPolishUTF16Range range)
{
    const QStringList styles = unitStyles(document);
    std::optional<QString> seen;
    for (qsizetype at = std::max<qsizetype>(range.location, 0);
         at < range.location + range.length && at < styles.size(); ++at) {
        if (styles[at].isEmpty() || document.text()[at] == lineBreak)
            continue;
        const std::optional<QString> colours = unitColours(styles[at]);
        if (!colours)
            continue;
        if (seen && *seen != *colours)
            return true;
        seen = colours;
    }
    return false;
}

namespace {

// Pairs (old, new) of the units the changed words keep, in order: their longest common run.
QList<std::pair<qsizetype, qsizetype>> keptUnits(QStringView old, QStringView now)
{
    QList<std::pair<qsizetype, qsizetype>> kept;
    const qsizetype n = old.size();
    const qsizetype m = now.size();
    if (n == 0 || m == 0 || n * m > alignmentCells)
        return kept;
    std::vector<int> lengths(std::size_t((n + 1) * (m + 1)), 0);
    const auto at = [m](qsizetype i, qsizetype j) { return std::size_t(i * (m + 1) + j); };
    for (qsizetype i = n - 1; i >= 0; --i) {
        for (qsizetype j = m - 1; j >= 0; --j)
            lengths[at(i, j)] = old[i] == now[j] ? lengths[at(i + 1, j + 1)] + 1
                                                 : std::max(lengths[at(i + 1, j)], lengths[at(i, j + 1)]);
    }
    for (qsizetype i = 0, j = 0; i < n && j < m;) {
        if (old[i] == now[j]) {
            kept.append({i, j});
            ++i;
            ++j;
        } else if (lengths[at(i + 1, j)] >= lengths[at(i, j + 1)]) {
            ++i;
        } else {
            ++j;
        }
    }
    return kept;
}

// Whether two units are shown alike, as far as the tree tells: a unit it gives no attributes for
// (Firefox leaves a block's first unit out of its runs after a paste) is no evidence either way.
bool alike(const QString& was, const QString& now)
{
    return was.isEmpty() || now.isEmpty() || was == now;
}

// The first unit of `after` not shown as meant: outside the change each unit as it was; inside,
// each unit the changed words keep as it was, and each new one as a unit it replaces, or, where
// it replaces none, as a unit beside it.
std::optional<qsizetype> firstMisstyled(const QString& value, const QStringList& was, const QStringList& now,
                                        qsizetype start, qsizetype end, const QString& text)
{
    const qsizetype shift = text.size() - (end - start);
    std::optional<qsizetype> outside;
    for (qsizetype i = 0; i < value.size() && !outside; ++i) {
        if ((i >= start && i < end) || value[i] == lineBreak)
            continue;
        const qsizetype moved = i < start ? i : i + shift;
        if (!alike(was[i], now[moved]))
            outside = moved;
    }
    const auto first = [&outside](qsizetype inside) { return outside ? std::min(*outside, inside) : inside; };
    const QList<std::pair<qsizetype, qsizetype>> kept = keptUnits(QStringView(value).mid(start, end - start), text);
    qsizetype oldFrom = 0;
    qsizetype newFrom = 0;
    for (qsizetype k = 0; k <= kept.size(); ++k) {
        const qsizetype oldTo = k < kept.size() ? kept[k].first : end - start;
        const qsizetype newTo = k < kept.size() ? kept[k].second : text.size();
        QSet<QString> allowed;
        for (qsizetype i = oldFrom; i < oldTo; ++i)
            allowed.insert(was[start + i]);
        if (oldFrom == oldTo) {
            if (start + oldFrom > 0)
                allowed.insert(was[start + oldFrom - 1]);
            if (start + oldTo < value.size())
                allowed.insert(was[start + oldTo]);
        }
        const bool told = !allowed.contains(QString());
        for (qsizetype j = newFrom; j < newTo; ++j) {
            const QString& shown = now[start + j];
            if (told && text[j] != lineBreak && !shown.isEmpty() && !allowed.contains(shown))
                return first(start + j);
        }
        if (k < kept.size()) {
            const qsizetype oldAt = start + kept[k].first;
            if (value[oldAt] != lineBreak && !alike(was[oldAt], now[start + kept[k].second]))
                return first(start + kept[k].second);
            oldFrom = kept[k].first + 1;
            newFrom = kept[k].second + 1;
        }
    }
    return outside;
}

// A block's inline elements, their kinds and addresses, without their words (which a rewrite may
// change inside one of them).
QStringList elementsOf(const Document& document, qsizetype block)
{
    QStringList found;
    for (const GrammarPolishKit::GrammarPolishInlineRun& run : document.inlineElements(block))
        found.append(run.tag + QLatin1Char('@') + run.address);
    return found;
}

// The first element of `block` written around new words that `after` shows holding other words;
// `renamed` keeps the ones of blocks further on.
std::optional<qsizetype> firstMisnamed(const Document& before, const Document& after, qsizetype block,
                                       QList<Renamed>& renamed)
{
    const QList<GrammarPolishKit::GrammarPolishInlineRun> was = before.inlineElements(block);
    const QList<GrammarPolishKit::GrammarPolishInlineRun> now = after.inlineElements(block);
    for (qsizetype i = 0; i < was.size() && i < now.size() && !renamed.isEmpty(); ++i) {
        if (renamed.constFirst().element == was[i] && renamed.takeFirst().words != now[i].text)
            return i;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> unmeantChange(const Document& before, GrammarPolishUTF16Range change, const QString& text,
                                     const Document& after, const QList<Renamed>& renamed)
{
    QList<Renamed> expectedNames = renamed;
    const QString& value = before.text();
    const qsizetype start = change.location;
    const qsizetype end = start + change.length;
    if (start < 0 || change.length < 0 || end > value.size())
        return QStringLiteral("range");
    const QString expected = value.left(start) + text + value.mid(end);
    if (after.text() != expected)
        return QStringLiteral("text");
    if (after.blocks.size() != before.blocks.size())
        return QStringLiteral("blocks=") + QString::number(before.blocks.size()) + QStringLiteral("->")
            + QString::number(after.blocks.size());
    for (qsizetype k = 0; k < before.blocks.size(); ++k) {
        const Document::Block& was = before.blocks[k];
        const Document::Block& now = after.blocks[k];
        const GrammarPolishTextTreeNode& wasNode = before.nodes[was.node];
        const GrammarPolishTextTreeNode& nowNode = after.nodes[now.node];
        const QString where = QStringLiteral(" block=") + QString::number(k);
        if (wasNode.tag != nowNode.tag || wasNode.role != nowNode.role || was.parent != now.parent)
            return QStringLiteral("kind") + where;
        if (wasNode.classes != nowNode.classes)
            return QStringLiteral("classes") + where;
        if (comparable(wasNode.textAttributes) != comparable(nowNode.textAttributes))
            return QStringLiteral("style") + where;
        if (lineOf(value, was.start) != lineOf(expected, now.start)
            || lineOf(value, was.end) != lineOf(expected, now.end))
            return QStringLiteral("lines") + where;
        if (elementsOf(before, k) != elementsOf(after, k))
            return QStringLiteral("elements") + where;
        if (const std::optional<qsizetype> element = firstMisnamed(before, after, k, expectedNames))
            return QStringLiteral("renamed element=") + QString::number(*element) + where;
    }
    if (const std::optional<qsizetype> at = firstMisstyled(value, unitStyles(before), unitStyles(after), start, end,
                                                           text))
        return QStringLiteral("attributes at=") + QString::number(*at);
    return std::nullopt;
}

QCoro::Task<bool> undo(GrammarPolishTargetServices& services, const GrammarPolishTarget& target, QString before)
{
    const auto frontmost = services.desktop.frontmostApplication ? services.desktop.frontmostApplication()
                                                                 : std::nullopt;
    if (!frontmost || frontmost->processIdentifier != target.element.pid || !services.desktop.pressChord)
        co_return false;
    const bool pressed = co_await services.desktop.pressChord(AXKeyCodes::z, AXKeyFlags::control, 1);
    if (!pressed)
        co_return false;
    // Firefox's tree read its text back as it was and, a moment later, otherwise while it was still
    // taking the undo in: the undo counts once its text has stayed as it was for a while.
    const fdn::UptimeInstant deadline = services.now() + undoTimeout;
    std::optional<fdn::UptimeInstant> restoredSince;
    while (true) {
        const std::optional<QString> value = services.access->stringValue(AXAttribute::value, target.element);
        if (value != before)
            restoredSince.reset();
        else if (!restoredSince)
            restoredSince = services.now();
        if (restoredSince && services.now() - *restoredSince >= undoSettle)
            co_return true;
        if (services.now() >= deadline + (restoredSince ? undoSettle : std::chrono::milliseconds(0)))
            co_return false;
        co_await GrammarPolishWriteSteps::pause(services, GrammarPolishWriteBack::verificationPollInterval);
    }
}

namespace {

// The editor's selection as it reads: its text positions where it has them (a long editor's range
// in the value's offsets is read through its whole tree), else its range.
struct Selection
{
    std::optional<AXOpaqueValueRef> markers;
    std::optional<AXRange> range;

    bool operator==(const Selection& other) const
    {
        if (markers || other.markers)
            return markers && other.markers && AXOpaqueValueRef::textMarkerRangesEqual(*markers, *other.markers);
        return range && other.range && range->location == other.range->location && range->length == other.range->length;
    }
};

Selection selectionOf(GrammarPolishTargetServices& services, const AXElementRef& element)
{
    Selection selection{services.access->opaque(AXAttribute::selectedTextMarkerRange, element), std::nullopt};
    if (!selection.markers)
        selection.range = services.access->range(AXAttribute::selectedTextRange, element);
    return selection;
}

// `selection` set again until it reads back so: a browser may take a set a moment late, or not
// the first time after all of its editor was selected.
QCoro::Task<bool> selectionGivenBack(GrammarPolishTargetServices& services, const AXElementRef& element,
                                     Selection selection)
{
    const fdn::UptimeInstant deadline = services.now() + GrammarPolishWriteBack::writeSelectionConfirmationTimeout;
    // A set over Firefox's whole editor while all of it was selected sent its next set elsewhere
    // (from the middle of the range to the editor's end).
    if (selectionOf(services, element) == selection)
        co_return true;
    while (true) {
        if (selection.markers)
            services.access->set(AXAttributeValue(*selection.markers), AXAttribute::selectedTextMarkerRange, element);
        else
            services.access->set(AXAttributeValue(*selection.range), AXAttribute::selectedTextRange, element);
        const fdn::UptimeInstant round = services.now() + GrammarPolishWriteBack::selectionConfirmationTimeout;
        while (services.now() < round) {
            if (selectionOf(services, element) == selection)
                co_return true;
            co_await GrammarPolishWriteSteps::pause(services, GrammarPolishWriteBack::selectionPollInterval);
        }
        if (services.now() >= deadline)
            co_return false;
    }
}

bool collapsed(const Selection& selection)
{
    if (selection.markers) {
        const auto bounds = selection.markers->markerRangeBounds();
        return bounds && AXOpaqueValueRef::textMarkersEqual(bounds->first, bounds->second);
    }
    return selection.range && selection.range->length == 0;
}

// The arrow reaches the browser by the display, a selection set by the bus: one set before the
// browser took the arrow would be collapsed by it. So the arrow is waited out, for a while.
QCoro::Task<bool> arrowTaken(GrammarPolishTargetServices& services, const AXElementRef& element)
{
    const fdn::UptimeInstant deadline = services.now() + GrammarPolishWriteBack::selectionConfirmationTimeout;
    while (!collapsed(selectionOf(services, element))) {
        if (services.now() >= deadline)
            co_return false;
        co_await GrammarPolishWriteSteps::pause(services, GrammarPolishWriteBack::selectionPollInterval);
    }
    co_return true;
}

} // namespace

QCoro::Task<std::optional<QString>> copiedEditor(GrammarPolishTargetServices& services,
                                                 const GrammarPolishTarget& target)
{
    const auto frontmost = services.desktop.frontmostApplication ? services.desktop.frontmostApplication()
                                                                 : std::nullopt;
    if (!frontmost || frontmost->processIdentifier != target.element.pid || !services.desktop.pressChord
        || !services.desktop.copyAllMarkup)
        co_return std::nullopt;
    const Selection selection = selectionOf(services, target.element);
    if (!selection.markers && !selection.range)
        co_return std::nullopt;
    const fdn::UptimeInstant started = services.now();
    const std::optional<QString> copied = co_await services.desktop.copyAllMarkup();
    // Chromium took no selection set over the bus while all of its editor was selected: a caret
    // first (an arrow edits nothing). Firefox takes that set; after such an arrow, under load, its
    // next selection set over the bus came to one character before the range, and stayed there.
    bool arrowSeen = false;
    if (services.familyOf(target.element.pid) != AXAppFamily::firefox) {
        co_await services.desktop.pressChord(AXKeyCodes::leftArrow, 0, 1);
        arrowSeen = co_await arrowTaken(services, target.element);
    }
    const bool restored = co_await selectionGivenBack(services, target.element, selection);
    services.logger.info(
        QStringLiteral("Editor copied htmlLen=") + QString::number(copied ? copied->size() : -1)
        + QStringLiteral(" arrowSeen=") + GrammarPolishWriteSteps::flag(arrowSeen) + QStringLiteral(" selectionBack=")
        + GrammarPolishWriteSteps::flag(restored) + QStringLiteral(" ms=")
        + QString::number(std::chrono::duration_cast<std::chrono::milliseconds>(services.now() - started).count()));
    co_return copied;
}

QCoro::Task<std::optional<GrammarPolishReplaceOutcome>> undoneIfUnmeant(
    GrammarPolishTargetServices& services, const GrammarPolishTarget& target, const Document& before,
    GrammarPolishUTF16Range change, QString text, QList<Renamed> renamed, std::optional<QString> copiedBefore)
{
    // The tree may follow the value a little later (Firefox's elements a moment after its text):
    // read until it reads as meant, for a while; the last read decides.
    const fdn::UptimeInstant deadline = services.now() + readBackTimeout;
    const auto judged = [&](const std::optional<Document>& read) {
        return read ? unmeantChange(before, change, text, *read, renamed)
                    : std::optional<QString>(QStringLiteral("unread"));
    };
    std::optional<Document> after = Document::read(*services.access, target.element, true);
    std::optional<QString> unmeant = judged(after);
    while (unmeant && services.now() < deadline) {
        co_await GrammarPolishWriteSteps::pause(services, GrammarPolishWriteBack::verificationPollInterval);
        after = Document::read(*services.access, target.element, true);
        unmeant = judged(after);
    }
    // What the tree does not show, the editor's own copy does.
    if (!unmeant && copiedBefore) {
        const std::optional<QString> copiedAfter = co_await copiedEditor(services, target);
        const QString& value = before.text();
        unmeant = copiedAfter ? GrammarPolishKit::GrammarPolishCopiedMarkup::unmeantChange(
                      *copiedBefore, *copiedAfter, value,
                      value.left(change.location) + text + value.mid(change.location + change.length))
                              : std::optional<QString>(QStringLiteral("markup unread"));
    }
    if (!unmeant) {
        services.logger.info("Write verified: the whole editor reads back as meant");
        co_return std::nullopt;
    }
    services.logger.warning(QStringLiteral("Write read back otherwise than meant change=") + *unmeant
                            + QStringLiteral("; undoing it"));
    const bool undone = co_await undo(services, target, before.text());
    services.logger.info(QStringLiteral("Write undone=") + GrammarPolishWriteSteps::flag(undone));
    co_return failedBecause(undone ? GrammarPolishWriteFailure::changesFormatting
                                   : GrammarPolishWriteFailure::unconfirmed);
}

} // namespace vorela::grammar_polish::GrammarPolishWriteVerification
