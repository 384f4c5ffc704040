// The Home page over the doubles for the accessibility walk: a history with both kinds of row,
// the update banner and the library card; says "ready" once the window is exposed.
#include "HomeFlow/home_root_view.h"
#include "HomeFlow/home_view_model.h"
#include "HomeFlow/testing/fake_home_desktop_services.h"
#include "HomeFlow/testing/home_service_doubles.h"

#include "Platform/Accessibility/tests/accessibility_host_ready.h"

#include "Foundation/testing/run.h"

#include <QApplication>
#include <QFont>
#include <QQuickItem>
#include <QQuickView>

using namespace HomeFlow;
using namespace HomeFlow::testing;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));

    auto timeline = std::make_shared<FakeHomeTimelineService>();
    const QDateTime now = QDateTime::currentDateTime();
    HomeDictationSessionFields fields;
    fields.id = QUuid::createUuid();
    fields.startedAt = now.addSecs(-60);
    fields.transcriptionText = QStringLiteral("Remember the slides");
    fields.transcriptionState = HomeTranscriptionState::available;
    fields.insertionAppName = QStringLiteral("Mail");
    fields.audioFileURL = QUrl::fromLocalFile(QStringLiteral("/nonexistent/recording.wav"));
    timeline->dictationSessions.append(HomeDictationSession(std::move(fields)));
    timeline->ttsSessions.append(HomeTTSSession(QUuid::createUuid(), now.addSecs(-120), QStringLiteral("Read this")));
    auto updates = std::make_shared<FakeHomeUpdateAvailability>();
    AppUI::AppUpdateAvailabilityState state;
    state.value = AppUI::AppUpdateAvailabilityState::Failed{};
    updates->setBannerState(state);
    HomeDesktop desktop;
    desktop.pasteboard = std::make_shared<FakePasteboard>();
    desktop.webApplicationHost = QStringLiteral("app.example.test");
    auto defaults = std::make_shared<FakeHomeUserDefaults>();
    HomeViewModel viewModel(timeline, defaults, {}, {}, {}, nullptr, nullptr, nullptr, nullptr, nullptr,
                            /*isLibraryCardEligible=*/true, desktop);
    viewModel.refreshLibraryCard();

    QQuickView view;
    view.resize(760, 900);
    std::unique_ptr<QQuickItem> page(createHomeRootView(*view.engine(), viewModel, updates));
    if (!page)
        return 3;
    page->setParentItem(view.contentItem());
    page->setSize({760, 900});
    view.show();
    fdn::testing::runUntilIdle();
    Platform::Accessibility::testing::sayReadyWhenExposed({&view});
    return app.exec();
}
