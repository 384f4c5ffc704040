#pragma once
// A web editor's tree as the bus reads it with its markup, built for the tests of what is written
// from it and read back: blocks, links and runs of text attributes.

#include "GrammarPolish/Target/grammar_polish_editor_document.h"

#include <gtest/gtest.h>

namespace vorela::grammar_polish::testing {

inline constexpr QChar objectReplacement{0xFFFC};
inline const QString blackText = QStringLiteral("fg-color:0,0,0");

// A tree as the bus reads it with its markup: parents before children.
struct EditorTree
{
    QList<GrammarPolishTextTreeNode> nodes;
    // Where its elements live: the root at `rootPath` where one is given.
    QString busName = QStringLiteral(":1.5");
    QString rootPath = {};
    qint32 pid = 7;

    qsizetype add(qsizetype parent, const char* role, const QString& text, const char* tag = "",
                  const QStringList& classes = {}, const QString& address = {},
                  const QStringList& attributes = {blackText})
    {
        const qsizetype index = nodes.size();
        GrammarPolishTextTreeNode node;
        const QString path = index == 0 && !rootPath.isEmpty() ? rootPath : QStringLiteral("/n%1").arg(index);
        node.element = AXElementRef{Platform::Accessibility::ElementHandle{busName, path}, pid, 1};
        node.parent = parent;
        node.role = QString::fromLatin1(role);
        node.text = text;
        node.tag = QString::fromLatin1(tag);
        node.classes = classes;
        node.address = address;
        node.textAttributes = attributes;
        nodes.append(node);
        if (parent >= 0)
            nodes[parent].children.append(index);
        return index;
    }
    // A block of `tag` holding `words`: plain text runs, and "[link]" for a link to "#" around
    // "link".
    qsizetype block(qsizetype parent, const char* role, const char* tag, const QString& words,
                    const QStringList& classes = {}, const QStringList& attributes = {blackText})
    {
        QString own = words;
        own.replace(QStringLiteral("[link]"), QString(objectReplacement));
        const qsizetype at = add(parent, role, own, tag, classes, {}, attributes);
        const QStringList pieces = words.split(QStringLiteral("[link]"));
        for (qsizetype k = 0; k < pieces.size(); ++k) {
            if (k > 0) {
                const qsizetype link = add(at, "AXLink", QStringLiteral("link"), "a", {}, QStringLiteral("#"),
                                           {blackText, QStringLiteral("underline:single")});
                add(link, "AXStaticText", QStringLiteral("link"), "", {}, {},
                    {blackText, QStringLiteral("underline:single")});
            }
            if (!pieces[k].isEmpty())
                add(at, "AXStaticText", pieces[k], "", {}, {}, attributes);
        }
        return at;
    }
    // Words held as the element's own text in runs of text attributes, `attributes` from `from` to
    // `to` (an element of another browser, whose text carries its colours).
    qsizetype wordsWithRun(qsizetype parent, const char* role, const char* tag, const QString& words, qsizetype from,
                           qsizetype to, const QStringList& attributes)
    {
        const qsizetype at = add(parent, role, words, tag);
        if (from > 0)
            nodes[at].textRuns.append({0, from, {blackText}});
        nodes[at].textRuns.append({from, to, attributes});
        if (to < words.size())
            nodes[at].textRuns.append({to, words.size(), {blackText}});
        return at;
    }
    GrammarPolishEditorDocument document() const
    {
        std::optional<GrammarPolishEditorDocument> read = GrammarPolishEditorDocument::of(nodes.constFirst().element,
                                                                                          nodes, true);
        EXPECT_TRUE(read) << "the tree does not line up";
        return read.value_or(GrammarPolishEditorDocument{});
    }
};

} // namespace vorela::grammar_polish::testing
