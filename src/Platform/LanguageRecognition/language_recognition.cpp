#include "Platform/LanguageRecognition/language_recognition.h"

#include <cld2/public/compact_lang_det.h>

namespace LanguageRecognition {

std::optional<LanguageHypothesis> dominantLanguage(const QString& text)
{
    // toUtf8 replaces lone surrogates, so the recognizer always gets valid UTF-8.
    const QByteArray utf8 = text.toUtf8();
    if (utf8.isEmpty())
        return std::nullopt;
    CLD2::Language languages[3];
    int percents[3] = {0, 0, 0};
    double scores[3] = {0, 0, 0};
    int textBytes = 0;
    bool reliable = false;
    int validPrefix = 0;
    CLD2::ExtDetectLanguageSummaryCheckUTF8(utf8.constData(), static_cast<int>(utf8.size()), true, nullptr, 0,
                                            languages, percents, scores, nullptr, &textBytes, &reliable, &validPrefix);
    if (!reliable || languages[0] == CLD2::UNKNOWN_LANGUAGE || languages[0] == CLD2::TG_UNKNOWN_LANGUAGE)
        return std::nullopt;
    const char* code = CLD2::LanguageCode(languages[0]);
    if (!code || !*code)
        return std::nullopt;
    return LanguageHypothesis{QString::fromLatin1(code), percents[0] / 100.0};
}

} // namespace LanguageRecognition
