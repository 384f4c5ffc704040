#include "GrammarPolishKit/grammar_polish_transform.h"

#include "Foundation/json.h"
#include "GrammarPolishKit/grammar_polish_whitespace.h"

namespace GrammarPolishKit {

namespace {

std::optional<QString> nonBlankTrimmed(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QStringView core = GrammarPolishWhitespace::trimmed(*text);
    if (core.isEmpty())
        return std::nullopt;
    return core.toString();
}

} // namespace

// Codable as the service writes it: snake-case keys, absent optionals left out.
FDN_JSON_FIELDS(GrammarPolishTransformRequest, transcript, goal, instruction, targetLanguage, currentSuggestion,
                contextBefore, contextAfter, structured)
FDN_JSON_FIELDS(GrammarPolishTransformResponse, text, verdict, title)

namespace GrammarPolishTransformMapper {

const QString kFriendlyInstruction = QStringLiteral(
    "Rewrite the text so it sounds genuinely warm, friendly, and encouraging - approachable, personable, and "
    "supportive. Soften blunt, critical, or demanding phrasing into kind, constructive wording, add light positivity "
    "where it fits, and prefer collaborative language (we, let's, thanks). Change wording and structure as much as "
    "needed to land the friendlier tone, but preserve the original meaning, facts, names, and numbers, and do not add "
    "greetings, sign-offs, or emojis.");

GrammarPolishTransformRequestFields fields(GrammarPolishMode mode, GrammarPolishTranslationLanguage translationLanguage,
                                           const std::optional<QString>& currentSuggestion,
                                           const std::optional<QString>& customInstruction)
{
    GrammarPolishTransformRequestFields result;
    result.currentSuggestion = nonBlankTrimmed(currentSuggestion);
    if (std::optional<QString> instruction = nonBlankTrimmed(customInstruction)) {
        result.goal = GrammarPolishTransformGoal::custom;
        result.instruction = std::move(instruction);
        return result;
    }
    switch (mode) {
    case GrammarPolishMode::improve:
        result.goal = GrammarPolishTransformGoal::improve;
        break;
    case GrammarPolishMode::rephrase:
        result.goal = GrammarPolishTransformGoal::rephrase;
        break;
    case GrammarPolishMode::shorten:
        result.goal = GrammarPolishTransformGoal::shorten;
        break;
    case GrammarPolishMode::translate:
        result.goal = GrammarPolishTransformGoal::translate;
        result.targetLanguage = GrammarPolishTranslationLanguages::code(translationLanguage);
        break;
    case GrammarPolishMode::friendly:
        result.goal = GrammarPolishTransformGoal::custom;
        result.instruction = kFriendlyInstruction;
        break;
    }
    return result;
}

} // namespace GrammarPolishTransformMapper

QByteArray GrammarPolishTransformRequest::encodedJson() const
{
    fdn::JsonEncoder encoder;
    encoder.keyStrategy = fdn::JsonKeyStrategy::snakeCase;
    return encoder.encode(*this);
}

std::optional<GrammarPolishTransformResponse> GrammarPolishTransformResponse::decode(const QByteArray& body)
{
    try {
        return fdn::JsonDecoder().decode<GrammarPolishTransformResponse>(body);
    } catch (const fdn::DecodingError&) {
        return std::nullopt;
    }
}

} // namespace GrammarPolishKit
