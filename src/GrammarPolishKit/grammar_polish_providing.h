// The rewrite interface the rest of the program asks for suggestions through, and its result.
#pragma once

#include "GrammarPolishKit/grammar_polish_mode.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>
#include <stop_token>

namespace GrammarPolishKit {

struct GrammarPolishSuggestion
{
    // The rewrite to show and write back, in the selection's outer white space.
    QString text;
    std::optional<QString> title{};
    // The service's verdict: true nothing to change, false changed, none when it said neither.
    std::optional<bool> isUnchanged{};

    friend bool operator==(const GrammarPolishSuggestion&, const GrammarPolishSuggestion&) = default;
};

struct GrammarPolishTransformArguments
{
    // The selection, sent without any change.
    QString text;
    GrammarPolishMode mode = GrammarPolishMode::improve;
    // Used only in translate mode.
    GrammarPolishTranslationLanguage translationLanguage = GrammarPolishTranslationLanguage::englishAmerican;
    QString contextBefore{};
    QString contextAfter{};
    // The suggestion the card shows now, when the user asks for another.
    std::optional<QString> currentSuggestion{};
    // Replaces the mode when it is not blank.
    std::optional<QString> customInstruction{};
};

class GrammarPolishProviding
{
public:
    virtual ~GrammarPolishProviding() = default;

    // Throws GrammarPolishTransformError, or fdn::CancellationError once `stop` fires.
    // `allowsRetry`: whether one failed attempt may be repeated.
    virtual QCoro::Task<GrammarPolishSuggestion> transform(GrammarPolishTransformArguments arguments, bool allowsRetry,
                                                           std::stop_token stop) = 0;

    // The form every caller uses: retries allowed.
    QCoro::Task<GrammarPolishSuggestion> transform(GrammarPolishTransformArguments arguments, std::stop_token stop = {})
    {
        return transform(std::move(arguments), true, std::move(stop));
    }
};

} // namespace GrammarPolishKit
