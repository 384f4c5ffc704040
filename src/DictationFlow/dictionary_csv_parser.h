#pragma once
// The text of a dictionary import file as rows of a word and an optional replacement. The parser
// only splits and trims: normalising, de-duplicating and storing are the view model's. Comma,
// quote and line feed count only as whole user-perceived characters, so one that carries a
// combining mark is ordinary text. Pure; any thread.

#include <QList>
#include <QString>

#include <optional>

namespace DictationFlow {

namespace DictionaryCSVParser {

struct Row
{
    // Trimmed of blanks and tabs, never empty; may hold line feeds.
    QString word;
    // Absent when the record has no second column or it is blank.
    std::optional<QString> replacement;

    friend bool operator==(const Row&, const Row&) = default;
};

// Rows in file order; never fails. A leading byte-order mark is dropped, CR LF and lone CR count
// as LF, a line without a comma directly above a line with one becomes the first part of that
// line's word, and an unclosed quote takes the rest of the text into one field.
QList<Row> parse(const QString& text);

} // namespace DictionaryCSVParser

} // namespace DictationFlow
