#pragma once
// A rewrite of text that runs across a web editor's link or emphasis, as the HTML that keeps them:
// a plain paste over them would leave their words and lose the elements. Pure, any thread.

#include <QList>
#include <QString>

#include <optional>

namespace GrammarPolishKit {

// A run of the replaced text: plain (no tag) or one inline element's text, with its markup tag
// ("a", "em", "strong"...) and, for a link, its address.
struct GrammarPolishInlineRun
{
    QString text;
    QString tag;
    QString address;
    bool operator==(const GrammarPolishInlineRun&) const = default;
};

namespace GrammarPolishInlineMarkup {

// Runs from the bus's flat list (text, tag, address for each); none when it is not such a list.
std::optional<QList<GrammarPolishInlineRun>> runsFrom(const QStringList& entries);
bool holdsElements(const QList<GrammarPolishInlineRun>& runs);
// The rewrite of the runs' text with each element around its own words: none when the rewrite
// changes an element's words at one of its ends, an element's tag is not a plain inline one, or the rewrite has
// white space HTML would fold (at its ends, doubled, tabs or line breaks).
std::optional<QString> html(const QList<GrammarPolishInlineRun>& runs, const QString& rewrite);

// The same with `lineBreaks`: the runs' line breaks are `<br>`s, and the rewrite's are written as
// they are (its spacing is taken line by line). An element whose words change inside them, both
// its ends between characters the rewrite keeps, is written around its new words (`renamed`);
// where a change reaches an element's end, there is none and `lostWords` are the words it held.
struct Renamed
{
    GrammarPolishInlineRun element;
    QString words;
    bool operator==(const Renamed&) const = default;
};
struct Markup
{
    std::optional<QString> html;
    QString lostWords = {};
    QList<Renamed> renamed = {};
};
Markup markup(const QList<GrammarPolishInlineRun>& runs, const QString& rewrite, bool lineBreaks);

// A run of blocks (a paragraph or a line each, by their markup tag, with their classes) with
// their inline runs.
struct Block
{
    QString tag;
    QList<GrammarPolishInlineRun> runs;
    QStringList classes = {};
};
// The tags of the blocks a rewrite writes anew, a list among them.
bool isBlockTag(const QString& tag);
// `<tag class="...">`.
QString openingTag(const QString& tag, const QStringList& classes);
// The rewrite of blocks' texts, one line of `rewrite` a block, as each block around its own line's
// markup. `joinsOrSplitsBlocks` where its lines are not one a block (or a line is empty, which a
// block would not keep); no html either where a block's tag is not a plain text block or a line's
// elements cannot be kept (as `html`).
struct BlocksMarkup
{
    std::optional<QString> html;
    bool joinsOrSplitsBlocks = false;
    QString lostWords = {};
    QList<Renamed> renamed = {};
};
BlocksMarkup blocksHtml(const QList<Block>& blocks, const QString& rewrite);

} // namespace GrammarPolishInlineMarkup
} // namespace GrammarPolishKit
