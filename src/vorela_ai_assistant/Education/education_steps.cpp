#include "Education/education_steps.h"

namespace vorela {

QString educationStepName(EducationStep step)
{
    switch (step) {
    case EducationStep::pillHighlight:
        return QStringLiteral("pillHighlight");
    case EducationStep::suggestApp:
        return QStringLiteral("suggestApp");
    case EducationStep::suggestDictation:
        return QStringLiteral("suggestDictation");
    case EducationStep::dictationWait:
        return QStringLiteral("dictationWait");
    case EducationStep::ready:
        return QStringLiteral("ready");
    case EducationStep::finished:
        return QStringLiteral("finished");
    }
    return {};
}

std::optional<QString> educationStepAnalyticsName(EducationStep step)
{
    switch (step) {
    case EducationStep::pillHighlight:
        return QStringLiteral("spotlight");
    case EducationStep::suggestApp:
        return QStringLiteral("open_app");
    case EducationStep::suggestDictation:
        return QStringLiteral("shortcut_hint");
    case EducationStep::dictationWait:
        return QStringLiteral("dictation_wait");
    case EducationStep::ready:
        return QStringLiteral("success");
    case EducationStep::finished:
        return std::nullopt;
    }
    return std::nullopt;
}

QString EducationBubbleContent::Token::id() const
{
    return (kind == Kind::text ? QStringLiteral("text::") : QStringLiteral("key::")) + value;
}

std::optional<EducationStepContent> educationStepContent(EducationStep step, const QString& keyLabel)
{
    using Token = EducationBubbleContent::Token;
    const QString nextStep = QStringLiteral("Next step \u2192");
    switch (step) {
    case EducationStep::pillHighlight:
        return EducationBubbleStep{
            {std::nullopt, {Token::text(QStringLiteral("Your dictation pill is right here"))}}, true, 15};
    case EducationStep::suggestApp:
        return EducationBubbleStep{
            {nextStep,
             {Token::text(QStringLiteral("Open any app where you want to dictate, like Email, Notes, or Slack"))}},
            false,
            5};
    case EducationStep::suggestDictation:
        if (keyLabel.isEmpty()) {
            return EducationBubbleStep{
                {nextStep, {Token::text(QStringLiteral("Click the text field, then click the pill to dictate"))}},
                false,
                15};
        }
        return EducationBubbleStep{{nextStep,
                                    {Token::text(QStringLiteral("Click the text field, hold")), Token::key(keyLabel),
                                     Token::text(QStringLiteral("to dictate, release when done"))}},
                                   false,
                                   15};
    case EducationStep::ready:
        return EducationReadyStep{QStringLiteral("You're ready to use Vorela everywhere"),
                                  QStringLiteral("You're ready to dictate anywhere. Write notes, emails, prompts, "
                                                 "messages, and more using your voice"),
                                  15};
    case EducationStep::dictationWait:
    case EducationStep::finished:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace vorela
