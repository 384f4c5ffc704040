#pragma once

#include "PhonemizerKit/phonemizer_kit.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace PhonemizerKit {

// The synthesis fallback's pronunciation lexicon ("gruut_phonemes.json"): one JSON object whose
// members are lower-case words, each holding its phonemes under "*" whatever the word class.

// The words of a word list (one a line): lower-cased, without duplicates, in order.
// Nothing when the file cannot be read.
std::optional<QStringList> readWordList(const QString& path);

// Words espeak-ng cannot speak (nothing but letters it spells away) are left out.
QByteArray buildPronunciationLexicon(PhonemizerKit& phonemizer, const QStringList& words, Language language);

} // namespace PhonemizerKit
