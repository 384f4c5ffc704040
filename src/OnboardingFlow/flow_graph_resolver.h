#pragma once
// Follows phantom nodes to the screen they lead to, refusing chains that loop or run too long,
// and answers which screen follows another and which screens still lie ahead.
//
// A cheap immutable value: every operation works on a copy of it, so a resolver may go away
// while one of its calls waits for the condition provider.

#include "OnboardingFlow/flow_graph.h"
#include "OnboardingFlow/phantom_node_evaluator.h"
#include "OnboardingFlow/user_personalization_model.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace OnboardingFlow {

class FlowGraphResolver
{
public:
    FlowGraphResolver(OnboardingFlowGraph graph, PhantomNodeEvaluator evaluator, int maxPhantomChainDepth);

    const OnboardingFlowGraph& graph() const { return *m_graph; }
    const PhantomNodeEvaluator& evaluator() const { return m_evaluator; }
    int maxPhantomChainDepth() const { return m_maxPhantomChainDepth; }

    // All throw OnboardingFlowError.
    QCoro::Task<ScreenNode> resolve(OnboardingNode node, UserPersonalizationModel personalization) const;
    // As resolve, but a phantom without a usable route ends the walk with none.
    QCoro::Task<std::optional<ScreenNode>> resolveIfRouted(OnboardingNode node,
                                                           UserPersonalizationModel personalization) const;
    QCoro::Task<ScreenNode> resolveNode(QString id, UserPersonalizationModel personalization) const;
    QCoro::Task<ScreenNode> resolveInitialNode(UserPersonalizationModel personalization) const;
    QCoro::Task<std::optional<ScreenNode>> nextScreen(QString currentNodeID, std::optional<QString> overrideNodeID,
                                                      UserPersonalizationModel personalization) const;
    // Never fails: the start screen and what follows it, each id once, at most stepLimit + 1.
    QCoro::Task<QList<ScreenNode>> projectedPath(UserPersonalizationModel personalization, int stepLimit) const;

private:
    std::shared_ptr<const OnboardingFlowGraph> m_graph;
    PhantomNodeEvaluator m_evaluator;
    int m_maxPhantomChainDepth;
};

// The coordinator's depth and projection step limit.
inline constexpr int defaultMaxPhantomChainDepth = 20;
inline constexpr int projectedPathStepLimit = 60;

} // namespace OnboardingFlow
