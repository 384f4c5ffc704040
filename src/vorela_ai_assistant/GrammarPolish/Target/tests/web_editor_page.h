#pragma once
// A web page's editable block for the desktop tests: three paragraphs, a link in the second and an
// image in the third, "mispelled" the second's mistake; its value as written, and where the
// mistake lies on screen.
#include "GrammarPolish/Target/grammar_polish_text_markers.h"

#include <QByteArray>
#include <QRectF>

#include <algorithm>
#include <optional>

namespace vorela::grammar_polish::testing {

inline const QByteArray webEditorPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Editor</title></head><body style="margin:20px;font:16px sans-serif">
<div contenteditable="true" aria-label="Draft" style="width:520px;padding:8px">
<p>The first paragraph is plain text.</p>
<p>The second has a <a href="https://example.com/">link</a> and a mispelled word.</p>
<p>The third has an image <img alt="dot" width="16" height="16" src="data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=="> inside it.</p>
</div></body></html>
)";

inline const QString webEditorParagraph = QStringLiteral("The second has a link and a mispelled word.");
inline const QString webEditorFixedParagraph = QStringLiteral("The second has a link and a misspelled word.");
inline const QString webEditorValue = QStringLiteral("The first paragraph is plain text.\n") + webEditorParagraph
    + QStringLiteral("\nThe third has an image \uFFFC inside it.");

// The rectangle of "mispelled" in its static-text leaf; nothing while the page lays none out.
inline std::optional<QRectF> misspelledWordBounds(GrammarPolishTargetServices& services, const AXElementRef& editor)
{
    QList<GrammarPolishTextMarkers::StaticTextLeaf> leaves;
    GrammarPolishTextMarkers::collectStaticTextLeaves(services, editor, 0, leaves,
                                                      services.now() + std::chrono::seconds(2));
    const auto leaf = std::find_if(leaves.begin(), leaves.end(),
                                   [](const GrammarPolishTextMarkers::StaticTextLeaf& at) {
        return at.text == QStringLiteral(" and a mispelled word.");
    });
    if (leaf == leaves.end())
        return std::nullopt;
    const std::optional<QRectF> word = services.access->parameterizedBounds(
        AccessibilityKit::AXAttribute::boundsForRange,
        AccessibilityKit::AXParameterValue(AccessibilityKit::AXRange{7, 9}), leaf->element);
    if (!word || word->isEmpty())
        return std::nullopt;
    return word;
}

} // namespace vorela::grammar_polish::testing
