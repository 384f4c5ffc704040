#include "GrammarPolish/grammar_polish_inline_diff.h"

#include "GrammarPolish/grammar_polish_palette.h"
#include "GrammarPolishKit/grammar_polish_clusters.h"
#include "GrammarPolishKit/grammar_polish_whitespace.h"
#include "VRLDesignKit/token.h"

#include <QGuiApplication>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <optional>

namespace vorela::grammarpolish {

namespace GrammarPolishInlineDiff {

namespace {

struct Memo
{
    QString original;
    QString revised;
    bool showsDeletions = false;
    std::optional<QList<StyledRun>> result;
};

Memo& memo()
{
    static Memo instance;
    return instance;
}

int& computationCount()
{
    static int count = 0;
    return count;
}

void append(QList<StyledRun>& into, StyledRun run)
{
    if (run.text.isEmpty())
        return;
    if (!into.isEmpty() && into.last().kind == run.kind) {
        into.last().text += run.text;
        return;
    }
    into.append(std::move(run));
}

} // namespace

QList<StyledRun> makeRuns(GrammarPolishDiffSegmentKind kind, const QString& text)
{
    if (kind == GrammarPolishDiffSegmentKind::unchanged)
        return {{kind, text}};
    // Counts in user-perceived characters; cut at their UTF-16 boundaries.
    const QList<qsizetype> bounds = GrammarPolishKit::Clusters::boundaries(text);
    const qsizetype count = bounds.size() - 1;
    const qsizetype leading = GrammarPolishKit::GrammarPolishWhitespace::leadingCount(text);
    const qsizetype trailing = GrammarPolishKit::GrammarPolishWhitespace::trailingCount(text);
    const qsizetype changed = count - leading - trailing;
    if (changed <= 0)
        return {{GrammarPolishDiffSegmentKind::unchanged, text}};
    QList<StyledRun> result;
    const qsizetype start = bounds[leading];
    const qsizetype end = bounds[leading + changed];
    if (leading > 0)
        result.append({GrammarPolishDiffSegmentKind::unchanged, text.left(start)});
    result.append({kind, text.mid(start, end - start)});
    if (end < text.size())
        result.append({GrammarPolishDiffSegmentKind::unchanged, text.mid(end)});
    return result;
}

QList<StyledRun> runs(const QString& original, const QString& revised, bool showsDeletions)
{
    Memo& remembered = memo();
    if (remembered.result && remembered.showsDeletions == showsDeletions && remembered.original == original
        && remembered.revised == revised)
        return *remembered.result;
    ++computationCount();
    QList<StyledRun> result;
    for (const GrammarPolishKit::GrammarPolishDiffSegment& segment :
         GrammarPolishKit::GrammarPolishDiff::segments(original, revised)) {
        if (segment.text.isEmpty())
            continue;
        if (segment.kind == GrammarPolishDiffSegmentKind::deleted && !showsDeletions)
            continue;
        for (StyledRun& run : makeRuns(segment.kind, segment.text))
            append(result, std::move(run));
    }
    remembered = {original, revised, showsDeletions, result};
    return result;
}

int computations()
{
    return computationCount();
}

void fill(QTextDocument& document, const QList<StyledRun>& runs, const RunStyle& style)
{
    QFont base = style.font;
    base.setPixelSize(14);
    base.setWeight(style.plain ? QFont::Normal : QFont::Medium);
    QTextCharFormat unchanged;
    unchanged.setFont(base);
    unchanged.setForeground(style.primary);
    QTextCharFormat deleted = unchanged;
    deleted.setForeground(style.secondary);
    deleted.setFontStrikeOut(true);
    QTextCharFormat inserted = unchanged;
    inserted.setFontWeight(QFont::DemiBold);
    inserted.setForeground(style.inserted);

    document.clear();
    document.setDefaultFont(base);
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    QTextBlockFormat block;
    block.setLineHeight(2, QTextBlockFormat::LineDistanceHeight);
    cursor.setBlockFormat(block);
    for (const StyledRun& run : runs) {
        switch (run.kind) {
        case GrammarPolishDiffSegmentKind::unchanged:
            cursor.insertText(run.text, unchanged);
            break;
        case GrammarPolishDiffSegmentKind::deleted:
            cursor.insertText(run.text, deleted);
            break;
        case GrammarPolishDiffSegmentKind::inserted:
            cursor.insertText(run.text, inserted);
            break;
        }
    }
    // Line breaks of the text start new blocks: give them the same spacing.
    cursor.select(QTextCursor::Document);
    cursor.mergeBlockFormat(block);
    cursor.endEditBlock();
}

} // namespace GrammarPolishInlineDiff

GrammarPolishDiffDocument::GrammarPolishDiffDocument(QObject* parent)
    : QObject(parent)
    , m_appearance(QString::fromUtf16(VRLDesignKit::AppearanceName::light))
{
}

void GrammarPolishDiffDocument::setDocument(QQuickTextDocument* document)
{
    if (m_document == document)
        return;
    m_document = document;
    Q_EMIT inputsChanged();
    refill();
}

void GrammarPolishDiffDocument::setOriginal(const QString& text)
{
    if (m_original == text)
        return;
    m_original = text;
    Q_EMIT inputsChanged();
    refill();
}

void GrammarPolishDiffDocument::setRevised(const QString& text)
{
    if (m_revised == text)
        return;
    m_revised = text;
    Q_EMIT inputsChanged();
    refill();
}

void GrammarPolishDiffDocument::setShowsDeletions(bool shows)
{
    if (m_showsDeletions == shows)
        return;
    m_showsDeletions = shows;
    Q_EMIT inputsChanged();
    refill();
}

void GrammarPolishDiffDocument::setPlain(bool plain)
{
    if (m_plain == plain)
        return;
    m_plain = plain;
    Q_EMIT inputsChanged();
    refill();
}

void GrammarPolishDiffDocument::setAppearance(const QString& name)
{
    if (m_appearance == name)
        return;
    m_appearance = name;
    Q_EMIT inputsChanged();
    refill();
}

void GrammarPolishDiffDocument::refill()
{
    if (!m_document || !m_document->textDocument())
        return;
    const QString& appearance = m_appearance;
    GrammarPolishInlineDiff::RunStyle style{QGuiApplication::font(), kitColor(u"textPrimary", appearance),
                                            kitColor(u"textSecondary", appearance),
                                            paletteColor(PaletteEntry::successGreen, appearance)};
    if (m_plain) {
        m_runs = {{GrammarPolishDiffSegmentKind::unchanged, m_revised}};
        style.primary.setAlphaF(style.primary.alphaF() * 0.9f);
        style.plain = true;
    } else {
        m_runs = GrammarPolishInlineDiff::runs(m_original, m_revised, m_showsDeletions);
    }
    GrammarPolishInlineDiff::fill(*m_document->textDocument(), m_runs, style);
    Q_EMIT filled();
}

} // namespace vorela::grammarpolish
