// The dictation services over the real accessibility bus against a GTK3 text field: the
// composition's center, started with the field's application in front, lets dictation judge the
// focused field and read its text.
#include "AccessibilityKit/accessibility_kit_composition.h"
#include "AccessibilityKit/ax_observation_center_system.h"

#include "Foundation/clock.h"
#include "Platform/Accessibility/atspi_accessibility_bus.h"
#include "Platform/Accessibility/tests/atspi_test_client.h"
#include "Platform/Accessibility/tests/text_target.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
namespace Bus = Platform::Accessibility;
using Platform::Accessibility::testing::AtspiTestClient;
using Platform::Accessibility::testing::TextTarget;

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
        QThread::msleep(10);
    }
    return done();
}

class DictationServicesDesktopTest : public ::testing::Test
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
    void TearDown() override { composition.reset(); }

    std::unique_ptr<AccessibilityKitComposition> makeComposition()
    {
        AccessibilityKitComposition::Parts parts;
        parts.access = &access;
        parts.lifecycleSource = std::make_unique<QuietLifecycleSource>();
        parts.observation = systemObservationDependencies(*bus, bus->events(), access.lanes(), frontmost, nullptr);
        parts.makeTrust = [] { return std::make_shared<GrantedTrust>(); };
        parts.wake = std::make_shared<AXWakeCoordinator>(*bus, access.lanes());
        parts.makeWriter = [](AXWriterSettings settings) -> std::shared_ptr<AXTextWriter> {
            return std::make_shared<UnavailableAXTextWriter>(std::move(settings));
        };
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
};

TEST_F(DictationServicesDesktopTest, judgesAndReadsTheFocusedFieldOfTheFrontmostApplication)
{
    TextTarget editor;
    ASSERT_TRUE(editor.start({QStringLiteral("--text"), QStringLiteral("Dear Sam")}));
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

    DictationAXServices& dictation = composition->dictationServices();
    const DictationAXFocusState state = QCoro::waitFor(dictation.focusState());
    EXPECT_TRUE(state.hasFocusedField);
    EXPECT_TRUE(state.isEditable);
    EXPECT_EQ(state.security, DictationAXSecurity::notSecure);
    EXPECT_TRUE(state.acceptsDictation);
    EXPECT_EQ(QCoro::waitFor(dictation.fieldValue()), DictationAXFieldValue::value(QStringLiteral("Dear Sam")));

    // Nothing in front: no field, and nothing read.
    frontmost->setFrontmostApplication(std::nullopt);
    EXPECT_EQ(QCoro::waitFor(dictation.focusState()), DictationAXFocusState{});
    EXPECT_EQ(QCoro::waitFor(dictation.fieldValue()).unavailability(),
              DictationAXFieldValueUnavailability::noFocusedField);
    composition->stop();
}

} // namespace
} // namespace AccessibilityKit
