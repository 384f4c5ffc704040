#include "GrammarPolishKit/grammar_polish_inline_markup.h"

#include "GrammarPolishKit/grammar_polish_diff.h"

#include <QStringList>

#include <algorithm>
#include <array>

namespace GrammarPolishKit::GrammarPolishInlineMarkup {

namespace {

constexpr std::array<const char*, 14> inlineTags{"a",    "abbr", "b",     "cite",   "code", "em",  "i",
                                                 "mark", "s",    "small", "strong", "sub",  "sup", "u"};

constexpr std::array<const char*, 10> blockTags{"p", "div", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "li"};
constexpr std::array<const char*, 2> listTags{"ul", "ol"};

bool isOneOf(const QString& tag, const auto& tags)
{
    for (const char* known : tags)
        if (tag == QLatin1String(known))
            return true;
    return false;
}

bool isInlineTag(const QString& tag)
{
    return isOneOf(tag, inlineTags);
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

// Where an unchanged stretch of the source lies in the rewrite.
using Kept = GrammarPolishDiff::KeptStretch;

// Where `boundary` of the source lies in the rewrite: where each kept stretch it touches (and an
// end of the text) puts it, when they all agree; nothing where none does, or where they differ (a
// word written in just there, on one side or the other).
std::optional<qsizetype> keptBoundary(const QList<Kept>& kept, qsizetype boundary, qsizetype sourceSize,
                                      qsizetype rewriteSize)
{
    std::optional<qsizetype> placed;
    if (boundary == 0)
        placed = 0;
    else if (boundary == sourceSize)
        placed = rewriteSize;
    for (const Kept& stretch : kept) {
        if (boundary < stretch.source || boundary > stretch.source + stretch.length)
            continue;
        const qsizetype here = stretch.rewrite + (boundary - stretch.source);
        if (placed && *placed != here)
            return std::nullopt;
        placed = here;
    }
    return placed;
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

bool isBlockTag(const QString& tag)
{
    return isOneOf(tag, blockTags) || isOneOf(tag, listTags);
}

QString openingTag(const QString& tag, const QStringList& classes)
{
    QString opening = QLatin1Char('<') + tag;
    if (!classes.isEmpty())
        opening += QStringLiteral(" class=\"") + classes.join(u' ').toHtmlEscaped() + QLatin1Char('"');
    return opening + QLatin1Char('>');
}

std::optional<QString> html(const QList<GrammarPolishInlineRun>& runs, const QString& rewrite)
{
    return markup(runs, rewrite, false).html;
}

Markup markup(const QList<GrammarPolishInlineRun>& runs, const QString& rewrite, bool lineBreaks)
{
    const QStringList lines = lineBreaks ? rewrite.split(u'\n') : QStringList{rewrite};
    if (!std::all_of(lines.begin(), lines.end(), keepsItsSpacing))
        return {};
    // Plain text as HTML: a line break where a `<br>` stands.
    const auto escaped = [lineBreaks](const QString& text) {
        QString written = text.toHtmlEscaped();
        return lineBreaks ? written.replace(u'\n', QStringLiteral("<br>")) : written;
    };
    QString source;
    for (const GrammarPolishInlineRun& run : runs)
        source += run.text;

    const std::optional<QList<Kept>> stretches = GrammarPolishDiff::keptStretches(source, rewrite);
    if (!stretches)
        return {};
    const QList<Kept>& kept = *stretches;

    Markup written{QString(), QString(), {}};
    qsizetype writtenUpTo = 0;
    qsizetype at = 0;
    for (const GrammarPolishInlineRun& run : runs) {
        const qsizetype start = at;
        at += run.text.size();
        if (run.tag.isEmpty())
            continue;
        if (!isInlineTag(run.tag) || run.text.isEmpty() || (run.tag == QLatin1String("a")) == run.address.isEmpty())
            return {};
        std::optional<qsizetype> placed;
        for (const Kept& stretch : kept)
            if (stretch.source <= start && at <= stretch.source + stretch.length)
                placed = stretch.rewrite + (start - stretch.source);
        QString words = run.text;
        if (!placed) {
            // Its words changed: written in it where the change lies wholly inside them, each end
            // standing between characters the rewrite keeps.
            const std::optional<qsizetype> from = keptBoundary(kept, start, source.size(), rewrite.size());
            const std::optional<qsizetype> to = keptBoundary(kept, at, source.size(), rewrite.size());
            if (!from || !to || *to <= *from || QStringView(rewrite).mid(*from, *to - *from).contains(u'\n'))
                return {std::nullopt, run.text};
            placed = from;
            words = rewrite.mid(*from, *to - *from);
            written.renamed.append(Renamed{run, words});
        }
        if (*placed < writtenUpTo)
            return {std::nullopt, run.text};
        written.html->append(escaped(rewrite.mid(writtenUpTo, *placed - writtenUpTo)));
        written.html->append(QLatin1Char('<') + run.tag);
        if (!run.address.isEmpty())
            written.html->append(QStringLiteral(" href=\"") + run.address.toHtmlEscaped() + QLatin1Char('"'));
        written.html->append(QLatin1Char('>') + words.toHtmlEscaped() + QStringLiteral("</") + run.tag
                             + QLatin1Char('>'));
        writtenUpTo = *placed + words.size();
    }
    written.html->append(escaped(rewrite.mid(writtenUpTo)));
    return written;
}

BlocksMarkup blocksHtml(const QList<Block>& blocks, const QString& rewrite)
{
    const QStringList lines = rewrite.split(u'\n');
    if (lines.size() != blocks.size()
        || std::any_of(lines.begin(), lines.end(), [](const QString& line) { return line.isEmpty(); }))
        return {std::nullopt, true};
    QString markup;
    QList<Renamed> renamed;
    for (qsizetype k = 0; k < blocks.size(); ++k) {
        const Block& block = blocks[k];
        if (!isOneOf(block.tag, blockTags))
            return {};
        const Markup inside = GrammarPolishInlineMarkup::markup(block.runs, lines[k], false);
        if (!inside.html)
            return {std::nullopt, false, inside.lostWords};
        markup += openingTag(block.tag, block.classes) + *inside.html + QStringLiteral("</") + block.tag
            + QLatin1Char('>');
        renamed += inside.renamed;
    }
    return {markup, false, QString(), renamed};
}

} // namespace GrammarPolishKit::GrammarPolishInlineMarkup
