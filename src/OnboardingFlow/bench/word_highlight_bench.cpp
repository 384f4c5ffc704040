// Timed tool: the read-aloud practice following the spoken word, from a scripted speech state
// (a new word range, 180 words a minute) to the first swapped frame with the word's box moved.
// Run on the headless desktop:
//   scripts/headless-desktop build/ci/src/OnboardingFlow/onboarding_word_highlight_bench [words]
#include "flow_window.h"

#include "OnboardingFlow/Screens/listening_demo_step.h"
#include "OnboardingFlow/Screens/screenshot_demo_step.h"
#include "OnboardingFlow/testing/scripted_read_aloud_services.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

using namespace OnboardingFlow;
using bench::percentile;
using bench::pumpUntil;

int main(int argc, char** argv)
{
    QTemporaryDir home;
    bench::useHome(home);
    QGuiApplication app(argc, argv);
    const int words = argc > 1 ? std::max(10, std::atoi(argv[1])) : 120;

    auto shortcuts = testing::makeReadAloudShortcutService(fdn::defaultClock());
    auto reading = std::make_shared<testing::ScriptedReadingService>();
    OnboardingListeningDemoNodeViewModel model(
        [](NodeFinishResult) {},
        {std::make_shared<testing::RecordingAnalyticsService>(),
         QStringLiteral("listening_demo"),
         QStringLiteral("listening_demo"),
         {}},
        shortcuts, std::make_shared<NoOpOnboardingShortcutObservability>(), reading, QString(), true,
        localizedString(QStringLiteral("onboarding.listeningDemo.sampleText")), {});
    QQmlEngine::setObjectOwnership(&model, QQmlEngine::CppOwnership);

    QQmlEngine engine;
    QQuickWindow window;
    window.resize(1100, 720);
    QQmlComponent component(
        &engine,
        QUrl(QStringLiteral("qrc:/qt-project.org/imports/Vorela/OnboardingFlow/OnboardingListeningDemoNodeView.qml")));
    auto* root = qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(&model)}}));
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 2;
    }
    root->setParent(&window);
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(1100, 720));
    window.show();
    pumpUntil([&] { return window.isExposed() && model.hasShortcutSetting(); });

    // The whole passage selected, then the shortcut: reading starts and states are followed.
    const QString passage = model.sampleText();
    model.handleSelectionChanged(passage, 0);
    shortcuts->send(testing::shortcutEvent(shortcuts->listeningSetting, ShortcutsKit::ShortcutAction::tap()));
    pumpUntil([&] { return model.showListeningPill(); });
    const QList<OnboardingScreenshotDemoNodeViewModel::TokenizedWord> spoken =
        OnboardingScreenshotDemoNodeViewModel::makeSampleWords(passage);

    std::atomic<bool> moved = false;
    std::atomic<bool> swapped = false;
    std::atomic<qint64> swappedAt = 0;
    QElapsedTimer timer;
    const auto watchMove = QObject::connect(&model, &OnboardingListeningDemoNodeViewModel::highlightedWordRangeChanged,
                                            [&] { moved = true; });
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [&] {
        if (moved && !swapped.exchange(true))
            swappedAt = timer.nsecsElapsed();
        },
        Qt::DirectConnection);

    // 180 words a minute: one word every 333 ms.
    constexpr qint64 wordInterval = 60'000 / 180;
    std::vector<double> latencies;
    QElapsedTimer pace;
    pace.start();
    for (int i = 0; i < words + 3; ++i) {
        const auto& word = spoken.at(i % spoken.size());
        pumpUntil([&] { return pace.elapsed() >= wordInterval * i; });
        moved = false;
        swapped = false;
        timer.start();
        reading->send(testing::ScriptedReadingService::playing(word.location, word.length));
        pumpUntil([&] { return moved && swapped; });
        if (i >= 3)
            latencies.push_back(swappedAt / 1e6);
    }
    QObject::disconnect(watchMove);
    std::printf("spoken word highlighted (speech state -> swapped frame), %d words at 180 wpm: "
                "median %.2f ms, p95 %.2f ms\n",
                words, percentile(latencies, 0.5), percentile(latencies, 0.95));
    return 0;
}
