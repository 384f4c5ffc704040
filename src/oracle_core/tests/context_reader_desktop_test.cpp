// getContext's read over the real accessibility bus: the GTK3 text target (its entry, label and
// menu bar), a stopped target, and Chromium on a loopback page with a focused textarea.
#include "oracle_core/context_reader.h"
#include "oracle_core/tests/off_main_thread.h"

#include "Platform/Accessibility/atspi_accessibility_bus.h"
#include "Platform/Accessibility/tests/chromium_launcher.h"
#include "Platform/Accessibility/tests/text_target.h"

#include "Foundation/testing/window_manager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <thread>

namespace oracle_core {
namespace {

namespace AX = AccessibilityKit;
namespace Bus = Platform::Accessibility;
using Bus::testing::TextTarget;
using namespace std::chrono_literals;

using testing::offMain;

// Real time passes while the main thread's events are handled.
void settle(std::chrono::milliseconds time)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < time.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(5ms);
    }
}

std::variant<Context, ContextError> readOffMain(const ElementAccess& access)
{
    return offMain([&]() -> std::variant<Context, ContextError> {
        try {
            return readContext(access);
        } catch (const ContextError& error) {
            return error;
        }
    });
}

std::string allVisibleText(const Context& context)
{
    std::string all;
    for (const TextElement& element : context.visibleText) {
        all += element.text + "\n";
    }
    return all;
}

class ContextReaderDesktopTest : public Bus::testing::DesktopTest
{
protected:
    ElementAccess accessFor(qint64 pid)
    {
        return ElementAccess(
            core,
            [pid] {
            return FrontmostApplication{std::nullopt, std::int32_t(pid), std::nullopt};
            },
            [] { return true; });
    }

    Bus::AtspiAccessibilityBus bus;
    AX::AXLaneRegistry lanes{bus.executor(), fdn::mainExecutor(), fdn::SystemClock::instance()};
    AX::AXElementCore core{bus, lanes, [] { return true; }, ElementAccess::messagingTimeout, 0.25F};
};

TEST_F(ContextReaderDesktopTest, ReadsTheGtkEntryAroundItsCaretWithItsLabelAndWithoutTheMenuBar)
{
    TextTarget target;
    ASSERT_TRUE(startFocused(target,
                             {QStringLiteral("--title"), QStringLiteral("Context target"), QStringLiteral("--text"),
                              QStringLiteral("hello wide world"), QStringLiteral("--caret"), QStringLiteral("6"),
                              QStringLiteral("--select-to"), QStringLiteral("10"), QStringLiteral("--label"),
                              QStringLiteral("Subject line"), QStringLiteral("--menu"), QStringLiteral("1")}));
    const ElementAccess access = accessFor(target.processId());
    const auto read = readOffMain(access);
    ASSERT_TRUE(std::holds_alternative<Context>(read)) << std::get<ContextError>(read).description();
    const Context& context = std::get<Context>(read);
    EXPECT_EQ(context.pageTitle, "Context target");
    EXPECT_FALSE(context.appName.empty());
    // The selection's start is the caret; the selected passage belongs to the after text.
    EXPECT_EQ(context.beforeCursor, "hello ");
    EXPECT_EQ(context.afterCursor, "wide world");
    EXPECT_EQ(context.highlightedText, "wide");
    EXPECT_EQ(context.fieldType, FieldType::form);
    EXPECT_EQ(context.hostname, std::nullopt);
    ASSERT_TRUE(context.surroundingContext);
    EXPECT_NE(context.surroundingContext->find("Subject line"), std::string::npos) << *context.surroundingContext;
    const std::string visible = allVisibleText(context);
    EXPECT_NE(visible.find("Subject line"), std::string::npos) << visible;
    EXPECT_EQ(visible.find("File"), std::string::npos) << visible;
}

TEST_F(ContextReaderDesktopTest, AStoppedTargetFailsWithinItsCallBounds)
{
    TextTarget target;
    ASSERT_TRUE(startFocused(target, {QStringLiteral("--text"), QStringLiteral("stopped")}));
    const ElementAccess access = accessFor(target.processId());
    ASSERT_EQ(::kill(pid_t(target.processId()), SIGSTOP), 0);
    QElapsedTimer timer;
    timer.start();
    const auto read = readOffMain(access);
    const qint64 elapsed = timer.elapsed();
    ::kill(pid_t(target.processId()), SIGCONT);
    ASSERT_TRUE(std::holds_alternative<ContextError>(read));
    EXPECT_EQ(std::get<ContextError>(read), ContextError::noFocusedWindow());
    // Three window attempts of 0.25 s and their pauses, with room for a loaded machine.
    EXPECT_LT(elapsed, 3000);
}

using fdn::testing::WindowManager;

// Chromium on a loopback page whose textarea, with DOM classes and an id, has the focus.
class ChromiumContextPage
{
public:
    ~ChromiumContextPage()
    {
        m_browser.stop();
        for (QProcess* process : {&m_server}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(3000)) {
                    process->kill();
                    process->waitForFinished(2000);
                }
            }
        }
    }

    bool serverListens(int timeoutMs)
    {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < timeoutMs) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            if (socket.waitForConnected(500)) {
                return true;
            }
            settle(100ms);
        }
        return false;
    }

    bool start(const QString& body)
    {
        if (!m_pages.isValid()) {
            return false;
        }
        QFile page(m_pages.filePath(QStringLiteral("context.html")));
        if (!page.open(QIODevice::WriteOnly)) {
            return false;
        }
        page.write(QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>Context page</title>"
                                  "</head><body>%1</body></html>")
                       .arg(body)
                       .toUtf8());
        page.close();
        // Chromium reports the field as focused only in an active window: a window manager's.
        if (!m_windowManager.start()) {
            return false;
        }
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost)) {
            return false;
        }
        port = probe.serverPort();
        probe.close();
        m_server.setStandardOutputFile(QProcess::nullDevice());
        m_server.setStandardErrorFile(QProcess::nullDevice());
        m_server.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral("-m"), QStringLiteral("http.server"), QString::number(port),
                        QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("--directory"),
                        m_pages.path()});
        if (!m_server.waitForStarted(5000)) {
            return false;
        }
        // A page asked for before the server listens is an error page that never reloads: on a
        // busy machine Python takes well over half a second to bind.
        if (!serverListens(20000)) {
            return false;
        }
        if (!m_browser.start(QStringLiteral("http://127.0.0.1:%1/context.html").arg(port))) {
            return false;
        }
        QElapsedTimer waited;
        waited.start();
        while (m_window.isEmpty() && waited.elapsed() < 30000) {
            QProcess search;
            search.start(QStringLiteral("xdotool"),
                         {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                          QStringLiteral("Context page")});
            search.waitForFinished(5000);
            m_window = QString::fromUtf8(search.readAllStandardOutput()).trimmed().section(u'\n', 0, 0);
            if (m_window.isEmpty()) {
                settle(200ms);
            }
        }
        // The page's script focuses the field once the document is loaded.
        settle(1500ms);
        if (m_window.isEmpty()) {
            return false;
        }
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("windowactivate"), QStringLiteral("--sync"), m_window});
        settle(500ms);
        return true;
    }

    qint64 processId() const { return m_browser.processId(); }
    quint16 port = 0;

private:
    QTemporaryDir m_pages;
    WindowManager m_windowManager;
    QProcess m_server;
    Platform::Accessibility::testing::ChromiumLauncher m_browser;
    QString m_window;
};

TEST_F(ContextReaderDesktopTest, TheFrontmostApplicationIsTheTopWindowsProcess)
{
    WindowManager windowManager;
    ASSERT_TRUE(windowManager.start());
    TextTarget first;
    TextTarget second;
    ASSERT_TRUE(startFocused(first, {QStringLiteral("--title"), QStringLiteral("First")}));
    const std::optional<Bus::testing::FocusedTarget> front = startFocused(
        second, {QStringLiteral("--title"), QStringLiteral("Second")});
    ASSERT_TRUE(front);
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("windowactivate"), QStringLiteral("--sync"), front->window});
    const std::optional<FrontmostApplication> frontmost = windowStackFrontmost()();
    ASSERT_TRUE(frontmost);
    EXPECT_EQ(frontmost->pid, second.processId());
}

// An old X program's window (xmessage names no process) in front of an application's: nothing is
// frontmost, not the application beneath it.
TEST_F(ContextReaderDesktopTest, AWindowInFrontThatNamesNoProcessIsNobodys)
{
    WindowManager windowManager;
    ASSERT_TRUE(windowManager.start());
    TextTarget beneath;
    ASSERT_TRUE(startFocused(beneath, {QStringLiteral("--title"), QStringLiteral("Beneath")}));
    QProcess message;
    message.start(QStringLiteral("xmessage"),
                  {QStringLiteral("-name"), QStringLiteral("nameless"), QStringLiteral("hello")});
    ASSERT_TRUE(message.waitForStarted());
    QString window;
    for (int attempt = 0; attempt < 50 && window.isEmpty(); ++attempt) {
        settle(100ms);
        QProcess search;
        search.start(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--classname"), QStringLiteral("^nameless$")});
        search.waitForFinished(5000);
        window = QString::fromUtf8(search.readAllStandardOutput()).section(u'\n', 0, 0).trimmed();
    }
    ASSERT_FALSE(window.isEmpty()) << "xmessage showed no window";
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});

    const std::optional<Platform::ActiveWindowOwner> active = Platform::activeWindowOwner();
    ASSERT_TRUE(active);
    EXPECT_EQ(active->windowId, window.toUInt());
    EXPECT_EQ(active->processId, std::nullopt);
    const auto pidOf = [](const std::optional<FrontmostApplication>& front) {
        return front ? std::optional(front->pid) : std::nullopt;
    };
    EXPECT_EQ(pidOf(frontmostOf(active, Platform::clientWindowsFrontToBack)), std::nullopt)
        << "the application beneath is " << beneath.processId();
    EXPECT_EQ(pidOf(windowStackFrontmost()()), std::nullopt);
    message.kill();
    message.waitForFinished(2000);
}

TEST_F(ContextReaderDesktopTest, ReadsChromiumsFocusedTextareaItsPageAndItsHost)
{
    // Chromium registers on the bus only when the desktop's flag is set at its start.
    ASSERT_TRUE(Bus::testing::setAccessibilityEnabled(true));
    ChromiumContextPage page;
    ASSERT_TRUE(page.start(QStringLiteral(
        "<h1>Weekly planning notes</h1><p>The paragraph above the reply says what the thread is about.</p>"
        "<textarea id=\"reply\" class=\"composer body\" rows=\"4\" cols=\"40\">first line\nsecond</textarea>"
        "<script>const t = document.getElementById('reply');"
        "function place() { t.focus(); t.setSelectionRange(13, 13); }"
        "place(); window.addEventListener('focus', place);</script>")));
    const ElementAccess access = accessFor(page.processId());
    std::variant<Context, ContextError> read = ContextError::noFocusedWindow();
    // Chromium fills its tree in for a while after the page shows.
    for (int attempt = 0; attempt < 20; ++attempt) {
        read = readOffMain(access);
        if (const Context* context = std::get_if<Context>(&read); context && context->beforeCursor) {
            break;
        }
        settle(500ms);
    }
    ASSERT_TRUE(std::holds_alternative<Context>(read)) << std::get<ContextError>(read).description();
    const Context& context = std::get<Context>(read);
    EXPECT_EQ(context.hostname, "127.0.0.1:" + std::to_string(page.port));
    EXPECT_NE(context.pageTitle.find("Context page"), std::string::npos) << context.pageTitle;
    EXPECT_EQ(context.fieldType, FieldType::document);
    EXPECT_EQ(context.beforeCursor, "first line\nse");
    EXPECT_EQ(context.afterCursor, "cond");
    const auto [classes, identifier] = offMain([&] {
        std::pair<std::optional<std::vector<std::string>>, std::optional<std::string>> dom;
        const std::optional<AxElement> application = readValue(
            access.applicationElement(std::int32_t(page.processId())));
        const ContextRead<AxElement> window = application ? access.readElement(*application, "AXFocusedWindow")
                                                          : ContextRead<AxElement>(ContextError::noFocusedWindow());
        const AxElement* windowElement = std::get_if<AxElement>(&window);
        const std::optional<AxElement> focused = windowElement ? access.deepFocusedElement(*windowElement)
                                                               : std::nullopt;
        if (focused) {
            dom = {access.readDomClasses(*focused), access.readDomIdentifier(*focused)};
        }
        return dom;
    });
    EXPECT_EQ(classes, (std::vector<std::string>{"composer", "body"}));
    EXPECT_EQ(identifier, "reply");
    const std::string visible = allVisibleText(context);
    EXPECT_NE(visible.find("Weekly planning notes"), std::string::npos) << visible;
    EXPECT_NE(visible.find("what the thread is about"), std::string::npos) << visible;
}

} // namespace
} // namespace oracle_core
