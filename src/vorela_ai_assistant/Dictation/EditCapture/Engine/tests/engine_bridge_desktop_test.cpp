// The engine pipeline's bridge against a real engine session on the GTK3 text target: the host's
// session arms through the driver, the user's correction comes back as live edits and an edit
// pair, and the terminal row is stored text-free; a killed application ends the session as
// "app_quit". Field texts carry markers that must reach no row, log line or telemetry event.
#include "Dictation/EditCapture/Engine/capture_v2_session.h"
#include "Dictation/EditCapture/Engine/capture_v2_witness_factory.h"

#include "Dictation/EditCapture/Journal/app_capture_outbox_observability.h"
#include "Dictation/EditCapture/Journal/tests/outbox_test_support.h"
#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"
#include "Foundation/testing/wait_until.h"
#include "Platform/Accessibility/atspi_accessibility_bus.h"
#include "Platform/Accessibility/tests/text_target.h"
#include "Telemetry/Service/testing/recording_telemetry.h"
#include "oracle_core/engine_setup.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>
#include <unistd.h>

namespace vorela {
namespace {

namespace AX = AccessibilityKit;
namespace Bus = Platform::Accessibility;
using Bus::testing::TextTarget;
using namespace std::chrono_literals;

// The engine's reads over the desktop's bus, installed once for the process: the engine keeps
// its access for good.
AX::AXElementCore& installedEngine()
{
    struct Engine
    {
        Bus::AtspiAccessibilityBus bus;
        AX::AXLaneRegistry lanes{bus.executor(), fdn::mainExecutor(), fdn::SystemClock::instance()};
        AX::AXElementCore core{bus, lanes, [] { return true; }, oracle_core::ElementAccess::messagingTimeout, 0.25F};
    };
    static Engine* engine = [] {
        auto* made = new Engine;
        oracle_core::installCaptureEngine(std::make_shared<oracle_core::ElementAccess>(
            made->core, oracle_core::ElementAccess::Frontmost(), [] { return true; }));
        return made;
    }();
    return engine->core;
}

class EngineBridgeDesktopTest : public Bus::testing::DesktopTest
{
protected:
    // The desktop runs in real time on the system clock: runs on this one only drain posted work.
    fdn::FakeClock clock;
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        poster->answerByDefault(CapturePostOutcome::keepQueued());
        factory.clientVersion = QStringLiteral("1.0 (1)");
        factory.userIdProvider = [] { return std::optional<QString>(QStringLiteral("uid-a")); };
        factory.targetBundleIdProvider = [] { return std::optional<QString>(); };
        factory.insertionTargetSourceKindProvider = [](const AX::AXCaptureTarget& target) {
            return target.textSourceKind();
        };
        factory.captureRowOutbox = std::make_shared<CaptureRowOutbox>(
            dir.filePath(QStringLiteral("outbox.sqlite")), poster, 500,
            std::make_shared<AppCaptureOutboxObservability>(std::make_shared<DefaultAppObservability>(telemetry)));
    }

    // Arms the host's session on the focused field as the arming service does.
    std::shared_ptr<CaptureV2Session> arm(const Bus::testing::FocusedTarget& started, qint32 pid,
                                          const ArmBaselineMatch& match)
    {
        relay = CaptureV2TerminalRelay::make();
        header = factory.makeHeader(SessionID::make(), QStringLiteral("srv-1"), QStringLiteral("org.example.Text"));
        CaptureV2SessionContext context{
            header, driver, *CaptureV2SessionContext::timeoutMsForWindow(60),
            factory.makeSink(
                [this](const QString& baseline, const QString& edited, const std::optional<QString>& server) {
            pairs.push_back({baseline, edited, server});
                },
                [this](const QString& region) { live.append(region); },
                CaptureV2TerminalRelay::terminalHandler(relay))};
        const AX::AXElementRef field{{started.field.service, started.field.path.path()}, pid, 0};
        auto session = CaptureV2Session::make(field, 0, pid, QStringLiteral("org.example.Text"), 1, 1,
                                              std::move(context));
        relay->setSession(session);
        session->setOnTerminated([this] { ++terminations; });
        if (!session->start(factory.makeWitness(match, std::nullopt, nullptr, pid, 0), nullptr))
            return nullptr;
        return session;
    }

    template<typename F>
    bool waitFor(F done, std::chrono::milliseconds timeout = 6s)
    {
        return fdn::testing::waitUntil(done, timeout);
    }

    std::vector<CaptureOutboxEntry> stored()
    {
        const auto& outbox = factory.captureRowOutbox;
        return outbox->ioQueue().sync([&] { return outbox->loadEntriesLocked(); });
    }

    // Every byte the outbox left on disk, every log line and every telemetry value.
    void expectNowhere(const QString& marker)
    {
        QDirIterator files(dir.path(), QDir::Files);
        while (files.hasNext()) {
            QFile file(files.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_FALSE(file.readAll().contains(marker.toUtf8())) << file.fileName().toStdString();
        }
        for (const QString& line : logs->lines())
            EXPECT_FALSE(line.contains(marker)) << line.toStdString();
        for (const TelemetryEvent& event : telemetry->events) {
            for (const auto& [key, value] : event.attributes())
                EXPECT_FALSE(value.string() && value.string()->contains(marker)) << key.rawValue.toStdString();
        }
    }

    struct Pair
    {
        QString baseline;
        QString edited;
        std::optional<QString> server;
    };

    std::shared_ptr<fdn::testing::CapturedLogLines> logs = fdn::testing::processLogLines();
    QTemporaryDir dir;
    std::shared_ptr<testing::ScriptedPoster> poster = std::make_shared<testing::ScriptedPoster>();
    std::shared_ptr<testing::RecordingTelemetry> telemetry = std::make_shared<testing::RecordingTelemetry>();
    std::shared_ptr<OracleCaptureDriving> driver = std::make_shared<OracleCaptureDriver>();
    CaptureV2WitnessFactory factory;
    std::shared_ptr<CaptureV2TerminalRelay> relay;
    oracle_core::CaptureHeader header;
    std::vector<Pair> pairs;
    QStringList live;
    int terminations = 0;
};

TEST_F(EngineBridgeDesktopTest, ACorrectionGivesLiveEditsAnEditPairAndAStoredTextFreeRow)
{
    AX::AXElementCore& core = installedEngine();
    TextTarget target;
    const auto started = startFocused(target, {QStringLiteral("--text"), QStringLiteral("I saw zqxmarker cat.")});
    ASSERT_TRUE(started);
    const qint32 pid = qint32(target.processId());
    const auto session = arm(*started, pid,
                             {QStringLiteral("zqxmarker cat"), QStringLiteral("I saw "), QStringLiteral("."), false});
    ASSERT_TRUE(session);
    ASSERT_TRUE(waitFor([&] { return live.contains(QStringLiteral("zqxmarker cat")); }));

    // The user's correction, written into the field as an editor would.
    const AX::AXElementRef field{{started->field.service, started->field.path.path()}, pid, 0};
    const AX::AXResult<AX::AXSuccess> written = QCoro::waitFor(
        core.setValue(QStringLiteral("I saw zqyfixed cat."), QString(AX::AXAttribute::value), field, 2s));
    ASSERT_FALSE(AX::failureOf(written)) << "failure kind " << int(AX::failureOf(written)->kind());
    ASSERT_TRUE(waitFor([&] { return live.contains(QStringLiteral("zqyfixed cat")); }));

    session->finalize(oracle_core::FinalizeTrigger::manual);
    EXPECT_TRUE(session->isFinished());
    EXPECT_EQ(terminations, 1);
    ASSERT_TRUE(waitFor([&] { return !pairs.empty() && !poster->posted().isEmpty(); }));
    EXPECT_EQ(terminations, 1);

    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].baseline, QStringLiteral("zqxmarker cat"));
    EXPECT_EQ(pairs[0].edited, QStringLiteral("zqyfixed cat"));
    EXPECT_EQ(pairs[0].server, QStringLiteral("srv-1"));
    const std::vector<CaptureOutboxEntry> entries = stored();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].row.header, header);
    EXPECT_EQ(entries[0].row.outcome.lifecycleState, oracle_core::LifecycleState::emitted);
    EXPECT_TRUE(entries[0].row.outcome.edited);
    EXPECT_EQ(entries[0].row.outcome.changeCount, 1u);
    EXPECT_EQ(poster->posted(), QStringList{QString::fromStdString(header.captureId)});
    // Live edits end with the row.
    const qsizetype seen = live.size();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(live.size(), seen);

    expectNowhere(QStringLiteral("zqxmarker"));
    expectNowhere(QStringLiteral("zqyfixed"));
}

TEST_F(EngineBridgeDesktopTest, AKilledApplicationEndsTheSessionThroughTheRelayAsAppQuit)
{
    installedEngine();
    TextTarget target;
    const auto started = startFocused(target, {QStringLiteral("--text"), QStringLiteral("bye now")});
    ASSERT_TRUE(started);
    const qint32 pid = qint32(target.processId());
    const auto session = arm(*started, pid, {QStringLiteral("bye now"), QString(), QString(), false});
    ASSERT_TRUE(session);
    ASSERT_TRUE(waitFor([&] { return !live.isEmpty(); }));

    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    ASSERT_TRUE(waitFor([&] { return terminations == 1; }));
    EXPECT_TRUE(session->isFinished());
    ASSERT_TRUE(waitFor([&] { return !stored().empty(); }));
    const oracle_core::CaptureRow row = stored().front().row;
    EXPECT_EQ(row.header, header);
    EXPECT_EQ(row.outcome.lifecycleReason, "app_quit");
    EXPECT_TRUE(pairs.empty());
    // The session is over: ending it again reaches neither the engine nor the owner.
    session->abort(oracle_core::AbortCause::unattributedRearm);
    EXPECT_EQ(terminations, 1);
}

} // namespace
} // namespace vorela
