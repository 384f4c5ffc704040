#pragma once
// The one error type of the onboarding engine and the reaction each case calls for. It carries
// no text of its own: the screen shows the string under its localization key.

#include "Foundation/raw_value.h"

#include <QString>

#include <array>
#include <exception>
#include <string>
#include <string_view>
#include <variant>

namespace OnboardingFlow {

enum class RecoveryStrategy { skipToNext, useFallback, continueWithoutAudio, abort };
constexpr std::array<std::string_view, 4> fdnRawValues(const RecoveryStrategy*)
{
    return {"skipToNext", "useFallback", "continueWithoutAudio", "abort"};
}

class OnboardingFlowError : public std::exception
{
public:
    enum class Case {
        nodeNotFound,
        phantomEvaluationFailed,
        graphLoadFailed,
        decodingFailed,
        circularReference,
        readingServiceUnavailable,
        noInitialNode,
    };

    static OnboardingFlowError nodeNotFound(QString id);
    static OnboardingFlowError phantomEvaluationFailed(QString nodeId, QString reason);
    static OnboardingFlowError graphLoadFailed(QString reason);
    static OnboardingFlowError decodingFailed(QString nodeType, QString reason);
    static OnboardingFlowError circularReference(QString nodeId);
    static OnboardingFlowError readingServiceUnavailable();
    static OnboardingFlowError noInitialNode();

    Case errorCase() const { return m_case; }
    // The node id of nodeNotFound, phantomEvaluationFailed and circularReference; the node type of
    // decodingFailed; empty otherwise.
    const QString& subject() const { return m_subject; }
    // The reason of phantomEvaluationFailed, graphLoadFailed and decodingFailed; empty otherwise.
    const QString& reason() const { return m_reason; }

    RecoveryStrategy recoveryStrategy() const;
    // "onboarding.error.<case name>".
    QString localizationKey() const;
    // The case name, for analytics failure reasons: never a reason text a file could carry.
    QString caseName() const;
    // The string table's text for this error.
    QString localizedDescription() const;
    // The string table's text shown when no error is presented.
    static QString defaultLocalizedDescription();

    const char* what() const noexcept override { return m_what.c_str(); }

    friend bool operator==(const OnboardingFlowError& a, const OnboardingFlowError& b)
    {
        return a.m_case == b.m_case && a.m_subject == b.m_subject && a.m_reason == b.m_reason;
    }

private:
    OnboardingFlowError(Case errorCase, QString subject, QString reason);

    Case m_case;
    QString m_subject;
    QString m_reason;
    std::string m_what;
};

} // namespace OnboardingFlow
