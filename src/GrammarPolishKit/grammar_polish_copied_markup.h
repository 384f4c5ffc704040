#pragma once
// A web editor's selection as the browser copied it (its text/html), its words rewritten and its
// markup left as it stands: a span's class and style, a block's own attributes, which the
// accessibility tree does not give, are pasted back as they were. Pure, any thread.

#include <QString>

#include <optional>

namespace GrammarPolishKit::GrammarPolishCopiedMarkup {

// The copied fragment without what the browser adds on copy and the editor did not have: the
// document around it (`<html>`, `<body>`, `<meta>`, the fragment comments) and Chromium's computed
// styles (each element's inherited style inlined before its own, and a span around bare text).
QString fragment(const QString& copied);

// The fragment without the tags of the block it starts with, where it starts with one: a paste
// from inside a block's words merges its first line into that block.
QString withoutFirstBlock(const QString& fragment);

// Whether a block of the fragment carries an attribute of its own the accessibility tree does not
// give (any but its class): a style's centring, indent or padding, an `align`, a `title` or an `id`
// show in no text attribute.
bool blocksCarryOwnAttributes(const QString& fragment);

// The fragment's text: entities decoded, a no-break space as a space, a line break between two
// blocks and at a `<br>`.
QString text(const QString& fragment);

// The fragment with its text, which reads `source`, rewritten to `rewrite`, tags and attributes
// untouched: each changed stretch written in the run of text where it starts, by the word diff.
// None where the text is not `source`, a change runs over a line break, or an inline element would
// be left without words.
struct Rewrite
{
    std::optional<QString> html;
    // Why there is none, for the log.
    QString refusal = {};
};
Rewrite rewritten(const QString& fragment, const QString& source, const QString& rewrite);

// What an editor's content as copied after a write (`after`) shows that its copy before it
// (`before`, taken the same way) with its text changed from `source` to `rewrite` did not mean:
// every element, in its order and with every attribute, as it was; each run of text as it was
// outside the change, and the changed words in the runs they replace. None where it shows just
// that; else what differs, for the log (no words).
std::optional<QString> unmeantChange(const QString& before, const QString& after, const QString& source,
                                     const QString& rewrite);

} // namespace GrammarPolishKit::GrammarPolishCopiedMarkup
