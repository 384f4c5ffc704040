#include "GrammarPolishKit/grammar_polish_transform.h"

#include "Foundation/json.h"
#include "GrammarPolishKit/grammar_polish_whitespace.h"

#include <QJsonObject>

namespace GrammarPolishKit {

namespace {

void appendKey(QByteArray& out, const char* key)
{
    if (out.size() > 1)
        out += ',';
    fdn::appendJsonString(out, QString::fromLatin1(key));
    out += ':';
}

void appendOptional(QByteArray& out, const char* key, const std::optional<QString>& value)
{
    if (!value)
        return;
    appendKey(out, key);
    fdn::appendJsonString(out, *value);
}

std::optional<QString> nonBlankTrimmed(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QStringView core = GrammarPolishWhitespace::trimmed(*text);
    if (core.isEmpty())
        return std::nullopt;
    return core.toString();
}

// Absent and null give none in `out`; anything but text makes the body undecodable.
bool optionalText(const QJsonObject& object, const char* key, std::optional<QString>& out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

} // namespace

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
    QByteArray out = "{";
    appendKey(out, "transcript");
    fdn::appendJsonString(out, transcript);
    appendKey(out, "goal");
    fdn::appendJsonString(out, fdn::rawValue(goal));
    appendOptional(out, "instruction", instruction);
    appendOptional(out, "target_language", targetLanguage);
    appendOptional(out, "current_suggestion", currentSuggestion);
    appendOptional(out, "context_before", contextBefore);
    appendOptional(out, "context_after", contextAfter);
    appendKey(out, "structured");
    out += structured ? "true" : "false";
    out += '}';
    return out;
}

std::optional<GrammarPolishTransformResponse> GrammarPolishTransformResponse::decode(const QByteArray& body)
{
    const std::optional<QJsonValue> parsed = fdn::parseJson(body);
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    const QJsonObject object = parsed->toObject();
    const QJsonValue text = object.value(QLatin1String("text"));
    if (!text.isString())
        return std::nullopt;
    GrammarPolishTransformResponse response;
    response.text = text.toString();
    if (!optionalText(object, "verdict", response.verdict) || !optionalText(object, "title", response.title))
        return std::nullopt;
    return response;
}

} // namespace GrammarPolishKit
