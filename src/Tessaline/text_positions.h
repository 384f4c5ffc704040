// Character positions of a text and its hand-over to ICU, shared by the framework's text steps.
#pragma once

#include <QString>

#include <unicode/unistr.h>

#include <vector>

namespace Tessaline::detail {

// UTF-16 offsets of every character boundary, from 0 to the text's length.
std::vector<qint64> graphemeBoundaries(const QString& text);

// The character index of a UTF-16 offset (the character it starts, or the one holding it).
qint64 characterIndex(const std::vector<qint64>& bounds, qint64 utf16);

icu::UnicodeString toIcu(const QString& text);
QString fromIcu(const icu::UnicodeString& text);

} // namespace Tessaline::detail
