#include "GrammarPolishKit/grammar_polish_inline_markup.h"

#include "GrammarPolishKit/grammar_polish_diff.h"

#include <QStringList>

#include <array>

namespace GrammarPolishKit::GrammarPolishInlineMarkup {

namespace {

constexpr std::array<const char*, 14> inlineTags{"a",    "abbr", "b",     "cite",   "code", "em",  "i",
                                                 "mark", "s",    "small", "strong", "sub",  "sup", "u"};

bool isInlineTag(const QString& tag)
{
    for (const char* known : inlineTags)
        if (tag == QLatin1String(known))
            return true;
    return false;
}

// What HTML keeps as it stands: single spaces between words.
bool keepsItsSpacing(const QString& text)
{
    if (text.startsWith(u' ') || text.endsWith(u' ') || text.contains(QStringLiteral("  ")))
        return false;
    for (const QChar unit : text)
        if (unit != u' ' && unit.isSpace())
            return false;
    return true;
}

} // namespace

std::optional<QList<GrammarPolishInlineRun>> runsFrom(const QStringList& entries)
{
    if (entries.size() % 3 != 0)
        return std::nullopt;
    QList<GrammarPolishInlineRun> runs;
    for (qsizetype i = 0; i < entries.size(); i += 3)
        runs.append(GrammarPolishInlineRun{entries[i], entries[i + 1], entries[i + 2]});
    return runs;
}

bool holdsElements(const QList<GrammarPolishInlineRun>& runs)
{
    for (const GrammarPolishInlineRun& run : runs)
        if (!run.tag.isEmpty())
            return true;
    return false;
}

std::optional<QString> html(const QList<GrammarPolishInlineRun>& runs, const QString& rewrite)
{
    if (!keepsItsSpacing(rewrite))
        return std::nullopt;
    QString source;
    for (const GrammarPolishInlineRun& run : runs)
        source += run.text;

    // Where each unchanged stretch of the source lies in the rewrite.
    struct Kept
    {
        qsizetype source = 0;
        qsizetype rewrite = 0;
        qsizetype length = 0;
    };
    QList<Kept> kept;
    qsizetype inSource = 0;
    qsizetype inRewrite = 0;
    for (const GrammarPolishDiffSegment& segment : GrammarPolishDiff::segments(source, rewrite)) {
        const qsizetype length = segment.text.size();
        if (segment.kind == GrammarPolishDiffSegmentKind::unchanged) {
            // The diff compares canonically: only a stretch that reads the same unit by unit is kept.
            if (QStringView(source).mid(inSource, length) == QStringView(rewrite).mid(inRewrite, length))
                kept.append(Kept{inSource, inRewrite, length});
            inSource += length;
            inRewrite += length;
        } else if (segment.kind == GrammarPolishDiffSegmentKind::deleted) {
            inSource += length;
        } else {
            inRewrite += length;
        }
    }
    if (inSource != source.size() || inRewrite != rewrite.size())
        return std::nullopt;

    QString markup;
    qsizetype written = 0;
    qsizetype at = 0;
    for (const GrammarPolishInlineRun& run : runs) {
        const qsizetype start = at;
        at += run.text.size();
        if (run.tag.isEmpty())
            continue;
        if (!isInlineTag(run.tag) || run.text.isEmpty() || (run.tag == QLatin1String("a")) == run.address.isEmpty())
            return std::nullopt;
        std::optional<qsizetype> placed;
        for (const Kept& stretch : kept)
            if (stretch.source <= start && at <= stretch.source + stretch.length)
                placed = stretch.rewrite + (start - stretch.source);
        if (!placed || *placed < written)
            return std::nullopt;
        markup += rewrite.mid(written, *placed - written).toHtmlEscaped();
        markup += QLatin1Char('<') + run.tag;
        if (!run.address.isEmpty())
            markup += QStringLiteral(" href=\"") + run.address.toHtmlEscaped() + QLatin1Char('"');
        markup += QLatin1Char('>') + run.text.toHtmlEscaped() + QStringLiteral("</") + run.tag + QLatin1Char('>');
        written = *placed + run.text.size();
    }
    markup += rewrite.mid(written).toHtmlEscaped();
    return markup;
}

} // namespace GrammarPolishKit::GrammarPolishInlineMarkup
