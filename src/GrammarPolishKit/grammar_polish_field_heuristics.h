#pragma once
// Word lists that tell prose fields from password, search, address and console fields, markers
// of empty rich-text editors, and the applications grammar polish is never offered in. Labels
// and class names are compared lower-cased. Pure, any thread, never fails.

#include <QString>
#include <QStringList>

#include <optional>

namespace GrammarPolishKit {

namespace GrammarPolishFieldHeuristics {

const QStringList& nonProseWords();
const QStringList& proseWords();
// In the order `consoleMatch` tries them.
const QStringList& consoleWords();
const QStringList& emptyEditorClassNames();

bool isNonProseLabel(const QString& label);
bool isProseLabel(const QString& label);
bool isConsoleLabel(const QString& label);
// The first console word, in list order, that the label contains.
std::optional<QString> consoleMatch(const QString& label);

// Trimmed, then lower-cased.
bool isEmptyEditorClass(const QString& className);
bool isPlaceholderClass(const QString& className);
bool mentionsPlaceholder(const QString& className);

// The value, trimmed of line breaks only, is the field's (non-empty) placeholder.
bool valueEchoesPlaceholder(const QString& value, const std::optional<QString>& placeholder);

} // namespace GrammarPolishFieldHeuristics

namespace GrammarPolishHostExclusions {

// Terminals, as the application families class them: their input line is a console.
bool isExcluded(const std::optional<QString>& bundleId);

} // namespace GrammarPolishHostExclusions

} // namespace GrammarPolishKit
