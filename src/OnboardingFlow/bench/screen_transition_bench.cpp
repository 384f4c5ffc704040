// Timed tool: an onboarding screen transition, from the screen's finish action to the first
// swapped frame of the next screen, the checkpoint stored in the user defaults on the way (intro
// to cross-applications, a checkpoint). Run on the headless desktop:
//   scripts/headless-desktop build/ci/src/OnboardingFlow/onboarding_transition_bench [runs]
#include "OnboardingFlow/Screens/intro_step.h"
#include "OnboardingFlow/Screens/welcome_step.h"
#include "OnboardingFlow/flow_graph_loader.h"
#include "OnboardingFlow/onboarding_flow_coordinator.h"
#include "OnboardingFlow/onboarding_node_view.h"
#include "OnboardingFlow/onboarding_progress_persistence.h"
#include "OnboardingFlow/onboarding_resources.h"

#include "Foundation/executor.h"
#include "Foundation/user_defaults.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

using namespace OnboardingFlow;

namespace {

class NoAnalytics final : public OnboardingAnalyticsService
{
public:
    void track(const OnboardingAnalyticsEvent&) override {}
};

class Facts final : public ConditionProvider
{
public:
    QCoro::Task<std::optional<QString>> abTestVariant(QString) override { co_return std::nullopt; }
    QString country() override { return QStringLiteral("US"); }
    QString localeIdentifier() override { return QStringLiteral("en_US"); }
    bool isAuthenticated() override { return false; }
    bool hasInternetConnection() override { return true; }
    bool isMicrophoneAuthorized() override { return false; }
};

void pumpUntil(const std::function<bool()>& done)
{
    QElapsedTimer guard;
    guard.start();
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (guard.elapsed() > 10000) {
            std::fprintf(stderr, "timed out\n");
            std::exit(3);
        }
    }
}

template<typename ViewModel>
ViewModel* current(OnboardingFlowCoordinator& coordinator)
{
    auto* view = qobject_cast<OnboardingNodeView*>(coordinator.makeCurrentView());
    return view ? qobject_cast<ViewModel*>(view->viewModel()) : nullptr;
}

double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, home.path().toUtf8() + '/' + name);
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 50;

    OnboardingFlowConfiguration configuration;
    configuration.analyticsService = std::make_shared<NoAnalytics>();
    configuration.conditionProvider = std::make_shared<Facts>();
    configuration.progressPersistence = std::make_shared<UserDefaultsOnboardingProgressPersistence>(
        fdn::UserDefaults::standard());
    configuration.flowGraphData = readFlowGraphResource(onboardingFlowGraphName, moduleBundle());
    OnboardingFlowCoordinator coordinator(configuration);
    QQmlEngine::setObjectOwnership(&coordinator, QQmlEngine::CppOwnership);

    QQmlEngine engine;
    QQuickWindow window;
    window.resize(1100, 720);
    QQmlComponent component(
        &engine, QUrl(QStringLiteral("qrc:/qt-project.org/imports/Vorela/OnboardingFlow/OnboardingFlowView.qml")));
    if (component.status() != QQmlComponent::Ready) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 2;
    }
    auto* root = qobject_cast<QQuickItem*>(component.createWithInitialProperties(
        {{QStringLiteral("coordinator"), QVariant::fromValue(static_cast<QObject*>(&coordinator))}}));
    root->setParent(&window);
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(1100, 720));
    window.show();
    pumpUntil([&] { return coordinator.hasScreen() && window.isExposed(); });

    auto* welcome = current<OnboardingWelcomeNodeViewModel>(coordinator);
    welcome->toggleFeature(QStringLiteral("dictate"));
    welcome->continueToNextStep();
    pumpUntil([&] { return coordinator.currentNodeID() == u"intro" && !coordinator.isAdvancing(); });

    std::atomic<bool> swapped = false;
    std::atomic<qint64> swappedAt = 0;
    QElapsedTimer timer;
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [&] {
        if (!swapped.exchange(true))
            swappedAt = timer.nsecsElapsed();
        },
        Qt::DirectConnection);

    std::vector<double> forward;
    for (int run = 0; run < runs + 3; ++run) {
        auto* intro = current<OnboardingIntroNodeViewModel>(coordinator);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        bool entered = false;
        const auto watch = QObject::connect(&coordinator, &OnboardingFlowCoordinator::currentScreenChanged, [&] {
            // The next screen's page is made in this change; its first frame ends the run.
            swapped = false;
            entered = true;
        });
        timer.start();
        intro->next();
        pumpUntil([&] { return entered && swapped; });
        QObject::disconnect(watch);
        if (run >= 3)
            forward.push_back(swappedAt / 1e6);
        pumpUntil([&] { return !coordinator.isAdvancing(); });
        coordinator.goBack();
        pumpUntil([&] { return coordinator.currentNodeID() == u"intro"; });
    }
    std::printf("screen transition (finish -> next screen's first frame, checkpoint stored), %d runs: "
                "median %.1f ms, p95 %.1f ms\n",
                runs, percentile(forward, 0.5), percentile(forward, 0.95));
    return 0;
}
