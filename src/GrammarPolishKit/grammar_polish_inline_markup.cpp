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
        return {};

    QString markup;
    qsizetype written = 0;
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
        if (!placed || *placed < written)
            return {std::nullopt, run.text};
        markup += escaped(rewrite.mid(written, *placed - written));
        markup += QLatin1Char('<') + run.tag;
        if (!run.address.isEmpty())
            markup += QStringLiteral(" href=\"") + run.address.toHtmlEscaped() + QLatin1Char('"');
        markup += QLatin1Char('>') + run.text.toHtmlEscaped() + QStringLiteral("</") + run.tag + QLatin1Char('>');
        written = *placed + run.text.size();
    }
    markup += escaped(rewrite.mid(written));
    return {markup, QString()};
}

BlocksMarkup blocksHtml(const QList<Block>& blocks, const QString& rewrite)
{
    const QStringList lines = rewrite.split(u'\n');
    if (lines.size() != blocks.size()
        || std::any_of(lines.begin(), lines.end(), [](const QString& line) { return line.isEmpty(); }))
        return {std::nullopt, true};
    QString markup;
    for (qsizetype k = 0; k < blocks.size(); ++k) {
        const Block& block = blocks[k];
        if (!isOneOf(block.tag, blockTags))
            return {};
        const Markup inside = GrammarPolishInlineMarkup::markup(block.runs, lines[k], false);
        if (!inside.html)
            return {std::nullopt, false, inside.lostWords};
        markup += openingTag(block.tag, block.classes) + *inside.html + QStringLiteral("</") + block.tag
            + QLatin1Char('>');
    }
    return {markup, false};
}

} // namespace GrammarPolishKit::GrammarPolishInlineMarkup
