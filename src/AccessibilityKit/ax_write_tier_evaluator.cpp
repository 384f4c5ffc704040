#include "AccessibilityKit/ax_write_tier_evaluator.h"

#include "AccessibilityKit/ax_payload_shaping.h"

#include <QStringView>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace AccessibilityKit::AXWriteTierEvaluator {

namespace {

constexpr qint64 searchRadius = 256;
constexpr qint64 longTextLength = 100;
constexpr qint64 prefixLength = 80;

// `part` lies wholly inside `value` at `location` and equals it.
bool isAt(const QString& value, qint64 location, const QString& part)
{
    return !part.isEmpty() && location >= 0 && location <= value.size() - part.size()
        && QStringView(value).mid(location, part.size()) == part;
}

// The first `prefixLength` units of a folded text, cut back to the start of the character
// (grapheme cluster) that covers the cut; the whole text when that start would be 0.
QString longTextPrefix(const QString& folded)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, folded);
    graphemes.setPosition(prefixLength);
    qint64 cut = prefixLength;
    if (!graphemes.isAtBoundary())
        cut = graphemes.toPreviousBoundary();
    return cut > 0 ? folded.left(cut) : folded;
}

enum class LocationEvidence { found, refuted, none };

LocationEvidence locationEvidence(const QString& value, qint64 location, const QString& replaced,
                                  const QString& inserted)
{
    if (isAt(value, location, inserted))
        return LocationEvidence::found;
    if (replaced != inserted && isAt(value, location, replaced))
        return LocationEvidence::refuted;
    if (!inserted.isEmpty()) {
        const qint64 anchor = std::clamp<qint64>(location, 0, value.size());
        const qint64 start = std::max<qint64>(anchor - searchRadius, 0);
        const qint64 end = std::min<qint64>(anchor + inserted.size() + searchRadius, value.size());
        if (end > start && QStringView(value).mid(start, end - start).contains(inserted))
            return LocationEvidence::found;
    }
    switch (locationVerdict(normalized(value), location, normalized(replaced), normalized(inserted))) {
    case AXWriteApplyVerdict::applied:
        return LocationEvidence::found;
    case AXWriteApplyVerdict::notApplied:
        return LocationEvidence::refuted;
    case AXWriteApplyVerdict::indeterminate:
        break;
    }
    return LocationEvidence::none;
}

// The caret just after the insertion, or, within reach of it, the text in the value.
bool adjacencyConfirms(const AXWriteTierEvidence& evidence)
{
    const AXRange& caret = *evidence.selectionRange;
    const qint64 expected = *evidence.expectedLocation;
    qint64 end = 0;
    qint64 distance = 0;
    if (__builtin_add_overflow(expected, qint64(evidence.insertedText.size()), &end)
        || __builtin_sub_overflow(caret.location, end, &distance) || distance == std::numeric_limits<qint64>::min())
        return false;
    if (std::abs(distance) > searchRadius)
        return false;
    if (distance == 0)
        return true;
    return evidence.currentValue
        && containmentConfirms(*evidence.currentValue, evidence.valueBefore, evidence.insertedText,
                               evidence.originalSelectedText);
}

} // namespace

QString normalized(const QString& text)
{
    QString folded = text;
    for (QChar& c : folded) {
        switch (c.unicode()) {
        case 0x2018:
        case 0x2019:
            c = u'\'';
            break;
        case 0x201C:
        case 0x201D:
            c = u'"';
            break;
        case 0x2013:
        case 0x2014:
            c = u'-';
            break;
        case 0x00A0:
            c = u' ';
            break;
        default:
            break;
        }
    }
    return folded;
}

AXWriteApplyVerdict locationVerdict(const QString& value, qint64 location, const QString& replaced,
                                    const QString& inserted)
{
    if (isAt(value, location, inserted))
        return AXWriteApplyVerdict::applied;
    if (replaced != inserted && isAt(value, location, replaced))
        return AXWriteApplyVerdict::notApplied;
    if (inserted.isEmpty())
        return AXWriteApplyVerdict::indeterminate;
    if (nearestOccurrence(inserted, value, location, searchRadius, false))
        return AXWriteApplyVerdict::applied;
    return AXWriteApplyVerdict::indeterminate;
}

AXWriteApplyVerdict normalizedLocationVerdict(const QString& value, qint64 location, const QString& replaced,
                                              const QString& inserted)
{
    const AXWriteApplyVerdict exact = locationVerdict(value, location, replaced, inserted);
    if (exact != AXWriteApplyVerdict::indeterminate)
        return exact;
    return locationVerdict(normalized(value), location, normalized(replaced), normalized(inserted));
}

qint64 occurrenceCount(const QString& needle, const QString& text)
{
    if (needle.isEmpty())
        return 0;
    qint64 count = 0;
    qsizetype from = 0;
    while ((from = text.indexOf(needle, from)) >= 0) {
        ++count;
        from += needle.size();
    }
    return count;
}

bool containmentConfirms(const QString& current, const std::optional<QString>& before, const QString& needle,
                         const QString& replaced)
{
    const QString valueBefore = before.value_or(QString());
    const QString c = normalized(current);
    const QString n = normalized(needle);
    const QString b = normalized(valueBefore);
    if (!c.contains(n))
        return false;
    if (current == valueBefore)
        return false;
    if (!b.contains(n))
        return true;
    if (c.size() - b.size() == needle.size() - replaced.size())
        return true;
    return occurrenceCount(n, b) < occurrenceCount(n, c);
}

bool containmentConfirmsWithPrefix(const QString& current, const std::optional<QString>& before,
                                   const QString& inserted, const QString& replaced)
{
    if (containmentConfirms(current, before, inserted, replaced))
        return true;
    if (inserted.size() <= longTextLength)
        return false;
    QString prefix = normalized(inserted);
    if (prefix.size() > prefixLength)
        prefix = longTextPrefix(prefix);
    return containmentConfirms(current, before, prefix, replaced);
}

AXWriteTierOutcome evaluate(const AXWriteTierEvidence& evidence)
{
    std::optional<AXVerificationReadTier> refuted;
    for (const AXVerificationReadTier tier : evidence.tiers) {
        switch (tier) {
        case AXVerificationReadTier::locationAnchoredValue: {
            if (!evidence.trustsComputedOffsets || !evidence.currentValue || !evidence.expectedLocation)
                break;
            const QString& value = *evidence.currentValue;
            switch (locationEvidence(value, *evidence.expectedLocation, evidence.originalSelectedText,
                                     evidence.insertedText)) {
            case LocationEvidence::found:
                // Text that was already there before the paste proves nothing.
                if (value != evidence.valueBefore.value_or(QString()))
                    return AXWriteTierOutcome::confirmed(tier);
                break;
            case LocationEvidence::refuted:
                if (!refuted)
                    refuted = tier;
                break;
            case LocationEvidence::none:
                break;
            }
            break;
        }
        case AXVerificationReadTier::selectedTextAdjacency:
            if (evidence.selectionRange && evidence.selectionRange->length == 0 && evidence.expectedLocation
                && evidence.selectionRange->location != *evidence.expectedLocation && adjacencyConfirms(evidence))
                return AXWriteTierOutcome::confirmed(tier);
            break;
        case AXVerificationReadTier::textMarker:
            if (evidence.markerText && normalized(*evidence.markerText).contains(normalized(evidence.insertedText)))
                return AXWriteTierOutcome::confirmed(tier);
            break;
        case AXVerificationReadTier::containment:
            if (evidence.currentValue
                && containmentConfirmsWithPrefix(*evidence.currentValue, evidence.valueBefore, evidence.insertedText,
                                                 evidence.originalSelectedText))
                return AXWriteTierOutcome::confirmed(tier);
            break;
        }
    }
    return AXWriteTierOutcome::noDecision(refuted);
}

} // namespace AccessibilityKit::AXWriteTierEvaluator
