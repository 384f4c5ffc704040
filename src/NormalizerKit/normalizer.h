#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace NormalizerKit {

// One changed span: where it lies in the input and where its replacement lies in the output.
// Offsets count UTF-16 code units from 0; both ends are inclusive.
struct Alignment
{
    std::int64_t wordStartIndex = 0;
    std::int64_t wordEndIndex = 0;
    std::int64_t normalizedStartIndex = 0;
    std::int64_t normalizedEndIndex = 0;

    friend bool operator==(const Alignment&, const Alignment&) = default;
};

struct NormalizerResult
{
    QString normalizedText;
    QList<Alignment> alignments; // ascending by position

    friend bool operator==(const NormalizerResult&, const NormalizerResult&) = default;

    // "{}" when the result cannot be written as UTF-8 (a lone surrogate in the text).
    QString toJSONString(bool prettyPrinted) const;
    // Every key is required and typed; unknown keys are ignored.
    static std::optional<NormalizerResult> fromJSONString(const QString& json);
};

// Rewrites English written forms (addresses, phone numbers, dates, times, amounts, numbers,
// symbols) as spoken words. Holds no state; the shared patterns and tables are built once.
class Normalizer
{
public:
    enum class Language { english };

    Normalizer() = default;

    // Never fails: what a pass cannot read stays as written.
    NormalizerResult normalize(const QString& text, Language language) const;
};

} // namespace NormalizerKit
