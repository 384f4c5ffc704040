// Dictation insertion through the composition's writer over the real desktop: the clipboard held
// by another program (text, an image and a large target), a GTK3 or Qt 6 text field in front,
// synthetic Ctrl+V. The text lands verified in the field and the user's clipboard comes back
// byte-exact.
#include "AccessibilityKit/accessibility_kit_composition.h"
#include "AccessibilityKit/ax_observation_center_system.h"
#include "AccessibilityKit/ax_writer.h"

#include "../../Platform/Clipboard/tests/clipboard_test_payload.h"
#include "Foundation/clock.h"
#include "Foundation/testing/run.h"
#include "Platform/Accessibility/atspi_accessibility_bus.h"
#include "Platform/Accessibility/tests/atspi_test_client.h"
#include "Platform/Accessibility/tests/text_target.h"
#include "Platform/Clipboard/x11_clipboard.h"
#include "Platform/Input/keyboard_input.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
namespace Bus = Platform::Accessibility;
using Platform::Accessibility::testing::AtspiTestClient;
using Platform::Accessibility::testing::TextTarget;
using Platform::Clipboard::X11Clipboard;

constexpr auto callTimeout = 1s;
constexpr auto settleTimeout = 10s;

class QuietLifecycleSource final : public AXApplicationLifecycleSource
{
public:
    void start(Handler) override {}
    void stop() override {}
};

class GrantedTrust final : public AccessibilityTrust
{
public:
    bool accessGranted() const override { return true; }
    fdn::AsyncStream<bool> trustUpdates() override { return m_dispatcher.subscribe(true); }
    void requestTrust() override {}
    void recheck() override {}
    void openTrustSettings() override {}
    void noteSuspectedRevocation() override {}
    void noteObservedRevocation() override {}
    void setExpeditedRegrantWatch(bool) override {}

private:
    TrustChangeDispatcher m_dispatcher;
};

bool waitUntil(const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(settleTimeout);
    while (!deadline.hasExpired()) {
        if (done())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        fdn::testing::runUntilIdle();
        QThread::msleep(10);
    }
    return done();
}

// What another client reads now, through a connection of its own.
ClipboardSnapshot readAsAnotherClient()
{
    auto other = std::make_shared<SystemPasteboard>(std::make_shared<X11Clipboard>());
    return fdn::testing::runTask(
        ClipboardSnapshot::capture(other, ClipboardSnapshot::defaultMaxBytesPerFlavor, std::nullopt));
}

struct TargetProgram
{
    const char* name;
    const char* path;
    bool qt;
};

class WriterDesktopTest : public ::testing::TestWithParam<TargetProgram>
{
protected:
    void SetUp() override
    {
        address = QCoro::waitFor(AtspiTestClient::busAddress(callTimeout));
        if (qEnvironmentVariableIsEmpty("DISPLAY") || !address) {
            if (qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
                FAIL() << "no DISPLAY or accessibility bus inside scripts/headless-desktop";
            GTEST_SKIP() << "no desktop: run under scripts/headless-desktop";
        }
    }
    void TearDown() override
    {
        composition.reset();
        if (owner.state() != QProcess::NotRunning) {
            owner.kill();
            owner.waitForFinished(2000);
        }
    }

    std::unique_ptr<AccessibilityKitComposition> makeComposition()
    {
        AccessibilityKitComposition::Parts parts;
        parts.access = &access;
        parts.lifecycleSource = std::make_unique<QuietLifecycleSource>();
        parts.observation = systemObservationDependencies(*bus, bus->events(), access.lanes(), frontmost, nullptr);
        parts.makeTrust = [] { return std::make_shared<GrantedTrust>(); };
        parts.wake = std::make_shared<AXWakeCoordinator>(*bus, access.lanes());
        parts.makeWriter = desktopTextWriterFactory(
            *bus, access.immediate(), [tracker = frontmost] { return tracker->frontmostApplication(); },
            std::make_shared<X11Clipboard>(), Platform::Input::makeX11KeyboardInput());
        parts.makeTreeSession = [](AppTreeSessionParts session) -> std::shared_ptr<AppTreeSession> {
            return std::make_shared<PendingAppTreeSession>(std::move(session));
        };
        parts.frontmostApplication = [tracker = frontmost] { return tracker->frontmostApplication(); };
        parts.ownProcessFocus = [] { return DictationOwnProcessFocus{}; };
        parts.isSecureInputActive = [] { return false; };
        parts.profileForBundleId = [](std::optional<QString> bundleId) {
            return AXAppProfileRegistry::profile(bundleId);
        };
        return std::make_unique<AccessibilityKitComposition>(std::move(parts));
    }

    std::optional<QString> address;
    std::shared_ptr<Bus::AtspiAccessibilityBus> bus = std::make_shared<Bus::AtspiAccessibilityBus>();
    AXProcessAccess access{bus, std::shared_ptr<Bus::AccessibilityEventSource>(bus, &bus->events()),
                           fdn::mainExecutor(), fdn::SystemClock::instance(), [] { return true; }};
    std::shared_ptr<AXFrontmostApplicationTracker> frontmost = std::make_shared<AXFrontmostApplicationTracker>(nullptr);
    std::unique_ptr<AccessibilityKitComposition> composition;
    QProcess owner;
};

TEST_P(WriterDesktopTest, dictationLandsVerifiedAndTheUsersClipboardComesBackByteExact)
{
    // The user's clipboard, held by another program.
    owner.start(QStringLiteral(VORELA_CLIPBOARD_TEST_OWNER), {QStringLiteral("own")});
    ASSERT_TRUE(owner.waitForReadyRead(5000));
    const ClipboardSnapshot users = readAsAnotherClient();
    ASSERT_EQ(users.items.size(), 1);
    const auto served = clipboard_test::payload();
    ASSERT_EQ(users.items.first().size(), qsizetype(served.size()));
    for (qsizetype i = 0; i < users.items.first().size(); ++i)
        ASSERT_EQ(users.items.first()[i].data.toStdString(), served[size_t(i)].second);

    TextTarget editor;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (GetParam().qt) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    }
    ASSERT_TRUE(editor.start(QString::fromUtf8(GetParam().path), {QStringLiteral("--text"), QStringLiteral("Dear ")},
                             environment));
    const auto window = QCoro::waitFor(editor.nextReport(QStringLiteral("window "), Bus::testing::startTimeout));
    ASSERT_TRUE(window && Bus::testing::focusWindow(*window));
    AtspiTestClient atspi(*address, callTimeout);
    const auto application = QCoro::waitFor(atspi.waitForApplication(editor.processId(), Bus::testing::startTimeout));
    ASSERT_TRUE(application);
    ASSERT_TRUE(QCoro::waitFor(atspi.waitForFocused(*application, Bus::testing::startTimeout)));
    const qint32 pid = qint32(editor.processId());

    frontmost->setFrontmostApplication(AXFrontmostApplication{pid, std::nullopt});
    composition = makeComposition();
    composition->start();
    ASSERT_TRUE(waitUntil([&] { return composition->observation().currentFocus().pid == pid; }));

    const AXWriteReceipt receipt = fdn::testing::runTask(
        composition->dictationServices().insert(QStringLiteral("Sam, thanks"), AXWriteFallback::abortAndReport, true),
        fdn::testing::Guard{10000ms, true});
    EXPECT_TRUE(receipt.outcome.isVerified()) << receipt.outcome.label().toStdString();
    EXPECT_EQ(receipt.fallbackEffect, AXWriteFallbackEffect::notNeeded);
    std::optional<QString> text;
    do {
        text = QCoro::waitFor(editor.nextReport(QStringLiteral("text "), 2s));
    } while (text && !text->contains(QStringLiteral("Sam, thanks")));
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->contains(QStringLiteral("Dear ")));

    // Given back after the restore delay, every target byte for byte.
    ASSERT_TRUE(waitUntil([&] { return readAsAnotherClient() == users; }));
    composition->stop();
}

INSTANTIATE_TEST_SUITE_P(Targets, WriterDesktopTest,
                         ::testing::Values(TargetProgram{"gtk", VORELA_GTK_TEXT_TARGET, false},
                                           TargetProgram{"qt", VORELA_QT_TEXT_TARGET, true}),
                         [](const ::testing::TestParamInfo<TargetProgram>& param) { return param.param.name; });

} // namespace
} // namespace AccessibilityKit
