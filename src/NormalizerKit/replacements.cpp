#include "NormalizerKit/replacements.h"

#include <algorithm>

namespace NormalizerKit {

bool Replacements::overlaps(qsizetype location, qsizetype length) const
{
    if (length <= 0)
        return false;
    const qsizetype end = location + length;
    auto it = m_spans.lower_bound(end);
    if (it == m_spans.begin())
        return false;
    --it;
    return it->second > location;
}

bool Replacements::append(qsizetype location, qsizetype length, QString normalized)
{
    if (overlaps(location, length))
        return false;
    // An empty span conflicts with nothing, so it stays out of the index.
    if (length > 0)
        m_spans.emplace(location, location + length);
    m_records.append(Replacement{location, length, std::move(normalized)});
    return true;
}

QList<Replacement> Replacements::sorted() const
{
    QList<Replacement> records = m_records;
    std::stable_sort(records.begin(), records.end(),
                     [](const Replacement& a, const Replacement& b) { return a.location < b.location; });
    return records;
}

NormalizerResult applyReplacements(const QString& text, const QList<Replacement>& sorted)
{
    if (sorted.isEmpty())
        return NormalizerResult{text, {}};

    QString output;
    output.reserve(text.size());
    qsizetype cursor = 0;
    for (const Replacement& record : sorted) {
        if (cursor < record.location)
            output.append(QStringView(text).mid(cursor, record.location - cursor));
        output.append(record.normalized);
        cursor = record.location + record.length;
    }
    if (cursor < text.size())
        output.append(QStringView(text).mid(cursor));

    QList<Alignment> alignments;
    std::int64_t delta = 0;
    for (const Replacement& record : sorted) {
        if (QStringView(text).mid(record.location, record.length) == record.normalized)
            continue;
        const std::int64_t location = record.location;
        const std::int64_t newLength = record.normalized.size();
        alignments.append(
            Alignment{location, location + record.length - 1, location + delta, location + delta + newLength - 1});
        delta += newLength - record.length;
    }
    return NormalizerResult{std::move(output), std::move(alignments)};
}

} // namespace NormalizerKit
