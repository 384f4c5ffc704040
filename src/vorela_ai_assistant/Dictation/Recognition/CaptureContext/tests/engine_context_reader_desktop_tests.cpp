// The voice-typing session's screen capture over the engine's real read of the GTK3 text target:
// the field's texts reach the payload, and a stopped target costs the capture its failure, not
// the main thread's turns.
#include "Dictation/Recognition/CaptureContext/engine_context_reader.h"
#include "Dictation/Recognition/VoiceTyping/screen_context_capture.h"

#include "oracle_core/context_reader.h"

#include "Platform/Accessibility/atspi_accessibility_bus.h"
#include "Platform/Accessibility/tests/text_target.h"

#include "Foundation/testing/run.h"

#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>

namespace vorela::capture {
namespace {

namespace AX = AccessibilityKit;
namespace Bus = Platform::Accessibility;
using Bus::testing::TextTarget;
using namespace std::chrono_literals;

class EngineContextReaderDesktopTest : public Bus::testing::DesktopTest
{
protected:
    void TearDown() override { oracle_core::installContextReader(nullptr); }

    // The engine reads the target as the frontmost application.
    void installFor(qint64 pid)
    {
        oracle_core::installContextReader(std::make_shared<oracle_core::ElementAccess>(
            core,
            [pid] {
            return oracle_core::FrontmostApplication{std::nullopt, std::int32_t(pid), std::nullopt};
            },
            [] { return true; }));
    }

    std::pair<ScreenContextOutcome, ScreenContextCaptureMetrics> capture()
    {
        ScreenContextCapture capturing(
            ScreenContextCapture::Dependencies{.reader = std::make_shared<EngineContextReader>(),
                                               .readSlots = std::make_shared<ScreenContextReadSlots>(),
                                               .ownProcessId = 1});
        return fdn::testing::runTask(capturing.captureScreen(), {.realTime = 10s});
    }

    Bus::AtspiAccessibilityBus bus;
    AX::AXLaneRegistry lanes{bus.executor(), fdn::mainExecutor(), fdn::SystemClock::instance()};
    AX::AXElementCore core{bus, lanes, [] { return true; }, oracle_core::ElementAccess::messagingTimeout, 0.25F};
};

TEST_F(EngineContextReaderDesktopTest, TheFieldsTextsReachTheScreenContext)
{
    TextTarget target;
    ASSERT_TRUE(startFocused(target,
                             {QStringLiteral("--title"), QStringLiteral("Capture target"), QStringLiteral("--text"),
                              QStringLiteral("see you soon"), QStringLiteral("--caret"), QStringLiteral("4")}));
    installFor(target.processId());
    const auto [outcome, metrics] = capture();
    ASSERT_EQ(outcome.kind, ScreenContextOutcome::Kind::complete);
    ASSERT_TRUE(outcome.context);
    EXPECT_EQ(outcome.context->beforeCursor, QStringLiteral("see "));
    EXPECT_EQ(outcome.context->afterCursor, QStringLiteral("you soon"));
    EXPECT_EQ(outcome.context->pageTitle, QStringLiteral("Capture target"));
    const QJsonObject payload = screenContextPayload(*outcome.context);
    EXPECT_EQ(payload.value(QStringLiteral("before_cursor")).toString(), QStringLiteral("see "));
    EXPECT_EQ(payload.value(QStringLiteral("field_type")).toString(), QStringLiteral("Form"));
}

TEST_F(EngineContextReaderDesktopTest, AStoppedTargetFailsTheCaptureWhileTheMainThreadTurns)
{
    TextTarget target;
    ASSERT_TRUE(startFocused(target, {QStringLiteral("--text"), QStringLiteral("stopped")}));
    installFor(target.processId());
    ASSERT_EQ(::kill(pid_t(target.processId()), SIGSTOP), 0);
    int turns = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    ticker.start(20);
    const auto [outcome, metrics] = capture();
    ticker.stop();
    ::kill(pid_t(target.processId()), SIGCONT);
    EXPECT_EQ(outcome.kind, ScreenContextOutcome::Kind::unavailable);
    EXPECT_FALSE(outcome.context);
    EXPECT_EQ(metrics.outcome, ScreenContextCaptureMetrics::Outcome::failed);
    // The read took most of a second; the main thread kept turning all along.
    EXPECT_GT(turns, 10);
}

} // namespace
} // namespace vorela::capture
