// Text extraction through the real services against the GTK3 target: its selection copied
// through the Edit > Copy menu item, through the copy chord, and read through accessibility,
// with the user's clipboard (text, an image and a target large enough for INCR, owned by
// another program) back byte for byte afterwards, also when that program or the target goes
// away during the copy. Prints the measured latencies.
#include "ReadAloud/content_selector_service.h"
#include "ReadAloud/keyboard_copy_chord.h"
#include "ReadAloud/linux_website_context.h"

#include "Platform/Accessibility/atspi_accessibility_bus.h"
#include "Platform/Accessibility/tests/kde_editor.h"
#include "Platform/Accessibility/tests/text_target.h"
#include "Platform/Clipboard/tests/clipboard_test_payload.h"
#include "Platform/Clipboard/x11_clipboard.h"
#include "Platform/Clipboard/x11_primary_selection.h"
#include "Telemetry/Service/testing/recording_telemetry.h"

#include "Foundation/clock.h"
#include "Foundation/errors.h"
#include "Foundation/testing/desktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iostream>

#include <signal.h>

namespace vorela::readaloud {
namespace {

using namespace std::chrono_literals;
namespace Bus = Platform::Accessibility;
using Bus::testing::TextTarget;

class GrantedTrust final : public AccessibilityKit::AccessibilityTrust
{
public:
    bool accessGranted() const override { return true; }
    fdn::AsyncStream<bool> trustUpdates() override { return {}; }
    void requestTrust() override {}
    void recheck() override {}
    void openTrustSettings() override {}
    void noteSuspectedRevocation() override {}
    void noteObservedRevocation() override {}
    void setExpeditedRegrantWatch(bool) override {}
};

class NoWake final : public AccessibilityKit::AXWakeRequesting
{
public:
    QCoro::Task<AccessibilityKit::AXWakeReport> requestWake(qint32 pid, std::optional<QString>,
                                                            AccessibilityKit::AXWakeContext) override
    {
        AccessibilityKit::AXWakeReport report;
        report.pid = pid;
        co_return report;
    }
    QCoro::Task<void> forget(qint32) override { co_return; }
};

class FixedFrontmost final : public FrontmostApplicationProviding
{
public:
    std::optional<FrontmostApplication> frontmostApplication() override { return application; }
    std::optional<FrontmostApplication> application;
};

QByteArray readWithXclip(const QString& target)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"), target,
                 QStringLiteral("-o")});
    xclip.closeWriteChannel();
    if (!xclip.waitForFinished(5000))
        return {};
    return xclip.readAllStandardOutput();
}

double percentile(std::vector<double> samples, double fraction)
{
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, size_t(double(samples.size()) * fraction))];
}

// The real clipboard service with a hook between taking the user's copy and the copy command.
class HookedPasteboard final : public PasteboardServiceType
{
public:
    explicit HookedPasteboard(PasteboardServiceType& inner) : m_inner(inner) {}

    qint64 changeCount() const override { return m_inner.changeCount(); }
    QCoro::Task<std::optional<PasteboardSnapshot>> snapshotItems() override
    {
        std::optional<PasteboardSnapshot> snapshot = co_await m_inner.snapshotItems();
        if (auto hook = std::exchange(afterSnapshot, {}))
            hook();
        co_return snapshot;
    }
    QCoro::Task<void> writeItems(PasteboardSnapshot snapshot) override
    {
        ++writes;
        co_await m_inner.writeItems(std::move(snapshot));
    }
    QCoro::Task<std::optional<QString>> readString() override { return m_inner.readString(); }

    std::function<void()> afterSnapshot;
    int writes = 0;

private:
    PasteboardServiceType& m_inner;
};

// Gone, or a zombie not yet reaped by its parent.
bool processEnded(qint64 pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    const auto close = line.rfind(')');
    return close == std::string::npos || line.substr(close + 2, 1) == "Z";
}

bool endProcess(qint64 pid, int signal)
{
    ::kill(pid_t(pid), signal);
    return fdn::testing::eventually([pid] { return processEnded(pid); });
}

class ExtractionDesktopTest : public Bus::testing::DesktopTest
{
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(fdn::testing::eventually([this] { return clipboard->isConnected(); }));
        ContentSelectorServiceIntegration::Dependencies d;
        d.accessibilityMonitor = [this]() -> AccessibilityKit::AccessibilityTrust& { return trust; };
        d.observability = [this] { return observability; };
        d.axElementsBrowser = browser;
        d.applicationElement = [this](qint32 pid) -> QCoro::Task<std::optional<AXElementRef>> {
            const AccessibilityKit::AXResult<AXElementRef> made = co_await core.applicationElement(pid);
            if (AccessibilityKit::failureOf(made))
                co_return std::nullopt;
            co_return std::get<AXElementRef>(made);
        };
        d.accessibility = std::make_shared<AccessibilityTextExtractor>(
            *browser, [this] { return core.systemWideElement(); }, logger);
        auto terminalProbe = [this](AXElementRef application) {
            return focusedElementIsTerminal(*browser, application);
        };
        d.clipboard = std::make_shared<CopyCommandExtractor>(hooked, *browser, chord, terminalProbe, logger);
        auto reader = [this](qint32 pid, BrowserURLReadStrategy strategy) {
            return focusedWindowSnapshot(websiteCore, pid, strategy);
        };
        d.websiteContextResolver = std::make_shared<BrowserWebsiteContextResolver>(
            std::make_shared<WindowManagerBrowserWindowIdentityProvider>(), reader);
        d.axWakeRequester = std::make_shared<NoWake>();
        d.frontmost = frontmost;
        if (primary) {
            ASSERT_TRUE(fdn::testing::eventually([this] { return primary->isConnected(); }));
            d.primarySelection = primary;
        }
        service = std::make_unique<ContentSelectorServiceIntegration>(std::move(d));
    }
    void TearDown() override
    {
        if (owner) {
            owner->kill();
            owner->waitForFinished(2000);
        }
    }
    // The user's clipboard, held by another program.
    void userCopies()
    {
        owner = std::make_unique<QProcess>();
        owner->start(QStringLiteral(VORELA_CLIPBOARD_TEST_OWNER), {QStringLiteral("own")});
        ASSERT_TRUE(owner->waitForReadyRead(5000));
        ASSERT_TRUE(owner->readAll().startsWith("ready"));
        // The owner's take-over is counted once its notice has arrived.
        ASSERT_TRUE(fdn::testing::eventually([this] { return clipboard->changeCount() > 0; }));
    }
    void startTarget(TextTarget& target, bool withMenu, int selectTo = 13)
    {
        QStringList arguments = {QStringLiteral("--text"),      QStringLiteral("Hello desktop world"),
                                 QStringLiteral("--caret"),     QStringLiteral("0"),
                                 QStringLiteral("--select-to"), QString::number(selectTo)};
        if (withMenu)
            arguments << QStringLiteral("--menu") << QStringLiteral("1");
        ASSERT_TRUE(startFocused(target, arguments));
        frontmost->application = FrontmostApplication{
            qint32(target.processId()), QStringLiteral("vorela_gtk_text_target"), QStringLiteral("Vorela Test Target")};
    }
    ContentSelectionResult extract(bool omitPasteboard, double* milliseconds = nullptr)
    {
        QElapsedTimer timer;
        timer.start();
        const ContentSelectionStatus status = QCoro::waitFor(
            service->getFrontmostHighlightedContent(omitPasteboard, std::nullopt));
        if (milliseconds)
            *milliseconds = double(timer.nsecsElapsed()) / 1e6;
        EXPECT_TRUE(std::holds_alternative<ContentSelectionResult>(status));
        if (!std::holds_alternative<ContentSelectionResult>(status))
            return {};
        return std::get<ContentSelectionResult>(status);
    }
    void expectUsersClipboardBack()
    {
        for (const auto& [target, bytes] : clipboard_test::payload())
            EXPECT_EQ(readWithXclip(QString::fromStdString(target)), QByteArray::fromStdString(bytes)) << target;
    }
    std::vector<double> measure(bool omitPasteboard, const QString& method, int runs)
    {
        std::vector<double> samples;
        for (int i = 0; i < runs; ++i) {
            double ms = 0;
            const ContentSelectionResult result = extract(omitPasteboard, &ms);
            EXPECT_EQ(result.extractionMethod, method);
            samples.push_back(ms);
        }
        return samples;
    }
    static void report(const char* route, const std::vector<double>& samples)
    {
        std::cout << route << ": median " << percentile(samples, 0.5) << " ms, p95 " << percentile(samples, 0.95)
                  << " ms over " << samples.size() << " reads" << std::endl;
    }

    Bus::AtspiAccessibilityBus bus;
    AccessibilityKit::AXLaneRegistry lanes{bus.executor(), fdn::mainExecutor(), fdn::SystemClock::instance()};
    AccessibilityKit::AXElementCore core{bus, lanes, [] { return true; }, 750ms, 0.15F};
    AccessibilityKit::AXElementCore websiteCore{bus, lanes, [] { return true; }, 100ms, 0.05F};
    std::shared_ptr<AXElementsBrowser> browser = std::make_shared<AXElementsBrowser>(core);
    fdn::Logger logger{QStringLiteral("com.vorela.ai-assistant.ContentSelector")};
    std::shared_ptr<Platform::Clipboard::X11Clipboard> clipboard =
        std::make_shared<Platform::Clipboard::X11Clipboard>();
    SystemPasteboardService pasteboard{clipboard,
                                       fdn::Logger(QStringLiteral("com.vorela.ai-assistant.PasteboardService"))};
    HookedPasteboard hooked{pasteboard};
    std::unique_ptr<Platform::Input::KeyboardInput> keyboard = Platform::Input::makeX11KeyboardInput();
    KeyboardCopyChordSender chord{*keyboard};
    GrantedTrust trust;
    std::shared_ptr<testing::RecordingTelemetry> telemetry = std::make_shared<testing::RecordingTelemetry>();
    std::shared_ptr<AppObservability> observability = std::make_shared<DefaultAppObservability>(telemetry);
    std::shared_ptr<FixedFrontmost> frontmost = std::make_shared<FixedFrontmost>();
    // The copy route's tests read no PRIMARY: the application order puts it first.
    std::shared_ptr<Platform::Clipboard::X11PrimarySelection> primary;
    std::unique_ptr<ContentSelectorServiceIntegration> service;
    std::unique_ptr<QProcess> owner;
};

class PrimaryExtractionDesktopTest : public ExtractionDesktopTest
{
protected:
    PrimaryExtractionDesktopTest() { primary = std::make_shared<Platform::Clipboard::X11PrimarySelection>(); }
};

TEST_F(ExtractionDesktopTest, copiesThroughTheEditMenuAndGivesTheClipboardBack)
{
    TextTarget target;
    startTarget(target, true);
    userCopies();
    const ContentSelectionResult result = extract(false);
    EXPECT_EQ(result.content.value, QStringLiteral("Hello desktop"));
    EXPECT_EQ(result.extractionMethod, QStringLiteral("pasteboard_ax_menu"));
    expectUsersClipboardBack();

    report("menu press route", measure(false, QStringLiteral("pasteboard_ax_menu"), 30));
    expectUsersClipboardBack();
}

TEST_F(ExtractionDesktopTest, copiesThroughTheChordWithoutAMenu)
{
    TextTarget target;
    startTarget(target, false);
    userCopies();
    const ContentSelectionResult result = extract(false);
    EXPECT_EQ(result.content.value, QStringLiteral("Hello desktop"));
    EXPECT_EQ(result.extractionMethod, QStringLiteral("pasteboard_cmdc"));
    expectUsersClipboardBack();
}

TEST_F(ExtractionDesktopTest, readsTheSelectionThroughAccessibilityWithoutTouchingTheClipboard)
{
    TextTarget target;
    startTarget(target, true);
    userCopies();
    const qint64 count = clipboard->changeCount();
    const ContentSelectionResult result = extract(true);
    EXPECT_EQ(result.content.value, QStringLiteral("Hello desktop"));
    EXPECT_EQ(result.extractionMethod, QStringLiteral("ax_focused"));
    report("accessibility route", measure(true, QStringLiteral("ax_focused"), 30));
    EXPECT_EQ(clipboard->changeCount(), count);
}

// QCoro::waitFor never returns from a task that throws: the throw is caught inside the task.
QCoro::Task<bool> endsCancelled(ContentSelectorService& service, std::stop_token token)
{
    try {
        co_await service.getFrontmostHighlightedContent(false, std::nullopt, token);
    } catch (const fdn::CancellationError&) {
        co_return true;
    }
    co_return false;
}

TEST_F(ExtractionDesktopTest, aCancelledReadGivesTheClipboardBack)
{
    TextTarget target;
    // Nothing selected: the copy commands change nothing and the reader keeps polling.
    startTarget(target, true, 0);
    userCopies();
    std::stop_source stop;
    QTimer::singleShot(100, [&stop] { stop.request_stop(); });
    EXPECT_TRUE(QCoro::waitFor(endsCancelled(*service, stop.get_token())));
    expectUsersClipboardBack();
}

TEST_F(ExtractionDesktopTest, noCopyWhileTheClipboardOwnerHangs)
{
    TextTarget target;
    startTarget(target, true);
    owner = std::make_unique<QProcess>();
    owner->start(QStringLiteral(VORELA_CLIPBOARD_TEST_OWNER), {QStringLiteral("hang")});
    ASSERT_TRUE(owner->waitForReadyRead(5000));
    ASSERT_TRUE(fdn::testing::eventually([this] { return clipboard->changeCount() > 0; }));
    const qint64 count = clipboard->changeCount();
    const ContentSelectionStatus status = QCoro::waitFor(service->getFrontmostHighlightedContent(false, std::nullopt));
    // Accessibility still finds the selection; nothing was copied over the hung owner's item.
    ASSERT_TRUE(std::holds_alternative<ContentSelectionResult>(status));
    EXPECT_EQ(std::get<ContentSelectionResult>(status).extractionMethod, QStringLiteral("ax_focused"));
    EXPECT_EQ(clipboard->changeCount(), count);
}

TEST_F(ExtractionDesktopTest, theUsersClipboardComesBackWhenItsOwnerVanishesDuringTheCopy)
{
    TextTarget target;
    startTarget(target, true);
    userCopies();
    const qint64 ownerPid = owner->processId();
    bool vanished = false;
    hooked.afterSnapshot = [&] { vanished = endProcess(ownerPid, SIGKILL); };

    const ContentSelectionResult result = extract(false);

    ASSERT_TRUE(vanished);
    EXPECT_EQ(result.content.value, QStringLiteral("Hello desktop"));
    EXPECT_EQ(result.extractionMethod, QStringLiteral("pasteboard_ax_menu"));
    EXPECT_EQ(hooked.writes, 1);
    expectUsersClipboardBack();
}

TEST_F(ExtractionDesktopTest, aTargetThatQuitsDuringTheCopyEndsTheReadInBoundedTimeWithTheClipboardIntact)
{
    TextTarget target;
    startTarget(target, true);
    userCopies();
    const qint64 targetPid = target.processId();
    bool quit = false;
    hooked.afterSnapshot = [&] { quit = endProcess(targetPid, SIGTERM); };

    QElapsedTimer timer;
    timer.start();
    const ContentSelectionStatus status = QCoro::waitFor(service->getFrontmostHighlightedContent(false, std::nullopt));
    const qint64 elapsed = timer.elapsed();

    ASSERT_TRUE(quit);
    // Nothing left to read: every strategy fails, within the copy poll's limit and the bus time-outs.
    ASSERT_TRUE(std::holds_alternative<ContentSelectionFailed>(status));
    EXPECT_LT(elapsed, 5000);
    std::cout << "quitting target: read ended after " << elapsed << " ms" << std::endl;
    expectUsersClipboardBack();
}

TEST_F(PrimaryExtractionDesktopTest, readsTheFocusedApplicationsPrimarySelectionWithoutACopy)
{
    TextTarget target;
    startTarget(target, true);
    userCopies();
    const qint64 count = clipboard->changeCount();
    // The field claims PRIMARY once its window is shown.
    ContentSelectionResult result;
    ASSERT_TRUE(fdn::testing::eventually([&] {
        result = extract(false);
        return result.extractionMethod == QLatin1String("primary_selection");
    })) << result.extractionMethod.toStdString();
    EXPECT_EQ(result.content.value, QStringLiteral("Hello desktop"));
    EXPECT_EQ(hooked.writes, 0);
    EXPECT_EQ(clipboard->changeCount(), count) << "the clipboard is never touched";
    expectUsersClipboardBack();
    report("primary selection route", measure(false, QStringLiteral("primary_selection"), 30));
    EXPECT_EQ(clipboard->changeCount(), count);
}

TEST_F(PrimaryExtractionDesktopTest, thePrimarySelectionOfAnotherProcessIsNotRead)
{
    TextTarget target;
    startTarget(target, true);
    // The frontmost application is another process than the one owning PRIMARY.
    frontmost->application->processIdentifier = qint32(target.processId()) + 100000;
    const ContentSelectionStatus status = QCoro::waitFor(service->getFrontmostHighlightedContent(false, std::nullopt));
    // Without an element of its own on the bus that other process gets no copy command either.
    EXPECT_TRUE(std::holds_alternative<ContentSelectionFailed>(status));
}

// A terminal takes Ctrl+C (xterm Ctrl+Shift+C too) as an interrupt: its selection is read from
// PRIMARY and the program running in it goes on.
TEST_F(PrimaryExtractionDesktopTest, aTerminalsSelectionIsReadFromPrimaryAndItsProgramLivesOn)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty())
        FAIL() << "xterm is not installed: run scripts/bootstrap";
    userCopies();
    QProcess terminal;
    terminal.start(QStringLiteral("xterm"),
                   {QStringLiteral("-geometry"), QStringLiteral("60x4+0+0"), QStringLiteral("-e"), QStringLiteral("sh"),
                    QStringLiteral("-c"), QStringLiteral("echo Hello terminal world; exec sleep 600")});
    ASSERT_TRUE(terminal.waitForStarted(5000));
    const QString pid = QString::number(terminal.processId());
    QString window;
    ASSERT_TRUE(fdn::testing::eventually([&] {
        QProcess search;
        search.start(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), pid});
        search.waitForFinished(5000);
        window = QString::fromLatin1(search.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0).trimmed();
        return !window.isEmpty();
    }));
    ASSERT_TRUE(Bus::testing::focusWindow(window));
    frontmost->application = FrontmostApplication{qint32(terminal.processId()),
                                                  QStringLiteral("XTerm"),
                                                  QStringLiteral("XTerm"),
                                                  {QStringLiteral("xterm"), QStringLiteral("XTerm")}};
    const qint64 count = clipboard->changeCount();

    // A triple click selects the first line.
    ContentSelectionResult result;
    EXPECT_TRUE(fdn::testing::eventually([&] {
        QProcess click;
        click.start(QStringLiteral("xdotool"),
                    {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("20"),
                     QStringLiteral("8"), QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("3"),
                     QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("1")});
        click.waitForFinished(5000);
        const ContentSelectionStatus status = QCoro::waitFor(
            service->getFrontmostHighlightedContent(false, std::nullopt));
        if (std::holds_alternative<ContentSelectionResult>(status))
            result = std::get<ContentSelectionResult>(status);
        return result.extractionMethod == QLatin1String("primary_selection");
    }));
    EXPECT_EQ(result.content.value.trimmed(), QStringLiteral("Hello terminal world"));
    EXPECT_EQ(hooked.writes, 0);
    EXPECT_EQ(clipboard->changeCount(), count) << "the clipboard is never touched";
    QCoro::waitFor(fdn::sleep(std::chrono::milliseconds(300)));
    EXPECT_EQ(terminal.state(), QProcess::Running) << "the terminal's program was interrupted";
    terminal.kill();
    terminal.waitForFinished(2000);
}

// An accessibility event listener on the registry for as long as it lives, as the running
// program has one.
class RegisteredListener
{
public:
    explicit RegisteredListener(const QString& busAddress)
        : m_connection(QDBusConnection::connectToBus(busAddress, QStringLiteral("extraction-test-listener")))
    {
        QDBusMessage registration = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
        registration << QStringLiteral("focus:") << QStringList() << QString();
        registered = m_connection.call(registration, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
    }
    ~RegisteredListener() { QDBusConnection::disconnectFromBus(QStringLiteral("extraction-test-listener")); }

    bool registered = false;

private:
    QDBusConnection m_connection;
};

bool sendKeys(const QStringList& keys)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("80")} + keys);
    return xdotool.waitForFinished(5000) && xdotool.exitCode() == 0;
}

// With any event listener registered, KWrite claims PRIMARY for Ctrl+A but not for a Shift+End
// selection: PRIMARY holds the whole text while the line is selected. The line is read.
TEST_F(PrimaryExtractionDesktopTest, aKdeEditorsKeyboardSelectionIsReadNotItsEarlierPrimary)
{
    using Platform::Accessibility::testing::primaryText;
    using Platform::Accessibility::testing::startKdeEditor;
    if (QStandardPaths::findExecutable(QStringLiteral("kwrite")).isEmpty())
        FAIL() << "kwrite is not installed: run scripts/bootstrap";
    RegisteredListener listener(*address);
    ASSERT_TRUE(listener.registered);
    userCopies();
    QTemporaryDir folder;
    QProcess editor;
    const QString window = startKdeEditor(editor, folder);
    ASSERT_FALSE(window.isEmpty()) << "the editor showed no window";
    ASSERT_TRUE(Bus::testing::focusWindow(window));
    frontmost->application = FrontmostApplication{qint32(editor.processId()), QStringLiteral("kwrite"),
                                                  QStringLiteral("kwrite")};
    // PRIMARY becomes the editor's, with the whole text.
    ASSERT_TRUE(fdn::testing::eventually(
        [&] { return sendKeys({QStringLiteral("ctrl+a")}) && primaryText().startsWith("hello world"); }, 20s));
    ASSERT_TRUE(sendKeys(
        {QStringLiteral("ctrl+End"), QStringLiteral("Up"), QStringLiteral("Home"), QStringLiteral("shift+End")}));
    QCoro::waitFor(fdn::sleep(std::chrono::milliseconds(300)));
    const ContentSelectionResult result = extract(false);
    EXPECT_EQ(result.content.value.trimmed(), QStringLiteral("second line here"))
        << "PRIMARY held \"" << primaryText().toStdString() << "\"";
    EXPECT_NE(result.extractionMethod.toStdString(), "primary_selection");
    expectUsersClipboardBack();
    editor.kill();
    editor.waitForFinished(2000);
}

} // namespace
} // namespace vorela::readaloud
