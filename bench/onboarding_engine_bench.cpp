// The onboarding engine's share of a screen transition: decoding the flow graph, the projected
// path behind the progress bar, and a checkpoint store (the answers and the finished nodes, each
// an atomic rewrite of the defaults file).
#include "OnboardingFlow/flow_graph.h"
#include "OnboardingFlow/flow_graph_loader.h"
#include "OnboardingFlow/flow_graph_resolver.h"
#include "OnboardingFlow/onboarding_progress_persistence.h"

#include "Foundation/paths.h"
#include "Foundation/user_defaults.h"

#include "bench_support.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace OnboardingFlow;

namespace {

class FixedConditions final : public ConditionProvider
{
public:
    QCoro::Task<std::optional<QString>> abTestVariant(QString) override { co_return std::nullopt; }
    QString country() override { return QStringLiteral("US"); }
    QString localeIdentifier() override { return QStringLiteral("en_US"); }
    bool isAuthenticated() override { return false; }
    bool hasInternetConnection() override { return true; }
    bool isMicrophoneAuthorized() override { return false; }
};

// Twenty screens in a row with a phantom before every fifth, as a full flow has.
OnboardingFlowGraph fullFlow()
{
    std::vector<OnboardingNode> nodes;
    const auto types = fdn::allCases<ScreenNodeType>();
    for (int i = 0; i < 20; ++i) {
        const QString id = QStringLiteral("s%1").arg(i);
        const QString next = i % 5 == 4 ? QStringLiteral("p%1").arg(i) : QStringLiteral("s%1").arg(i + 1);
        ScreenNode screen = ScreenNode::make(id, types[std::size_t(i)], i == 19 ? std::nullopt : std::optional(next));
        screen.isCheckpoint = i % 4 == 0;
        nodes.push_back(OnboardingNode::screen(std::move(screen)));
        if (i % 5 == 4 && i != 19)
            nodes.push_back(OnboardingNode::phantom({QStringLiteral("p%1").arg(i),
                                                     PhantomNodeType::microphonePermission,
                                                     {{QStringLiteral("true"), QStringLiteral("s%1").arg(i + 1)}},
                                                     QStringLiteral("s%1").arg(i + 1),
                                                     std::nullopt}));
    }
    return OnboardingFlowGraph(QStringLiteral("s0"), nodes);
}

void BM_OnboardingGraphDecode(benchmark::State& state)
{
    const QByteArray data = QJsonDocument(encodeFlowGraph(fullFlow()).toObject()).toJson();
    for (auto _ : state)
        benchmark::DoNotOptimize(FlowGraphLoader().decode(data));
    state.counters["bytes"] = double(data.size());
}
BENCHMARK(BM_OnboardingGraphDecode)->Unit(benchmark::kMicrosecond);

void BM_OnboardingProjectedPath(benchmark::State& state)
{
    const FlowGraphResolver resolver(
        fullFlow(),
        PhantomNodeEvaluator(std::make_shared<ProjectedPathConditionProvider>(std::make_shared<FixedConditions>())),
        defaultMaxPhantomChainDepth);
    const UserPersonalizationModel personalization;
    for (auto _ : state)
        benchmark::DoNotOptimize(bench::runSync(resolver.projectedPath(personalization, projectedPathStepLimit)));
}
BENCHMARK(BM_OnboardingProjectedPath)->Unit(benchmark::kMicrosecond);

void BM_OnboardingCheckpointStore(benchmark::State& state)
{
    QTemporaryDir root;
    const fdn::paths::ScopedRootOverride useRoot(root.path());
    fdn::UserDefaults::resetForTesting();
    const auto defaults = fdn::UserDefaults::suite(QStringLiteral("onboarding-bench"));
    UserDefaultsOnboardingProgressPersistence persistence(*defaults);
    const QByteArray graph = QJsonDocument(encodeFlowGraph(fullFlow()).toObject()).toJson();
    persistence.saveLockedFlowGraph(graph);
    UserPersonalizationModel personalization;
    personalization.selectedUseCases = {QStringLiteral("dictate"), QStringLiteral("listen")};
    personalization.userName = QStringLiteral("Ada");
    FlowSessionState session;
    int step = 0;
    for (auto _ : state) {
        // A changed value each time: an equal one is not written at all.
        personalization.lastCheckpointNodeID = QStringLiteral("s%1").arg(step);
        session.markCompleted(QStringLiteral("s%1").arg(step++ % 20));
        persistence.savePersonalization(personalization);
        persistence.saveSessionState(session);
    }
    fdn::UserDefaults::resetForTesting();
}
BENCHMARK(BM_OnboardingCheckpointStore)->Unit(benchmark::kMicrosecond);

} // namespace
