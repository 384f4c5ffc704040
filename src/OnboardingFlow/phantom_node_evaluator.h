#pragma once
// Routing of phantom nodes: the condition value comes from the host's facts or the user's
// answers and picks the first route with that exact value, else the default route.

#include "OnboardingFlow/flow_graph.h"
#include "OnboardingFlow/user_personalization_model.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <memory>
#include <optional>

namespace OnboardingFlow {

// The host's facts. Main thread; only abTestVariant suspends, the others must not block.
class ConditionProvider
{
public:
    virtual ~ConditionProvider() = default;
    virtual QCoro::Task<std::optional<QString>> abTestVariant(QString key) = 0;
    virtual QString country() = 0;
    virtual QString localeIdentifier() = 0;
    virtual bool isAuthenticated() = 0;
    virtual bool hasInternetConnection() = 0;
    virtual bool isMicrophoneAuthorized() = 0;
};

// Forwards to `base`, except that the microphone always counts as authorized, so the projected
// path follows the granted branch while the permission is still missing.
class ProjectedPathConditionProvider final : public ConditionProvider
{
public:
    explicit ProjectedPathConditionProvider(std::shared_ptr<ConditionProvider> base) : m_base(std::move(base)) {}

    const std::shared_ptr<ConditionProvider>& base() const { return m_base; }

    QCoro::Task<std::optional<QString>> abTestVariant(QString key) override;
    QString country() override { return m_base->country(); }
    QString localeIdentifier() override { return m_base->localeIdentifier(); }
    bool isAuthenticated() override { return m_base->isAuthenticated(); }
    bool hasInternetConnection() override { return m_base->hasInternetConnection(); }
    bool isMicrophoneAuthorized() override { return true; }

private:
    std::shared_ptr<ConditionProvider> m_base;
};

class PhantomNodeEvaluator
{
public:
    explicit PhantomNodeEvaluator(std::shared_ptr<ConditionProvider> conditionProvider)
        : m_conditionProvider(std::move(conditionProvider))
    {
    }

    const std::shared_ptr<ConditionProvider>& conditionProvider() const { return m_conditionProvider; }

    // Never fails; booleans are "true" and "false".
    QCoro::Task<std::optional<QString>> conditionValue(PhantomNode node,
                                                       UserPersonalizationModel personalization) const;
    // The chosen child id, or the default route's, or none.
    QCoro::Task<std::optional<QString>> nextNodeID(PhantomNode node, UserPersonalizationModel personalization) const;

private:
    std::shared_ptr<ConditionProvider> m_conditionProvider;
};

} // namespace OnboardingFlow
