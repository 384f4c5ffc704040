#pragma once
// The timed tools' onboarding window: the root view on the shipped graph, the checkpoints in a
// settings suite of its own under the current home, answers fixed for a new user who is not
// signed in.
#include "OnboardingFlow/Screens/authentication_step.h"
#include "OnboardingFlow/Screens/welcome_step.h"
#include "OnboardingFlow/flow_graph_loader.h"
#include "OnboardingFlow/onboarding_flow_coordinator.h"
#include "OnboardingFlow/onboarding_node_view.h"
#include "OnboardingFlow/onboarding_progress_persistence.h"
#include "OnboardingFlow/onboarding_resources.h"
#include "OnboardingFlow/testing/recording_analytics_service.h"
#include "OnboardingFlow/testing/scripted_condition_provider.h"

#include "Foundation/user_defaults.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace OnboardingFlow::bench {

// The value below which `share` of `values` lie (nearest rank).
inline double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// Points the user's configuration, data and cache folders into `home`, before the application
// is made.
inline void useHome(const QTemporaryDir& home)
{
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, home.path().toUtf8() + '/' + name);
}

inline void pumpUntil(const std::function<bool()>& done, qint64 limitMs = 10000)
{
    QElapsedTimer guard;
    guard.start();
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (guard.elapsed() > limitMs) {
            std::fprintf(stderr, "timed out\n");
            std::exit(3);
        }
    }
}

class FlowWindow
{
public:
    explicit FlowWindow(QSize size) : coordinator(configuration(checkpoints))
    {
        QQmlEngine::setObjectOwnership(&coordinator, QQmlEngine::CppOwnership);
        window.resize(size);
        QQmlComponent component(
            &engine, QUrl(QStringLiteral("qrc:/qt-project.org/imports/Vorela/OnboardingFlow/OnboardingFlowView.qml")));
        if (component.status() != QQmlComponent::Ready) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            std::exit(2);
        }
        root = qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{QStringLiteral("coordinator"), QVariant::fromValue(static_cast<QObject*>(&coordinator))}}));
        root->setParent(&window);
        root->setParentItem(window.contentItem());
        root->setSize(QSizeF(size));
    }

    // Shows the window and waits for its first screen.
    void show()
    {
        window.show();
        pumpUntil([&] { return coordinator.hasScreen() && window.isExposed(); });
    }

    template<typename ViewModel>
    ViewModel* current()
    {
        auto* view = qobject_cast<OnboardingNodeView*>(coordinator.makeCurrentView());
        return view ? qobject_cast<ViewModel*>(view->viewModel()) : nullptr;
    }

    // From the welcome screen through the sign-in to the intro with the given uses chosen.
    void walkToIntro(const QStringList& uses)
    {
        auto* welcome = current<OnboardingWelcomeNodeViewModel>();
        if (!welcome) {
            std::fprintf(stderr, "the flow did not start at the welcome screen\n");
            std::exit(3);
        }
        for (const QString& use : uses)
            welcome->toggleFeature(use);
        welcome->continueToNextStep();
        // The sign-in comes first; with no sign-in service given it succeeds at once, as a new user.
        pumpUntil([&] { return coordinator.currentNodeID() == u"authentication" && !coordinator.isAdvancing(); });
        auto* authentication = current<OnboardingAuthenticationNodeViewModel>();
        if (!authentication) {
            std::fprintf(stderr, "the flow did not ask for the sign-in after the welcome screen\n");
            std::exit(3);
        }
        authentication->signInWithGoogle();
        pumpUntil([&] { return coordinator.currentNodeID() == u"intro" && !coordinator.isAdvancing(); });
    }

    // Before the coordinator, which keeps its checkpoints here.
    fdn::UserDefaults checkpoints{QStringLiteral("onboarding-flow-bench")};
    OnboardingFlowCoordinator coordinator;
    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem* root = nullptr;

private:
    static OnboardingFlowConfiguration configuration(fdn::UserDefaults& checkpoints)
    {
        OnboardingFlowConfiguration configuration;
        configuration.analyticsService = std::make_shared<testing::RecordingAnalyticsService>();
        configuration.conditionProvider = std::make_shared<testing::ScriptedConditionProvider>();
        configuration.progressPersistence = std::make_shared<UserDefaultsOnboardingProgressPersistence>(checkpoints);
        configuration.flowGraphData = readFlowGraphResource(onboardingFlowGraphName, moduleBundle());
        return configuration;
    }
};

} // namespace OnboardingFlow::bench
