// The wire format of the rewrite service: what a mode asks for, the request and response bodies,
// and one exchange as an observer sees it.
#pragma once

#include "Foundation/raw_value.h"
#include "GrammarPolishKit/grammar_polish_mode.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>
#include <string_view>

namespace GrammarPolishKit {

enum class GrammarPolishTransformGoal { improve, rephrase, shorten, translate, custom };

constexpr std::array<std::string_view, 5> fdnRawValues(const GrammarPolishTransformGoal*)
{
    return {"improve", "rephrase", "shorten", "translate", "custom"};
}

struct GrammarPolishTransformRequestFields
{
    GrammarPolishTransformGoal goal = GrammarPolishTransformGoal::improve;
    std::optional<QString> instruction{};
    // A language code.
    std::optional<QString> targetLanguage{};
    std::optional<QString> currentSuggestion{};

    friend bool operator==(const GrammarPolishTransformRequestFields&,
                           const GrammarPolishTransformRequestFields&) = default;
};

namespace GrammarPolishTransformMapper {

// Friendly mode's instruction (471 characters).
extern const QString kFriendlyInstruction;

// A non-blank custom instruction replaces the mode; texts are trimmed, blank ones dropped.
GrammarPolishTransformRequestFields fields(GrammarPolishMode mode, GrammarPolishTranslationLanguage translationLanguage,
                                           const std::optional<QString>& currentSuggestion,
                                           const std::optional<QString>& customInstruction);

} // namespace GrammarPolishTransformMapper

struct GrammarPolishTransformRequest
{
    // Exactly as the caller gave it.
    QString transcript;
    GrammarPolishTransformGoal goal = GrammarPolishTransformGoal::improve;
    std::optional<QString> instruction{};
    std::optional<QString> targetLanguage{};
    std::optional<QString> currentSuggestion{};
    std::optional<QString> contextBefore{};
    std::optional<QString> contextAfter{};
    bool structured = true;

    // One compact JSON object; absent optionals are left out, never null.
    QByteArray encodedJson() const;

    friend bool operator==(const GrammarPolishTransformRequest&, const GrammarPolishTransformRequest&) = default;
};

struct GrammarPolishTransformResponse
{
    QString text;
    std::optional<QString> verdict{};
    std::optional<QString> title{};

    // None unless the body is a JSON object with a text "text" and, when present and not null,
    // a text "verdict" and "title"; other keys are ignored.
    static std::optional<GrammarPolishTransformResponse> decode(const QByteArray& body);

    friend bool operator==(const GrammarPolishTransformResponse&, const GrammarPolishTransformResponse&) = default;
};

struct GrammarPolishTransformExchange
{
    // 1 for the first attempt of a send.
    int attempt = 1;
    QByteArray requestBody;
    int status = 0;
    QByteArray responseBody;

    friend bool operator==(const GrammarPolishTransformExchange&, const GrammarPolishTransformExchange&) = default;
};

} // namespace GrammarPolishKit
