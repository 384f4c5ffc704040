#pragma once
// The proof of which part of a field's value a dictation inserted: the baseline as the field
// renders it and the bookends around it. A pure function of its inputs; it prefers no answer to
// an ambiguous one, since a wrong baseline would watch text the user did not dictate.

#include "DictationSession/session_values.h"

#include <QString>

#include <cstddef>
#include <optional>

namespace vorela {

struct ArmBaselineMatch
{
    QString renderedBaseline;
    QString beforeContents;
    QString afterContents;
    // Punctuation folding, white-space tolerance or the anchor's geometry was needed.
    bool usedNormalization = false;

    friend bool operator==(const ArmBaselineMatch&, const ArmBaselineMatch&) = default;

    // Texts compare as canonically equivalent (NFC on both sides); offsets are UTF-16 code units.
    static std::optional<ArmBaselineMatch> locate(const QString& dictatedText, const QString& current,
                                                  const std::optional<EditCaptureInsertionAnchor>& insertionAnchor,
                                                  std::optional<std::ptrdiff_t> caretUTF16Location = std::nullopt);
};

} // namespace vorela
