// Decides whether a pasted text is in the target field, from one read after the paste, by the
// field's ordered verification tiers. Pure: no accessibility call, clock or state. Positions
// and lengths are UTF-16 units; most comparisons fold typographic quotes, dashes and the
// no-break space, so text that the application reshaped on arrival still matches.
#pragma once

#include "AccessibilityKit/ax_app_family.h"
#include "AccessibilityKit/ax_values.h"

#include <QList>
#include <QString>

#include <optional>

namespace AccessibilityKit {

struct AXWriteTierEvidence
{
    QList<AXVerificationReadTier> tiers;
    std::optional<QString> currentValue;
    std::optional<AXRange> selectionRange;
    std::optional<QString> markerText;
    // The selection's location before the paste.
    std::optional<qint64> expectedLocation;
    // What the paste should have replaced; empty without a selection.
    QString originalSelectedText;
    QString insertedText;
    std::optional<QString> valueBefore;
    // Offsets computed for this field hold: enables the location tier.
    bool trustsComputedOffsets = false;

    bool operator==(const AXWriteTierEvidence&) const = default;
};

class AXWriteTierOutcome
{
public:
    static AXWriteTierOutcome confirmed(AXVerificationReadTier tier) { return AXWriteTierOutcome(tier, std::nullopt); }
    // `refutedEvidence`: the tier that saw the write contradicted, if any.
    static AXWriteTierOutcome noDecision(std::optional<AXVerificationReadTier> refutedEvidence = std::nullopt)
    {
        return AXWriteTierOutcome(std::nullopt, refutedEvidence);
    }

    bool isConfirmed() const { return m_confirmed.has_value(); }
    std::optional<AXVerificationReadTier> confirmedTier() const { return m_confirmed; }
    std::optional<AXVerificationReadTier> refutedEvidence() const { return m_refuted; }

    bool operator==(const AXWriteTierOutcome&) const = default;

private:
    AXWriteTierOutcome(std::optional<AXVerificationReadTier> confirmed, std::optional<AXVerificationReadTier> refuted)
        : m_confirmed(confirmed)
        , m_refuted(refuted)
    {
    }

    std::optional<AXVerificationReadTier> m_confirmed;
    std::optional<AXVerificationReadTier> m_refuted;
};

// The location check: the inserted text at (or near) the expected location, or the text it
// should have replaced still there.
enum class AXWriteApplyVerdict { applied, notApplied, indeterminate };

namespace AXWriteTierEvaluator {

AXWriteTierOutcome evaluate(const AXWriteTierEvidence& evidence);

// Curly quotes, en and em dashes and the no-break space in their plain forms; same length.
QString normalized(const QString& text);
AXWriteApplyVerdict locationVerdict(const QString& value, qint64 location, const QString& replaced,
                                    const QString& inserted);
// As locationVerdict, and once more on the folded texts when that is indeterminate.
AXWriteApplyVerdict normalizedLocationVerdict(const QString& value, qint64 location, const QString& replaced,
                                              const QString& inserted);
// The folded value holds the needle and the paste, not an earlier copy, explains it.
bool containmentConfirms(const QString& current, const std::optional<QString>& before, const QString& needle,
                         const QString& replaced);
// For long texts the application may have changed at the end, also tries their first 80 units.
bool containmentConfirmsWithPrefix(const QString& current, const std::optional<QString>& before,
                                   const QString& inserted, const QString& replaced);
// Non-overlapping occurrences; 0 for an empty needle.
qint64 occurrenceCount(const QString& needle, const QString& text);

} // namespace AXWriteTierEvaluator

} // namespace AccessibilityKit
