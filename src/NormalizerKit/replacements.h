#pragma once

#include "NormalizerKit/normalizer.h"

#include <QList>
#include <QString>

#include <map>

namespace NormalizerKit {

// A span of the input text, in UTF-16 code units, and the text that takes its place.
struct Replacement
{
    qsizetype location = 0;
    qsizetype length = 0;
    QString normalized;

    friend bool operator==(const Replacement&, const Replacement&) = default;
};

// The records one call collects. Records never overlap: a span that shares at least one code
// unit with a kept record is refused, so the pass that runs first owns the characters.
class Replacements
{
public:
    bool overlaps(qsizetype location, qsizetype length) const;
    // Appends unless the span overlaps a kept record; says whether it did.
    bool append(qsizetype location, qsizetype length, QString normalized);

    const QList<Replacement>& inOrderAppended() const { return m_records; }
    // Stable sort by location.
    QList<Replacement> sorted() const;

private:
    QList<Replacement> m_records;
    // Kept spans by start; they are disjoint, so the last one starting before an end decides.
    std::map<qsizetype, qsizetype> m_spans;
};

// Rewrites `text` with records sorted by location and disjoint, and aligns each record that
// changed the text.
NormalizerResult applyReplacements(const QString& text, const QList<Replacement>& sorted);

} // namespace NormalizerKit
