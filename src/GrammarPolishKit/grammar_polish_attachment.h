#pragma once
// Inline objects (U+FFFC, the placeholder of an image or attachment) and the order of content
// runs in a paragraph, and the trailing measures the leaf and marker mapping allows for. Pure,
// any thread, never fails.

#include <QList>
#include <QString>

namespace GrammarPolishKit::GrammarPolishAttachment {

// One run of a paragraph's content; the first three are text-like.
enum class AmbientContentRun { text, whitespaceOnlyText, semanticText, image, other };

bool isTextLike(AmbientContentRun run);

bool containsObjectReplacement(const QString& text);
qsizetype objectReplacementCount(const QString& text);

// An image anywhere before the last text-like run; false without one.
bool hasImageBeforeLastText(const QList<AmbientContentRun>& runs);
// No image or other run between the first and the last text-like run.
bool textRunsAreContiguous(const QList<AmbientContentRun>& runs);

// Scalars an editor may keep after the text without showing them: line and page separators,
// U+FFFD, controls other than tab, line feed and carriage return, surrogates, private-use and
// unassigned code points.
bool isInvisible(char32_t scalar);

// UTF-16 units at the end up to the earliest invisible scalar of a trailing run of invisible
// scalars, spaces and tabs; 0 when that run holds no invisible scalar.
qsizetype trailingInvisibleLength(const QString& text);
// UTF-16 units of the trailing run of invisible scalars, and of spaces and tabs too with
// `includeSpaces`.
qsizetype trailingTolerance(const QString& text, bool includeSpaces);

} // namespace GrammarPolishKit::GrammarPolishAttachment
