// The website context of a real browser: Chromium (with renderer accessibility) showing a page
// served on the loopback, found in front through the window manager and read through the
// accessibility bus.
#include "ReadAloud/linux_website_context.h"

#include "Platform/Accessibility/atspi_accessibility_bus.h"
#include "Platform/Accessibility/tests/chromium_launcher.h"
#include "Platform/Accessibility/tests/text_target.h"

#include "Foundation/testing/window_manager.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <unistd.h>

namespace vorela::readaloud {
namespace {

using namespace std::chrono_literals;
namespace Bus = Platform::Accessibility;

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class WebsiteContextDesktopTest : public Bus::testing::DesktopTest
{
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!Bus::testing::ChromiumLauncher::isInstalled()) {
            if (qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
                FAIL() << "chromium is not installed: run scripts/bootstrap";
            GTEST_SKIP() << "chromium is not installed";
        }
        ASSERT_TRUE(windowManager.start());
        // Chromium registers on the bus only when accessibility is on at its start.
        auto enable = [this] { return bus.requestTrust(1s); };
        auto enabling = fdn::spawn(bus.executor(), std::move(enable));
        ASSERT_TRUE(QCoro::waitFor(enabling.value()));

        ASSERT_TRUE(pages.isValid());
        QFile page(pages.filePath(QStringLiteral("page.html")));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write("<html><head><title>Local Page</title></head><body><p>Words to read.</p></body></html>");
        page.close();
        port = freePort();
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.setStandardOutputFile(QProcess::nullDevice());
        server.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-m"), QStringLiteral("http.server"), QString::number(port),
                      QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("--directory"),
                      pages.path()});
        ASSERT_TRUE(server.waitForStarted(5000));

        ASSERT_TRUE(browser.start(QStringLiteral("http://127.0.0.1:%1/page.html").arg(port),
                                  Bus::testing::ChromiumLauncher::Messages::forwarded));
    }
    void TearDown() override
    {
        browser.stop();
        for (QProcess* process : {&server}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000)) {
                    process->kill();
                    process->waitForFinished(2000);
                }
            }
        }
        windowManager.stop();
    }
    // The host the resolver gives for the front window, asked as a read request would.
    std::optional<QString> hostOfFrontWindow()
    {
        const std::optional<BrowserWindowIdentity> front = windows->frontWindowServerInfo();
        if (!front)
            return std::nullopt;
        const std::optional<HostnameTask> task = makeWebsiteHostnameTask(resolver, front->processIdentifier,
                                                                         QStringLiteral("chromium"));
        if (!task)
            return std::nullopt;
        return QCoro::waitFor(hostnameValue(*task, 250ms));
    }

    Bus::AtspiAccessibilityBus bus;
    AccessibilityKit::AXLaneRegistry lanes{bus.executor(), fdn::mainExecutor(), fdn::SystemClock::instance()};
    AccessibilityKit::AXElementCore core{bus, lanes, [] { return true; }, 100ms, 0.05F};
    std::shared_ptr<WindowManagerBrowserWindowIdentityProvider> windows =
        std::make_shared<WindowManagerBrowserWindowIdentityProvider>();
    BrowserWebsiteContextResolver resolver{windows, [this](qint32 pid, BrowserURLReadStrategy strategy) {
                                               return focusedWindowSnapshot(core, pid, strategy);
                                           }};
    QTemporaryDir pages;
    quint16 port = 0;
    fdn::testing::WindowManager windowManager;
    QProcess server;
    Bus::testing::ChromiumLauncher browser;
};

TEST_F(WebsiteContextDesktopTest, resolvesTheHostOfThePageInTheFrontBrowserWindow)
{
    std::optional<QString> host;
    for (int attempt = 0; attempt < 150 && host != QStringLiteral("127.0.0.1"); ++attempt) {
        host = hostOfFrontWindow();
        if (host != QStringLiteral("127.0.0.1"))
            QThread::msleep(100);
    }
    EXPECT_EQ(host, QStringLiteral("127.0.0.1"));
    const std::optional<BrowserWindowIdentity> front = windows->frontWindowServerInfo();
    ASSERT_TRUE(front);
    EXPECT_TRUE(front->title && front->title->startsWith(QStringLiteral("Local Page"))) << front->title->toStdString();
}

} // namespace
} // namespace vorela::readaloud
