// A window on the X display of scripts/headless-desktop (no window manager: the window mapped last
// is on top), opaque or translucent, partly covered, wholly covered by a second window, and
// uncovered again.
#include "Platform/WindowVisibility/window_visibility.h"

#include "Foundation/testing/desktop.h"

#include <QGuiApplication>
#include <QProcess>
#include <QSurfaceFormat>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

struct Surface
{
    const char* name;
    // An ARGB window, as translucent windows are (the server redirects it by itself).
    bool translucent;
};

class X11WindowVisibility : public ::testing::TestWithParam<Surface>
{
};

TEST_P(X11WindowVisibility, AWindowCoveredByAnotherReadsCoveredAndNotOnceUncovered)
{
    ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "needs scripts/headless-desktop";
    QWindow window;
    window.setSurfaceType(QSurface::RasterSurface);
    if (GetParam().translucent) {
        QSurfaceFormat format = window.format();
        format.setAlphaBufferSize(8);
        window.setFormat(format);
    }
    window.setGeometry(60, 60, 200, 120);
    window.show();
    ASSERT_TRUE(fdn::testing::eventually([&] { return window.isExposed(); }, 10s));
    const std::unique_ptr<Platform::WindowVisibilityWatch> watch = Platform::makeX11WindowVisibilityWatch(
        quint32(window.winId()));
    ASSERT_TRUE(watch);
    std::vector<bool> told;
    const fdn::Subscription subscription = watch->observeChanges([&](bool covered) { told.push_back(covered); });
    EXPECT_FALSE(watch->isCovered());

    QWindow partly;
    partly.setGeometry(120, 40, 260, 180);
    partly.show();
    ASSERT_TRUE(fdn::testing::eventually([&] { return partly.isExposed(); }, 10s));
    QWindow cover;
    cover.setGeometry(40, 40, 260, 180);
    cover.show();
    EXPECT_TRUE(fdn::testing::eventually([&] { return watch->isCovered(); }, 10s)) << "covered";
    cover.hide();
    EXPECT_TRUE(fdn::testing::eventually([&] { return !watch->isCovered(); }, 10s)) << "uncovered";
    EXPECT_EQ(told, (std::vector<bool>{true, false})) << "partly covered is not covered";
}

INSTANTIATE_TEST_SUITE_P(Surfaces, X11WindowVisibility,
                         ::testing::Values(Surface{"opaque", false}, Surface{"translucent", true}),
                         [](const ::testing::TestParamInfo<Surface>& param) { return std::string(param.param.name); });

constexpr const char* offscreenChildVariable = "VORELA_WINDOW_VISIBILITY_OFFSCREEN";

TEST(X11WindowVisibilityElsewhere, NoWatchWhereQtDrawsNoXWindows)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        EXPECT_FALSE(Platform::makeX11WindowVisibilityWatch(1));
        return;
    }
    // This process draws on X11: the same test in a child on the offscreen platform.
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QString::fromLatin1(offscreenChildVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=X11WindowVisibilityElsewhere.NoWatchWhereQtDrawsNoXWindows")});
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing needs no display: CTest lists the tests on whatever desktop it runs, Wayland too.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    if (qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN") && !qEnvironmentVariableIsSet(offscreenChildVariable))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
