#include "OnboardingFlow/flow_error.h"
#include "OnboardingFlow/flow_graph_resolver.h"
#include "OnboardingFlow/testing/scripted_condition_provider.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace OnboardingFlow {
namespace {

using fdn::testing::runTask;
using testing::ScriptedConditionProvider;

OnboardingNode screen(const char* id, std::optional<QString> child = {})
{
    return OnboardingNode::screen(ScreenNode::make(QString::fromLatin1(id), ScreenNodeType::intro, std::move(child)));
}

OnboardingNode phantom(const char* id, PhantomNodeType type, std::vector<PhantomRoute> routes,
                       std::optional<QString> fallback = {}, std::optional<QString> conditionKey = {})
{
    return OnboardingNode::phantom(
        {QString::fromLatin1(id), type, std::move(routes), std::move(fallback), std::move(conditionKey)});
}

PhantomRoute route(const char* value, const char* child)
{
    return {QString::fromLatin1(value), QString::fromLatin1(child)};
}

class FlowGraphResolverTest : public ::testing::Test
{
protected:
    FlowGraphResolver make(const char* initial, const std::vector<OnboardingNode>& nodes,
                           int depth = defaultMaxPhantomChainDepth)
    {
        return FlowGraphResolver(OnboardingFlowGraph(QString::fromLatin1(initial), nodes),
                                 PhantomNodeEvaluator(provider), depth);
    }

    static OnboardingFlowError failure(const std::function<void()>& body)
    {
        try {
            body();
        } catch (const OnboardingFlowError& error) {
            return error;
        }
        ADD_FAILURE() << "no error";
        return OnboardingFlowError::noInitialNode();
    }

    static QStringList ids(const QList<ScreenNode>& path)
    {
        QStringList out;
        for (const auto& node : path)
            out.append(node.identifier);
        return out;
    }

    std::shared_ptr<ScriptedConditionProvider> provider = std::make_shared<ScriptedConditionProvider>();
    UserPersonalizationModel personalization;
};

TEST_F(FlowGraphResolverTest, AScreenResolvesToItselfWithoutAskingAnything)
{
    const auto resolver = make("a", {screen("a")});
    EXPECT_EQ(runTask(resolver.resolveInitialNode(personalization)).identifier, QStringLiteral("a"));
    EXPECT_TRUE(provider->asked.isEmpty());
}

TEST_F(FlowGraphResolverTest, PhantomsAreFollowedToTheirScreen)
{
    provider->countryCode = QStringLiteral("DE");
    const auto resolver = make("route",
                               {phantom("route", PhantomNodeType::country, {route("US", "us"), route("DE", "de")}),
                                screen("us"), screen("de")});
    EXPECT_EQ(runTask(resolver.resolveInitialNode(personalization)).identifier, QStringLiteral("de"));
}

TEST_F(FlowGraphResolverTest, LoopsAndOverlongChainsAreCircular)
{
    struct Case
    {
        const char* name;
        std::vector<OnboardingNode> nodes;
        const char* named;
    };
    const std::vector<Case> cases{
        {"A to B to A",
         {phantom("a", PhantomNodeType::country, {}, QStringLiteral("b")),
          phantom("b", PhantomNodeType::country, {}, QStringLiteral("a"))},
         "a"},
        {"a phantom choosing itself", {phantom("a", PhantomNodeType::locale, {}, QStringLiteral("a"))}, "a"},
    };
    for (const auto& c : cases) {
        const auto resolver = make("a", c.nodes);
        EXPECT_EQ(failure([&] { runTask(resolver.resolveInitialNode(personalization)); }),
                  OnboardingFlowError::circularReference(QString::fromLatin1(c.named)))
            << c.name;
    }
}

TEST_F(FlowGraphResolverTest, TheDepthAllowsOneFewerPhantomsThanEvaluations)
{
    const auto chain = [](int phantoms) {
        std::vector<OnboardingNode> nodes;
        for (int i = 0; i < phantoms; ++i) {
            nodes.push_back(OnboardingNode::phantom({QStringLiteral("p%1").arg(i),
                                                     PhantomNodeType::country,
                                                     {},
                                                     QStringLiteral("p%1").arg(i + 1),
                                                     std::nullopt}));
        }
        nodes.push_back(
            OnboardingNode::screen(ScreenNode::make(QStringLiteral("p%1").arg(phantoms), ScreenNodeType::intro)));
        return nodes;
    };
    EXPECT_EQ(runTask(make("p0", chain(19)).resolveInitialNode(personalization)).identifier, QStringLiteral("p19"));
    const auto tooLong = make("p0", chain(20));
    EXPECT_EQ(failure([&] { runTask(tooLong.resolveInitialNode(personalization)); }),
              OnboardingFlowError::circularReference(QStringLiteral("p20")));
    // With no evaluations allowed even a screen fails.
    const auto none = make("a", {screen("a")}, 0);
    EXPECT_EQ(failure([&] { runTask(none.resolveInitialNode(personalization)); }),
              OnboardingFlowError::circularReference(QStringLiteral("a")));
}

TEST_F(FlowGraphResolverTest, MissingNodesAreNamed)
{
    const auto resolver = make(
        "start",
        {phantom("start", PhantomNodeType::country, {route("US", "ghost")}), screen("a", QStringLiteral("nowhere"))});
    EXPECT_EQ(failure([&] { runTask(resolver.resolveInitialNode(personalization)); }),
              OnboardingFlowError::nodeNotFound(QStringLiteral("ghost")));
    EXPECT_EQ(failure([&] { runTask(resolver.resolveNode(QStringLiteral("x"), personalization)); }),
              OnboardingFlowError::nodeNotFound(QStringLiteral("x")));
    EXPECT_EQ(failure([&] { runTask(resolver.nextScreen(QStringLiteral("a"), std::nullopt, personalization)); }),
              OnboardingFlowError::nodeNotFound(QStringLiteral("nowhere")));
    EXPECT_EQ(failure([&] { runTask(resolver.nextScreen(QStringLiteral("gone"), std::nullopt, personalization)); }),
              OnboardingFlowError::nodeNotFound(QStringLiteral("gone")));
    const auto noStart = make("missing", {screen("a")});
    EXPECT_EQ(failure([&] { runTask(noStart.resolveInitialNode(personalization)); }),
              OnboardingFlowError::nodeNotFound(QStringLiteral("missing")));
}

TEST_F(FlowGraphResolverTest, APhantomWithoutARouteFailsStrictlyAndEndsTheFlowAfterAScreen)
{
    const auto resolver = make("a",
                               {screen("a", QStringLiteral("gate")),
                                phantom("gate", PhantomNodeType::country, {route("FR", "b")}), screen("b")});
    EXPECT_EQ(runTask(resolver.nextScreen(QStringLiteral("a"), std::nullopt, personalization)), std::nullopt);
    EXPECT_EQ(failure([&] { runTask(resolver.resolveNode(QStringLiteral("gate"), personalization)); }),
              OnboardingFlowError::phantomEvaluationFailed(QStringLiteral("gate"),
                                                           QStringLiteral("No matching route and no default")));
    EXPECT_EQ(runTask(resolver.resolveIfRouted(*resolver.graph().node(QStringLiteral("gate")), personalization)),
              std::nullopt);
}

TEST_F(FlowGraphResolverTest, NextScreenFollowsTheChildOrTheOverride)
{
    const auto resolver = make("a",
                               {screen("a", QStringLiteral("b")), screen("b"), screen("c"),
                                phantom("p", PhantomNodeType::country, {}, QStringLiteral("c"))});
    EXPECT_EQ(runTask(resolver.nextScreen(QStringLiteral("a"), std::nullopt, personalization))->identifier,
              QStringLiteral("b"));
    EXPECT_EQ(runTask(resolver.nextScreen(QStringLiteral("b"), std::nullopt, personalization)), std::nullopt);
    EXPECT_EQ(runTask(resolver.nextScreen(QStringLiteral("p"), std::nullopt, personalization)), std::nullopt);
    // The override ignores the node just left, even one that no longer exists.
    EXPECT_EQ(runTask(resolver.nextScreen(QStringLiteral("a"), QStringLiteral("c"), personalization))->identifier,
              QStringLiteral("c"));
    EXPECT_EQ(runTask(resolver.nextScreen(QStringLiteral("gone"), QStringLiteral("p"), personalization))->identifier,
              QStringLiteral("c"));
    EXPECT_EQ(
        failure([&] { runTask(resolver.nextScreen(QStringLiteral("a"), QStringLiteral("zz"), personalization)); }),
        OnboardingFlowError::nodeNotFound(QStringLiteral("zz")));
}

TEST_F(FlowGraphResolverTest, TheProjectedPathListsEachScreenOnceAndNeverFails)
{
    const auto loop = make(
        "a", {screen("a", QStringLiteral("b")), screen("b", QStringLiteral("c")), screen("c", QStringLiteral("a"))});
    EXPECT_EQ(ids(runTask(loop.projectedPath(personalization, projectedPathStepLimit))),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(ids(runTask(loop.projectedPath(personalization, 0))), QStringList{QStringLiteral("a")});
    EXPECT_EQ(ids(runTask(loop.projectedPath(personalization, 1))),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(runTask(make("missing", {screen("a")}).projectedPath(personalization, 60)).isEmpty());
    const auto unresolvable = make("p", {phantom("p", PhantomNodeType::country, {})});
    EXPECT_TRUE(runTask(unresolvable.projectedPath(personalization, 60)).isEmpty());
    // A broken child keeps what was found before it.
    const auto broken = make("a", {screen("a", QStringLiteral("b")), screen("b", QStringLiteral("ghost"))});
    EXPECT_EQ(ids(runTask(broken.projectedPath(personalization, 60))),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST_F(FlowGraphResolverTest, TheProjectionAssumesAGrantedMicrophone)
{
    const std::vector<OnboardingNode> nodes{
        screen("start", QStringLiteral("mic")),
        phantom("mic", PhantomNodeType::microphonePermission, {route("true", "granted"), route("false", "ask")}),
        screen("granted"), screen("ask")};
    const FlowGraphResolver walk(OnboardingFlowGraph(QStringLiteral("start"), nodes), PhantomNodeEvaluator(provider),
                                 defaultMaxPhantomChainDepth);
    const FlowGraphResolver projection(OnboardingFlowGraph(QStringLiteral("start"), nodes),
                                       PhantomNodeEvaluator(std::make_shared<ProjectedPathConditionProvider>(provider)),
                                       defaultMaxPhantomChainDepth);
    EXPECT_EQ(runTask(walk.nextScreen(QStringLiteral("start"), std::nullopt, personalization))->identifier,
              QStringLiteral("ask"));
    EXPECT_EQ(ids(runTask(projection.projectedPath(personalization, 60))),
              (QStringList{QStringLiteral("start"), QStringLiteral("granted")}));
}

TEST_F(FlowGraphResolverTest, ACallOutlivesItsResolver)
{
    std::optional<FlowGraphResolver> resolver = make(
        "p", {phantom("p", PhantomNodeType::abTest, {route("b", "x")}, QStringLiteral("y")), screen("x"), screen("y")});
    provider->variants.insert(QStringLiteral("p"), QStringLiteral("b"));
    provider->gate.emplace();
    auto task = resolver->resolveInitialNode(personalization);
    resolver.reset();
    provider->gate->resolve(true);
    EXPECT_EQ(runTask(std::move(task)).identifier, QStringLiteral("x"));
}

} // namespace
} // namespace OnboardingFlow
