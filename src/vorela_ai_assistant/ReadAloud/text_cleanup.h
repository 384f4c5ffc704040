// Shaping of extracted text: line ends unified, markup remnants and runs of white space
// removed, and whether the text holds a link anywhere.
#pragma once

#include <QString>

namespace vorela::readaloud {

// Carriage return plus line feed, then every remaining carriage return, become one line feed.
QString unifyLineEnds(QString text);

// The accessibility clean-up: line ends, tags, bracketed numbers, the apostrophe entity and
// object replacement characters, then white space around and between lines.
QString cleanUpAccessibilityText(const QString& text);

// Whether the text holds a web address (with a scheme, beginning with "www." or a domain name
// with a known top-level domain) or an e-mail address anywhere.
bool containsLink(const QString& text);

// Unpaired UTF-16 surrogates (a range cut through a pair) replaced by U+FFFD, so that pattern
// matching works on the rest.
QString withPairedSurrogates(QString text);

} // namespace vorela::readaloud
