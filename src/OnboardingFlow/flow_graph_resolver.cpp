#include "OnboardingFlow/flow_graph_resolver.h"

#include "OnboardingFlow/flow_error.h"

#include <QSet>

namespace OnboardingFlow {
namespace {

const QString noRouteReason = QStringLiteral("No matching route and no default");

// The walk of resolve and resolveIfRouted; none only when `strict` is false.
QCoro::Task<std::optional<ScreenNode>> walk(FlowGraphResolver resolver, OnboardingNode node,
                                            UserPersonalizationModel personalization, bool strict)
{
    QSet<QString> visited;
    OnboardingNode current = std::move(node);
    for (int step = 0; step < resolver.maxPhantomChainDepth(); ++step) {
        if (const auto* screen = current.asScreen())
            co_return *screen;
        const PhantomNode phantom = *current.asPhantom();
        if (visited.contains(phantom.identifier))
            throw OnboardingFlowError::circularReference(phantom.identifier);
        visited.insert(phantom.identifier);
        const auto childID = co_await resolver.evaluator().nextNodeID(phantom, personalization);
        if (!childID) {
            if (strict)
                throw OnboardingFlowError::phantomEvaluationFailed(phantom.identifier, noRouteReason);
            co_return std::nullopt;
        }
        const auto* child = resolver.graph().node(*childID);
        if (!child)
            throw OnboardingFlowError::nodeNotFound(*childID);
        current = *child;
    }
    throw OnboardingFlowError::circularReference(current.identifier());
}

QCoro::Task<ScreenNode> strictWalk(FlowGraphResolver resolver, OnboardingNode node,
                                   UserPersonalizationModel personalization)
{
    auto screen = co_await walk(std::move(resolver), std::move(node), std::move(personalization), true);
    co_return std::move(*screen);
}

QCoro::Task<ScreenNode> resolveNodeWith(FlowGraphResolver resolver, QString id,
                                        UserPersonalizationModel personalization)
{
    const auto* node = resolver.graph().node(id);
    if (!node)
        throw OnboardingFlowError::nodeNotFound(id);
    const OnboardingNode start = *node;
    co_return co_await strictWalk(std::move(resolver), start, std::move(personalization));
}

QCoro::Task<std::optional<ScreenNode>> nextScreenWith(FlowGraphResolver resolver, QString currentNodeID,
                                                      std::optional<QString> overrideNodeID,
                                                      UserPersonalizationModel personalization)
{
    QString target;
    if (overrideNodeID) {
        target = *overrideNodeID;
    } else {
        const auto* current = resolver.graph().node(currentNodeID);
        if (!current)
            throw OnboardingFlowError::nodeNotFound(currentNodeID);
        const auto child = current->childNodeID();
        if (!child)
            co_return std::nullopt;
        target = *child;
    }
    const auto* node = resolver.graph().node(target);
    if (!node)
        throw OnboardingFlowError::nodeNotFound(target);
    const OnboardingNode start = *node;
    co_return co_await walk(std::move(resolver), start, std::move(personalization), false);
}

QCoro::Task<QList<ScreenNode>> projectedPathWith(FlowGraphResolver resolver, UserPersonalizationModel personalization,
                                                 int stepLimit)
{
    QList<ScreenNode> path;
    const auto* initial = resolver.graph().node(resolver.graph().initialNodeID);
    if (!initial)
        co_return path;
    const OnboardingNode start = *initial;
    try {
        path.append(co_await strictWalk(resolver, start, personalization));
    } catch (const OnboardingFlowError&) {
        co_return path;
    }
    QSet<QString> seen{path.front().identifier};
    for (int step = 0; step < stepLimit; ++step) {
        std::optional<ScreenNode> next;
        try {
            next = co_await nextScreenWith(resolver, path.back().identifier, std::nullopt, personalization);
        } catch (const OnboardingFlowError&) {
            break;
        }
        if (!next || seen.contains(next->identifier))
            break;
        seen.insert(next->identifier);
        path.append(std::move(*next));
    }
    co_return path;
}

} // namespace

FlowGraphResolver::FlowGraphResolver(OnboardingFlowGraph graph, PhantomNodeEvaluator evaluator,
                                     int maxPhantomChainDepth)
    : m_graph(std::make_shared<const OnboardingFlowGraph>(std::move(graph)))
    , m_evaluator(std::move(evaluator))
    , m_maxPhantomChainDepth(std::max(0, maxPhantomChainDepth))
{
}

QCoro::Task<ScreenNode> FlowGraphResolver::resolve(OnboardingNode node, UserPersonalizationModel personalization) const
{
    return strictWalk(*this, std::move(node), std::move(personalization));
}

QCoro::Task<std::optional<ScreenNode>> FlowGraphResolver::resolveIfRouted(
    OnboardingNode node, UserPersonalizationModel personalization) const
{
    return walk(*this, std::move(node), std::move(personalization), false);
}

QCoro::Task<ScreenNode> FlowGraphResolver::resolveNode(QString id, UserPersonalizationModel personalization) const
{
    return resolveNodeWith(*this, std::move(id), std::move(personalization));
}

QCoro::Task<ScreenNode> FlowGraphResolver::resolveInitialNode(UserPersonalizationModel personalization) const
{
    return resolveNodeWith(*this, m_graph->initialNodeID, std::move(personalization));
}

QCoro::Task<std::optional<ScreenNode>> FlowGraphResolver::nextScreen(QString currentNodeID,
                                                                     std::optional<QString> overrideNodeID,
                                                                     UserPersonalizationModel personalization) const
{
    return nextScreenWith(*this, std::move(currentNodeID), std::move(overrideNodeID), std::move(personalization));
}

QCoro::Task<QList<ScreenNode>> FlowGraphResolver::projectedPath(UserPersonalizationModel personalization,
                                                                int stepLimit) const
{
    return projectedPathWith(*this, std::move(personalization), std::max(0, stepLimit));
}

} // namespace OnboardingFlow
