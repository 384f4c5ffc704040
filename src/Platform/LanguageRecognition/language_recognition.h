// The dominant language of a text, as the system's statistical recognizer sees it.
#pragma once

#include <QString>

#include <optional>

namespace LanguageRecognition {

struct LanguageHypothesis
{
    // ISO 639-1 where the language has one ("en", "fr").
    QString code;
    // 0 to 1.
    double probability = 0;
};

// The top language with its probability, or nothing when the text is too short or too mixed for a
// reliable answer.
std::optional<LanguageHypothesis> dominantLanguage(const QString& text);

} // namespace LanguageRecognition
