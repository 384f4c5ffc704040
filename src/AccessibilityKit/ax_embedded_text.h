// A browser's editable block holds one object replacement character (U+FFFC) per embedded element
// (a paragraph, a link) while the words sit in those elements. Its text as written is the text
// with each character replaced by the embedded element's own text, blocks on lines of their own.
// The k-th character stands for the k-th child, leaving out inline text leaves when the counts
// differ. The assembly and the offset mapping are pure; the fetch reads the parts through the
// element core.
#pragma once

#include "AccessibilityKit/ax_element_core.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace AccessibilityKit {

struct AXEmbeddedPart
{
    // Already rebuilt where the part embeds elements of its own.
    QString text;
    bool isBlock = true;
    // The part's own selection or caret, when asked for and it has one.
    std::optional<AXRange> selection;

    bool operator==(const AXEmbeddedPart&) const = default;
};

struct AXEmbeddedText
{
    QString text;
    // Where each part's text starts in `text`, in part order.
    QList<qsizetype> partStarts;
    // Where each unit of the text as read (and its end) lies in `text`; an embedded character
    // maps to the start of its part.
    QList<qsizetype> offsets;

    bool operator==(const AXEmbeddedText&) const = default;
};

class AXEmbeddedTextAssembly
{
public:
    static constexpr QChar objectReplacement{0xFFFC};
    static constexpr qsizetype maxObjects = 1000;
    static constexpr int maxDepth = 4;
    // UTF-16 units: a longer result counts as not rebuilt.
    static constexpr qsizetype textLimit = 1'000'000;

    // Links and images sit inside a line; everything else embedded is a block.
    static bool isInlineRole(const std::optional<QString>& role);
    // Whether a text with `embedded` characters, `depth` levels down, is rebuilt at all.
    static bool isWithinBounds(qsizetype embedded, int depth);
    static bool childCountMayLineUp(qsizetype embedded, qsizetype children);
    // Text leaves sit inline in the text, not as embedded elements.
    static bool standsForCharacter(const std::optional<QString>& role, qsizetype children, qsizetype embedded);
    // The indices of the children standing for the characters, in order; nothing when they do
    // not line up.
    static std::optional<QList<qsizetype>> embeddedChildren(const QList<std::optional<QString>>& roles,
                                                            qsizetype embedded);
    // Nothing when the parts do not match the characters or the result grows past the limit.
    static std::optional<AXEmbeddedText> assemble(const QString& text, const QList<AXEmbeddedPart>& parts);
    // A selection of the text as read in the assembled text. A selection on an embedded character
    // is placed inside its part by the part's own selection when it has one.
    static std::optional<AXRange> assembledSelection(const QString& text, const AXEmbeddedText& assembled,
                                                     const QList<AXEmbeddedPart>& parts, AXRange selection);

    // The time left for the next read; nothing when none is left.
    using NextTimeout = std::function<std::optional<fdn::Duration>()>;
    // The parts of `element`'s embedded characters in `text`, each read with its role and value
    // (and its selection when asked) in one call; nothing when a read fails or they do not line up.
    static QCoro::Task<std::optional<QList<AXEmbeddedPart>>> fetchParts(AXElementCore& core, AXElementRef element,
                                                                        QString text, NextTimeout timeout,
                                                                        bool withSelections, int depth = 0);
    // `text` with its embedded characters replaced; `text` itself when it embeds nothing.
    static QCoro::Task<std::optional<AXEmbeddedText>> rebuild(AXElementCore& core, AXElementRef element, QString text,
                                                              NextTimeout timeout, int depth = 0);
};

} // namespace AccessibilityKit
