// The main window's content, light and dark: the sidebar, the header and the page slot with
// Home's empty page, and the Dictionary page with its breadcrumb and search field.
#include "MainShell/main_shell.h"

#include "Analytics/analytics_service.h"
#include "DictationFlow/tests/dictionary_page_fixture.h"
#include "MainShell/tests/shell_fixture.h"
#include "VRLDesignKit/appearance.h"
#include "VRLDesignKit/testing/visual_test.h"

#include "Foundation/notification_center.h"
#include "Foundation/testing/desktop.h"

#include <QQuickWindow>

#include <gtest/gtest.h>

using namespace vorela;
using namespace DictationFlow::testing;
using VRLDesignKit::Appearance;

namespace {

class MainWindowVisual : public ::testing::Test
{
protected:
    VRLDesignKit::Appearance appearance;

    void SetUp() override { ASSERT_TRUE(VisualTesting::canRun()) << "no display: run under scripts/headless-desktop"; }
    void TearDown() override
    {
        shell.reset();
        fdn::testing::runUntilIdle();
    }

    QImage shown(bool dark, const AppRoute& route, std::optional<AppRoute> parent)
    {
        appearance.setForcedDark(dark);
        MainShell::Dependencies dependencies;
        dependencies.analytics = std::make_shared<AnalyticsService>();
        dependencies.center = std::make_shared<fdn::NotificationCenter>();
        dependencies.dictationIntegration = shell_testing::heldDictationFlow(shell_testing::fakeDictationServices(
            journal,
            {makeEntry(QStringLiteral("gnocchi")), makeEntry(QStringLiteral("vorela"), QStringLiteral("Vorela"))}));
        dependencies.window = shell_testing::windowInMemory(std::make_shared<std::optional<QRectF>>(), &appearance);
        shell = MainShell::make(std::move(dependencies));
        shell->start(false);
        shell->navigation().navigate(route, parent);
        QQuickWindow* window = shell->windowController()->window();
        EXPECT_TRUE(fdn::testing::eventually([window] { return window->isExposed(); }));
        VisualTesting::advanceAnimations(1000);
        fdn::testing::eventually([] { return false; }, std::chrono::milliseconds(300));
        return window->grabWindow();
    }

    QStringList journal;
    std::shared_ptr<MainShell> shell;
};

QString name(const char* base, bool dark)
{
    return QString::fromLatin1(base) + (dark ? QStringLiteral("_dark") : QStringLiteral("_light"));
}

TEST_F(MainWindowVisual, HomeShowsTheSidebarHeaderAndItsEmptyPage)
{
    for (const bool dark : {false, true}) {
        const QImage image = shown(dark, AppRoute::home, std::nullopt);
        EXPECT_EQ(image.size(), QSize(1024, 700));
        EXPECT_TRUE(VisualTesting::matchesReference(image, name("main_window_home", dark),
                                                    QStringLiteral(VORELA_REFERENCE_DIR),
                                                    QStringLiteral(VORELA_VISUAL_OUTPUT_DIR)));
        shell.reset();
        fdn::testing::runUntilIdle();
    }
}

TEST_F(MainWindowVisual, TheDictionaryPageSitsUnderItsDictationBreadcrumb)
{
    for (const bool dark : {false, true}) {
        const QImage image = shown(dark, AppRoute::dictation(DictationFlow::DictationSubRoute::dictionary),
                                   AppRoute::dictation());
        EXPECT_TRUE(VisualTesting::matchesReference(image, name("main_window_dictionary", dark),
                                                    QStringLiteral(VORELA_REFERENCE_DIR),
                                                    QStringLiteral(VORELA_VISUAL_OUTPUT_DIR)));
        shell.reset();
        fdn::testing::runUntilIdle();
    }
}

// Home's keys and glows and the dictionary page's tinted icons are painted on every scene graph:
// neither page loads the effects module, nor the shader tools it links.
TEST_F(MainWindowVisual, HomeAndTheDictionaryPageLoadNoEffectsModule)
{
    shown(false, AppRoute::home, std::nullopt);
    shell.reset();
    fdn::testing::runUntilIdle();
    shown(false, AppRoute::dictation(DictationFlow::DictationSubRoute::dictionary), AppRoute::dictation());
    const QStringList loaded = VisualTesting::loadedEffectsLibraries();
    EXPECT_TRUE(loaded.isEmpty()) << loaded.join(QStringLiteral(", ")).toStdString();
}

} // namespace
