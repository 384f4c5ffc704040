#include "OnboardingFlow/flow_error.h"

#include "OnboardingFlow/onboarding_resources.h"

namespace OnboardingFlow {
namespace {

constexpr std::array<std::string_view, 7> caseNames{
    "nodeNotFound",      "phantomEvaluationFailed",   "graphLoadFailed", "decodingFailed",
    "circularReference", "readingServiceUnavailable", "noInitialNode",
};

} // namespace

OnboardingFlowError::OnboardingFlowError(Case errorCase, QString subject, QString reason)
    : m_case(errorCase)
    , m_subject(std::move(subject))
    , m_reason(std::move(reason))
{
    QString text = caseName();
    if (!m_subject.isEmpty())
        text += QStringLiteral("(") + m_subject + QStringLiteral(")");
    if (!m_reason.isEmpty())
        text += QStringLiteral(": ") + m_reason;
    m_what = text.toStdString();
}

OnboardingFlowError OnboardingFlowError::nodeNotFound(QString id)
{
    return {Case::nodeNotFound, std::move(id), {}};
}

OnboardingFlowError OnboardingFlowError::phantomEvaluationFailed(QString nodeId, QString reason)
{
    return {Case::phantomEvaluationFailed, std::move(nodeId), std::move(reason)};
}

OnboardingFlowError OnboardingFlowError::graphLoadFailed(QString reason)
{
    return {Case::graphLoadFailed, {}, std::move(reason)};
}

OnboardingFlowError OnboardingFlowError::decodingFailed(QString nodeType, QString reason)
{
    return {Case::decodingFailed, std::move(nodeType), std::move(reason)};
}

OnboardingFlowError OnboardingFlowError::circularReference(QString nodeId)
{
    return {Case::circularReference, std::move(nodeId), {}};
}

OnboardingFlowError OnboardingFlowError::readingServiceUnavailable()
{
    return {Case::readingServiceUnavailable, {}, {}};
}

OnboardingFlowError OnboardingFlowError::noInitialNode()
{
    return {Case::noInitialNode, {}, {}};
}

RecoveryStrategy OnboardingFlowError::recoveryStrategy() const
{
    switch (m_case) {
    case Case::nodeNotFound:
    case Case::phantomEvaluationFailed:
    case Case::decodingFailed:
        return RecoveryStrategy::skipToNext;
    case Case::graphLoadFailed:
        return RecoveryStrategy::useFallback;
    case Case::readingServiceUnavailable:
        return RecoveryStrategy::continueWithoutAudio;
    case Case::circularReference:
    case Case::noInitialNode:
        return RecoveryStrategy::abort;
    }
    return RecoveryStrategy::abort;
}

QString OnboardingFlowError::caseName() const
{
    const auto name = caseNames[static_cast<std::size_t>(m_case)];
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

QString OnboardingFlowError::localizationKey() const
{
    return QStringLiteral("onboarding.error.") + caseName();
}

QString OnboardingFlowError::localizedDescription() const
{
    return localizedString(localizationKey());
}

QString OnboardingFlowError::defaultLocalizedDescription()
{
    return localizedString(QStringLiteral("onboarding.error.default"));
}

} // namespace OnboardingFlow
