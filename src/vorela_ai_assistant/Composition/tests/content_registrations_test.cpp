#include "Composition/content_registrations.h"
#include "Composition/accessibility_registrations.h"
#include "Composition/read_aloud_registrations.h"
#include "Composition/screenshot_registrations.h"

#include "ReadAloud/content_selector_service.h"
#include "ReadAloud/workspace_frontmost_application.h"

#include "AccessibilityKit/ax_lane_registry.h"
#include "Platform/Accessibility/fake_accessibility_bus.h"
#include "Platform/Clipboard/fake_clipboard.h"
#include "Platform/Input/keyboard_input.h"
#include "Platform/Workspace/fake_workspace_system_reader.h"
#include "Telemetry/Service/observability.h"
#include "Telemetry/Service/testing/recording_telemetry.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace std::chrono_literals;
namespace Bus = Platform::Accessibility;
using readaloud::ContentSelectionResult;
using readaloud::ContentSelectionStatus;
using readaloud::ContentSelectorServiceError;

const QString appBus = QStringLiteral(":1.5");
constexpr qint32 appPid = 500;

class SwitchableTrust final : public AccessibilityKit::AccessibilityTrust
{
public:
    bool accessGranted() const override { return granted; }
    fdn::AsyncStream<bool> trustUpdates() override { return {}; }
    void requestTrust() override {}
    void recheck() override {}
    void openTrustSettings() override {}
    void noteSuspectedRevocation() override {}
    void noteObservedRevocation() override {}
    void setExpeditedRegrantWatch(bool) override {}
    bool granted = true;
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

// No browser is ever in front here.
class NoBrowsers final : public readaloud::BrowserWebsiteContextResolving
{
public:
    std::optional<readaloud::BrowserURLReadStrategy> isKnownBrowser(const std::optional<QString>&) const override
    {
        return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> resolveContext(readaloud::BrowserApplicationContext, std::stop_token) override
    {
        co_return std::nullopt;
    }
    readaloud::BrowserWindowIdentityProviding& windowIdentityProvider() override { std::abort(); }
    fdn::Clock& clock() override { return fdn::defaultClock(); }
};

class SilentKeyboard final : public Platform::Input::KeyboardInput
{
public:
    QCoro::Task<Platform::Input::HeldModifiers> heldModifiers() override { co_return Platform::Input::HeldModifiers{}; }
    Platform::Input::HeldModifiers heldModifiersNow(std::chrono::milliseconds) override { return {}; }
    QCoro::Task<bool> perform(QList<Platform::Input::KeyAction>) override { co_return true; }
    QCoro::Task<bool> canType() override { co_return true; }
};

class ContentRegistrationsTest : public ::testing::Test
{
protected:
    ContentRegistrationsTest()
    {
        container.replaceInstance<AccessibilityKit::AccessibilityTrust>(accessibilityMonitorKey, trust);
        container.replaceInstance<AppObservability>(appObservabilityKey,
                                                    std::make_shared<DefaultAppObservability>(telemetry));
        container.replaceInstance<readaloud::BrowserWebsiteContextResolving>(browserWebsiteContextResolverKey,
                                                                             std::make_shared<NoBrowsers>());
        container.replace<readaloud::ContentSelectorService>(contentSelectorServiceKey,
                                                             [this](fdn::ServiceContainer& c) {
            return makeContentSelectorService(c, platform());
        });
        // A text editor in front with "Hello there" selected in its focused field.
        bus.addApplication(appPid, appBus);
        bus.setAttribute(element(QStringLiteral("/org/a11y/atspi/accessible/root")),
                         QStringLiteral("AXFocusedUIElement"), element(QStringLiteral("/field")));
        bus.setAttribute(element(QStringLiteral("/field")), QStringLiteral("AXRole"), QStringLiteral("AXTextField"));
        bus.setAttribute(element(QStringLiteral("/field")), QStringLiteral("AXSelectedText"),
                         QStringLiteral("Hello there"));
        workspace->activate(Platform::ActiveWindowFacts{appPid, QStringLiteral("org.gnome.TextEditor"),
                                                        QStringLiteral("Gnome-text-editor")});
    }

    // The fake reader's change notices hold it by a plain pointer: they run while it lives.
    ~ContentRegistrationsTest() override { fdn::testing::runUntilIdle(); }

    static Bus::ElementHandle element(const QString& path) { return {appBus, path}; }

    ContentSelectionPlatform platform()
    {
        ContentSelectionPlatform p;
        p.bus = &bus;
        p.lanes = &lanes;
        p.isTrusted = [] { return true; };
        p.clipboard = clipboard;
        p.keyboard = std::make_shared<SilentKeyboard>();
        p.frontmost = std::make_shared<readaloud::WorkspaceFrontmostApplicationProvider>(workspace);
        p.wake = std::make_shared<NoWake>();
        return p;
    }

    ContentSelectionStatus read(bool omitPasteboard)
    {
        auto service = container.resolve(contentSelectorServiceKey);
        return fdn::testing::runTask(service->getFrontmostHighlightedContent(omitPasteboard, std::nullopt));
    }

    fdn::ServiceContainer container{QStringLiteral("content-test")};
    std::shared_ptr<SwitchableTrust> trust = std::make_shared<SwitchableTrust>();
    std::shared_ptr<testing::RecordingTelemetry> telemetry = std::make_shared<testing::RecordingTelemetry>();
    Bus::FakeAccessibilityBus bus{fdn::mainExecutor()};
    AccessibilityKit::AXLaneRegistry lanes{fdn::mainExecutor(), fdn::mainExecutor(), fdn::defaultClock()};
    std::shared_ptr<Platform::Clipboard::FakeClipboard> clipboard =
        std::make_shared<Platform::Clipboard::FakeClipboard>();
    std::shared_ptr<Platform::FakeWorkspaceSystemReader> workspace =
        std::make_shared<Platform::FakeWorkspaceSystemReader>();
};

TEST_F(ContentRegistrationsTest, TheServiceIsMadeOnceAndReadsTheActiveWindowsSelection)
{
    EXPECT_EQ(container.resolve(contentSelectorServiceKey), container.resolve(contentSelectorServiceKey));
    const ContentSelectionStatus status = read(true);
    ASSERT_TRUE(std::holds_alternative<ContentSelectionResult>(status));
    const auto& result = std::get<ContentSelectionResult>(status);
    EXPECT_EQ(result.content.value, QStringLiteral("Hello there"));
    EXPECT_EQ(result.extractionMethod, QStringLiteral("ax_focused"));
    const auto service = container.resolve(contentSelectorServiceKey);
    EXPECT_EQ(service->lastPlayApplicationBundleId(), QStringLiteral("org.gnome.TextEditor"));
    EXPECT_EQ(service->lastPlayApplicationName(), QStringLiteral("Gnome-text-editor"));
}

TEST_F(ContentRegistrationsTest, TheRegisteredTrustMonitorAndWorkspaceDecide)
{
    trust->granted = false;
    try {
        read(true);
        FAIL() << "no error";
    } catch (const ContentSelectorServiceError& error) {
        EXPECT_EQ(error.kind(), ContentSelectorServiceError::Kind::insufficientPermission);
    }
    trust->granted = true;
    workspace->activate(std::nullopt);
    try {
        read(true);
        FAIL() << "no error";
    } catch (const ContentSelectorServiceError& error) {
        EXPECT_EQ(error.kind(), ContentSelectorServiceError::Kind::frontmostAppGettingFailure);
    }
}

TEST(SessionClipboardRegistrations, TheScreenshotsPasteboardGetsTheContainersOneSessionClipboard)
{
    fdn::ServiceContainer container(QStringLiteral("test"));
    const auto session = std::make_shared<Platform::Clipboard::FakeClipboard>();
    container.replaceInstance<Platform::Clipboard::Clipboard>(sessionClipboardKey, session);
    registerScreenshotClipboard(container);
    EXPECT_EQ(container.resolve(screenshot::screenshotClipboardKey), session);
}

} // namespace
} // namespace vorela
