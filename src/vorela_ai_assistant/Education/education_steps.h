#pragma once

// The steps of the guided first dictation after onboarding and what each shows: a bubble beside
// the dictation pill, the closing card, or nothing. The texts are fixed English strings; only the
// hold-to-dictate key label is filled in.

#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace vorela {

enum class EducationStep { pillHighlight, suggestApp, suggestDictation, dictationWait, ready, finished };

QString educationStepName(EducationStep step);
// Its name in analytics; none for `finished`.
std::optional<QString> educationStepAnalyticsName(EducationStep step);

struct EducationBubbleContent
{
    struct Token
    {
        enum class Kind { text, key };
        Kind kind = Kind::text;
        QString value;

        static Token text(QString value) { return {Kind::text, std::move(value)}; }
        static Token key(QString value) { return {Kind::key, std::move(value)}; }
        // "text::…" or "key::…": the same exactly for the same kind and string.
        QString id() const;
        friend bool operator==(const Token&, const Token&) = default;
    };

    std::optional<QString> prefix;
    std::vector<Token> tokens;
    friend bool operator==(const EducationBubbleContent&, const EducationBubbleContent&) = default;
};

struct EducationBubbleStep
{
    EducationBubbleContent bubble;
    bool showsCloseButton = false;
    std::optional<double> autoDismissAfter;
    friend bool operator==(const EducationBubbleStep&, const EducationBubbleStep&) = default;
};

struct EducationReadyStep
{
    QString title;
    QString body;
    std::optional<double> autoDismissAfter;
    friend bool operator==(const EducationReadyStep&, const EducationReadyStep&) = default;
};

using EducationStepContent = std::variant<EducationBubbleStep, EducationReadyStep>;

// None for `dictationWait` and `finished`.
std::optional<EducationStepContent> educationStepContent(EducationStep step, const QString& keyLabel);

} // namespace vorela
