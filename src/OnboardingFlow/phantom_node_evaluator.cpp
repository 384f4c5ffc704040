#include "OnboardingFlow/phantom_node_evaluator.h"

namespace OnboardingFlow {
namespace {

QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

QCoro::Task<std::optional<QString>> ProjectedPathConditionProvider::abTestVariant(QString key)
{
    auto base = m_base;
    co_return co_await base->abTestVariant(std::move(key));
}

QCoro::Task<std::optional<QString>> PhantomNodeEvaluator::conditionValue(PhantomNode node,
                                                                         UserPersonalizationModel personalization) const
{
    // The provider is kept by the coroutine: the evaluator may be gone when abTestVariant answers.
    const auto provider = m_conditionProvider;
    switch (node.phantomType) {
    case PhantomNodeType::abTest: {
        auto variant = co_await provider->abTestVariant(node.identifier);
        co_return variant;
    }
    case PhantomNodeType::country:
        co_return provider->country();
    case PhantomNodeType::locale:
        co_return provider->localeIdentifier();
    case PhantomNodeType::isAuthenticated:
        co_return yesNo(provider->isAuthenticated());
    case PhantomNodeType::internetConnection:
        co_return yesNo(provider->hasInternetConnection());
    case PhantomNodeType::selectedUseCase:
        co_return yesNo(personalization.selectedUseCases.contains(node.conditionKey.value_or(node.identifier)));
    case PhantomNodeType::authStatus:
        if (!personalization.authStatus)
            co_return std::nullopt;
        co_return fdn::rawValue(*personalization.authStatus);
    case PhantomNodeType::fullOnboardingSeen:
        co_return yesNo(personalization.hasCompletedFullOnboarding.value_or(false));
    case PhantomNodeType::microphonePermission:
        co_return yesNo(provider->isMicrophoneAuthorized());
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> PhantomNodeEvaluator::nextNodeID(PhantomNode node,
                                                                     UserPersonalizationModel personalization) const
{
    const PhantomNodeEvaluator self = *this;
    const auto value = co_await self.conditionValue(node, std::move(personalization));
    if (value) {
        // Canonically equivalent forms are the same text.
        const QString wanted = value->normalized(QString::NormalizationForm_C);
        for (const auto& route : node.routes) {
            if (route.conditionValue.normalized(QString::NormalizationForm_C) == wanted)
                co_return route.childNodeID;
        }
    }
    co_return node.defaultRouteChildID;
}

} // namespace OnboardingFlow
