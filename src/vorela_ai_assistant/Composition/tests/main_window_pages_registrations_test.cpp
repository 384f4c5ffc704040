// The pages' services in the container, and the makers in the shell's content slots: each
// overlay shows itself while the content model says so and hands the user's choices back.
#include "Composition/main_window_pages_registrations.h"

#include "Composition/main_shell_registrations.h"

#include "MainShell/app_overlay_manager.h"
#include "MainShell/main_content_view_model.h"
#include "MainShell/main_shell.h"
#include "MainShell/main_window_controller.h"
#include "MainShellPages/grammar_polish_page_view_model.h"
#include "MainShellPages/grammar_polish_remote_gate.h"
#include "MainShellPages/help_dialog_model.h"
#include "MainShellPages/report_problem_service.h"
#include "MainShellPages/report_problem_view_model.h"
#include "MainShellPages/tests/page_test_doubles.h"

#include "Analytics/analytics_service.h"
#include "Analytics/growth_book_service.h"
#include "Analytics/testing/analytics_service_recording_backend.h"
#include "Settings/tests/fake_current_user_observer.h"
#include "Telemetry/testing/fake_feature_flag_values_source.h"

#include "Foundation/testing/desktop.h"
#include "Foundation/testing/run.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace std::chrono_literals;

QQuickItem* find(QQuickItem* item, const QString& name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = find(child, name))
            return found;
    return nullptr;
}

class MainWindowPagesTest : public fdn::testing::FakeClockTest
{
protected:
    MainWindowPagesTest()
    {
        analytics->setBackend(backend, QStringLiteral("1.0"), QStringLiteral("id"), {});
        container.replaceInstance<AnalyticsService>(analyticsServiceKey, analytics);
        container.replaceInstance<RemoteFeatures>(remoteFeaturesKey, std::make_shared<RemoteFeatures>(flags));
        registerMainWindowPagesServices(container);
        // The pages only reach the report service through the dialog's model; the real one needs
        // the whole program's services.
        container.replaceInstance<ReportProblemServicing>(
            reportProblemServiceKey, std::make_shared<pages_testing::FailingReportProblemService>());
        report = makeReportProblem(container);
    }
    std::unique_ptr<MainContentViewModel> content()
    {
        MainContentViewModel::Dependencies dependencies;
        dependencies.analytics = analytics;
        dependencies.reportProblem = report;
        dependencies.clock = &clock;
        return std::make_unique<MainContentViewModel>(navigation, std::move(dependencies));
    }
    ReportProblemViewModel& reportModel() { return *qobject_cast<ReportProblemViewModel*>(report->object()); }
    // The slots' root in a shown window of the main window's size.
    bool showRootIn(QQuickWindow& window)
    {
        window.resize(800, 600);
        root.setSize(QSizeF(800, 600));
        root.setParentItem(window.contentItem());
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }

    fdn::ServiceContainer container{QStringLiteral("main-window-pages-tests")};
    std::shared_ptr<testing::RecordingAnalyticsBackend> backend =
        std::make_shared<testing::RecordingAnalyticsBackend>();
    std::shared_ptr<AnalyticsService> analytics = std::make_shared<AnalyticsService>();
    std::shared_ptr<FakeFeatureFlagValuesSource> flags = std::make_shared<FakeFeatureFlagValuesSource>();
    std::shared_ptr<ReportProblemStarting> report;
    AppNavigationModel navigation;
    QQmlEngine engine;
    QQuickItem root;
};

TEST_F(MainWindowPagesTest, TheServicesAreRegistered)
{
    flags->setRemoteValue(QStringLiteral("macos_grammar_polish_ambient_rail_enabled"), true);
    EXPECT_TRUE(container.resolve(grammarPolishRemoteGateKey)->isAmbientRailEnabled());
    EXPECT_FALSE(container.resolve(grammarPolishRemoteGateKey)->isEnabled()) << "no remote value reads false";
    container.resolve(grammarPolishAnalyticsKey)
        ->track(GrammarPolishKit::GrammarPolishAnalyticsEvent::disabled(
            GrammarPolishKit::GrammarPolishDisableType::turnOff, GrammarPolishKit::GrammarPolishDisableSource::settings,
            std::nullopt, std::nullopt));
    ASSERT_EQ(backend->events.size(), 1u);
    EXPECT_EQ(backend->events[0].name, QStringLiteral("Grammar Polish Disabled"));
    const auto makers = container.resolve(mainShellSlotMakersKey);
    EXPECT_TRUE(makers->slots.grammarPolish && makers->slots.helpDialog && makers->slots.reportProblemDialog
                && makers->slots.reportProblemToast);
    ASSERT_TRUE(makers->reportProblem);
    EXPECT_TRUE(qobject_cast<ReportProblemViewModel*>(makers->reportProblem()->object()));
    EXPECT_EQ(backend->text(0, QStringLiteral("disable_type")), QStringLiteral("turn_off"));
}

TEST_F(MainWindowPagesTest, TheHelpDialogFollowsItsFlagAndHandsTheReportOn)
{
    MainContentSlots slots;
    addMainWindowPages(slots, container);
    const auto model = content();
    QQuickItem* help = slots.helpDialog({engine, &root, *model});
    ASSERT_TRUE(help);
    EXPECT_FALSE(help->property("presented").toBool());
    model->setShowHelpDialog(true);
    EXPECT_TRUE(help->property("presented").toBool());
    EXPECT_TRUE(find(help, QStringLiteral("helpCard")));

    auto* helpModel = help->findChild<HelpDialogModel*>();
    ASSERT_TRUE(helpModel);
    helpModel->done();
    EXPECT_FALSE(model->showHelpDialog());
    ASSERT_FALSE(backend->events.empty());
    EXPECT_EQ(backend->events.back().name, QStringLiteral("Help Option Clicked"));
    EXPECT_EQ(backend->text(backend->events.size() - 1, QStringLiteral("option")), QStringLiteral("cancel"));

    QQuickItem* dialog = slots.reportProblemDialog({engine, &root, *model});
    ASSERT_TRUE(dialog);
    model->setShowHelpDialog(true);
    reportModel().setUserMessage(QStringLiteral("left over"));
    helpModel->reportProblem();
    EXPECT_FALSE(model->showHelpDialog());
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(model->showReportProblemDialog()) << "0.2 s after the help dialog went";
    clock.advance(200ms);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(model->showReportProblemDialog());
    EXPECT_TRUE(dialog->property("presented").toBool());
    EXPECT_TRUE(find(dialog, QStringLiteral("reportCard")));
    EXPECT_EQ(reportModel().userMessage(), QString());
}

TEST_F(MainWindowPagesTest, ClosingTheReportDialogLeavesAnEmptyDraft)
{
    MainContentSlots slots;
    addMainWindowPages(slots, container);
    const auto model = content();
    QQuickItem* dialog = slots.reportProblemDialog({engine, &root, *model});
    ASSERT_TRUE(dialog);
    const QUuid session = QUuid::createUuid();
    model->presentReportProblem(session);
    EXPECT_EQ(reportModel().selectedSessionId(), session);
    reportModel().setUserMessage(QStringLiteral("draft"));
    QQuickItem* card = find(dialog, QStringLiteral("reportCard"));
    ASSERT_TRUE(card);
    QMetaObject::invokeMethod(card->parentItem(), "closeRequested");
    EXPECT_FALSE(model->showReportProblemDialog());
    QCoreApplication::processEvents();
    EXPECT_EQ(reportModel().userMessage(), QString());
    EXPECT_FALSE(reportModel().selectedSessionId().has_value());
}

// Both dialogs in a window of the main window's size: a click on the card's own blank space keeps
// it, a click beside it closes it; the report's message takes the keys as soon as it shows.
TEST_F(MainWindowPagesTest, AClickBesideEitherDialogsCardClosesItAndTheReportTakesTheKeys)
{
    MainContentSlots slots;
    addMainWindowPages(slots, container);
    const auto model = content();
    QQuickWindow window;
    ASSERT_TRUE(showRootIn(window));
    QQuickItem* help = slots.helpDialog({engine, &root, *model});
    QQuickItem* report = slots.reportProblemDialog({engine, &root, *model});
    ASSERT_TRUE(help && report);
    for (QQuickItem* overlay : {help, report})
        overlay->setSize(root.size());
    // Each fades in on the animation clock before it takes a click.
    const auto shown = [&](QQuickItem* overlay) {
        return fdn::testing::eventually([&] { return overlay->opacity() == 1; });
    };

    model->setShowHelpDialog(true);
    ASSERT_TRUE(shown(help));
    QQuickItem* helpCard = find(help, QStringLiteral("helpCard"));
    ASSERT_TRUE(helpCard);
    const QPointF helpTitle = find(helpCard, QStringLiteral("header"))->mapToScene(QPointF(2, 2));
    QTest::mouseClick(&window, Qt::LeftButton, {}, helpTitle.toPoint());
    EXPECT_TRUE(model->showHelpDialog()) << "a click on the card's header";
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(20, 580));
    EXPECT_FALSE(model->showHelpDialog()) << "a click beside the card";

    model->presentReportProblem(std::nullopt);
    ASSERT_TRUE(shown(report));
    QQuickItem* editor = find(report, QStringLiteral("messageEdit"));
    ASSERT_TRUE(editor);
    ASSERT_TRUE(fdn::testing::eventually([&] { return editor->hasActiveFocus(); }));
    for (char key : std::string("It froze"))
        QTest::keyClick(&window, key);
    EXPECT_EQ(reportModel().userMessage(), QStringLiteral("It froze"));
    const QPointF reportTitle = find(report, QStringLiteral("title"))->mapToScene(QPointF(2, 2));
    QTest::mouseClick(&window, Qt::LeftButton, {}, reportTitle.toPoint());
    EXPECT_TRUE(model->showReportProblemDialog()) << "a click on the card's title";
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(780, 20));
    EXPECT_FALSE(model->showReportProblemDialog()) << "a click beside the card";
    QCoreApplication::processEvents();
    EXPECT_EQ(reportModel().userMessage(), QString()) << "every close leaves an empty draft";
    root.setParentItem(nullptr);
}

// The page under an open dialog takes no hover: its rows neither light up beneath the layer nor
// keep the light they had when the dialog opened over them.
TEST_F(MainWindowPagesTest, AnOpenDialogTakesTheHoverFromThePageBeneath)
{
    MainContentSlots slots;
    addMainWindowPages(slots, container);
    const auto model = content();
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nMouseArea { hoverEnabled: true }", QUrl());
    std::unique_ptr<QQuickItem> page(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_TRUE(page) << component.errorString().toStdString();
    page->setParentItem(&root);
    QQuickWindow window;
    ASSERT_TRUE(showRootIn(window));
    page->setSize(root.size());
    QQuickItem* help = slots.helpDialog({engine, &root, *model});
    ASSERT_TRUE(help);
    help->setSize(root.size());
    const auto hovered = [&] { return page->property("containsMouse").toBool(); };

    QTest::mouseMove(&window, QPoint(40, 300));
    QTest::mouseMove(&window, QPoint(41, 300));
    ASSERT_TRUE(fdn::testing::eventually(hovered));
    model->setShowHelpDialog(true);
    ASSERT_TRUE(fdn::testing::eventually([&] { return help->opacity() == 1; }));
    QTest::mouseMove(&window, QPoint(42, 310));
    EXPECT_TRUE(fdn::testing::eventually([&] { return !hovered(); })) << "the row it opened over";
    QTest::mouseMove(&window, QPoint(60, 400));
    fdn::testing::eventually([] { return false; }, 100ms);
    EXPECT_FALSE(hovered()) << "a row beneath the layer";

    model->setShowHelpDialog(false);
    ASSERT_TRUE(fdn::testing::eventually([&] { return !help->isVisible(); }));
    QTest::mouseMove(&window, QPoint(61, 401));
    EXPECT_TRUE(fdn::testing::eventually(hovered)) << "the page again once the dialog went";
    page.reset();
    root.setParentItem(nullptr);
}

TEST_F(MainWindowPagesTest, TheToastShowsWhileTheReportModelHasOne)
{
    MainContentSlots slots;
    addMainWindowPages(slots, container);
    const auto model = content();
    QQuickItem* overlay = slots.reportProblemToast({engine, &root, *model});
    ASSERT_TRUE(overlay);
    EXPECT_FALSE(overlay->property("shown").toBool());
    reportModel().setUserMessage(QStringLiteral("It froze"));
    reportModel().submit();
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(overlay->property("shown").toBool());
    EXPECT_EQ(reportModel().toastVisualState(), QStringLiteral("failure")) << "the report service failed";
    EXPECT_FALSE(reportModel().toastEmailActionLabel().isEmpty());
}

// The least of a shell the how-it-works modal reaches: its overlay manager.
class OverlayShell final : public MainShellCoordinator, public MainShellCoordinating
{
public:
    explicit OverlayShell(fdn::Clock& clock) : overlay(clock) {}
    std::shared_ptr<MainWindowController> mainWindowController() const override { return nullptr; }
    AppNavigationModel& navigation() override { return nav; }
    void trackSettingsOpened() override {}
    void openSettings() override {}
    void show(const AppRoute&) override {}
    void openVoicePicker() override {}
    void openDictationPage(bool) override {}
    QQuickItem* makeRootView(QQmlEngine&, QQuickItem*) override { return nullptr; }
    AppOverlayManager& overlayManager() override { return overlay; }
    void scheduleHomeVisibilitySync() override {}
    void windowRevealed() override {}
    void applicationResigned() override {}
    void contentTearingDown() override {}

    AppNavigationModel nav;
    AppOverlayManager overlay;
};

// The shell as the container holds it: itself, or (in the program) the forwarder to it that the
// shell's start adopts.
TEST_F(MainWindowPagesTest, SeeHowItWorksShowsTheModalThroughTheShellsOverlay)
{
    for (const bool forwarded : {false, true}) {
        SCOPED_TRACE(forwarded ? "through the forwarder" : "the shell itself");
        auto observer = std::make_shared<settings_testing::FakeCurrentUserObserver>();
        container.replaceInstance<CurrentUserObservingService>(currentUserObserverKey, observer);
        auto shell = std::make_shared<OverlayShell>(clock);
        auto forwarder = std::make_shared<CurrentMainShell>();
        forwarder->setCurrent(shell);
        container.replaceInstance<MainShellCoordinator>(mainShellCoordinatorKey,
                                                        forwarded ? std::shared_ptr<MainShellCoordinator>(forwarder)
                                                                  : std::shared_ptr<MainShellCoordinator>(shell));
        QQuickWindow window;
        window.resize(800, 600);
        shell->overlay.attach(&window);

        MainContentSlots slots;
        addMainWindowPages(slots, container);
        const auto model = content();
        QQuickItem* page = slots.grammarPolish({engine, window.contentItem(), *model});
        ASSERT_TRUE(page);
        auto* pageModel = qvariant_cast<GrammarPolishPageViewModel*>(page->property("model"));
        ASSERT_TRUE(pageModel);
        pageModel->showHowItWorks();
        fdn::testing::runUntilIdle(clock);
        EXPECT_TRUE(shell->overlay.isShown());
        QQuickItem* modal = find(window.contentItem(), QStringLiteral("grammarPolishHowItWorksModal"));
        ASSERT_TRUE(modal);
        QMetaObject::invokeMethod(modal, "closeRequested");
        clock.advance(1s);
        fdn::testing::runUntilIdle(clock);
        EXPECT_FALSE(shell->overlay.isShown());
    }
}

} // namespace
} // namespace vorela
