// The engine-backed pipeline end to end on the GTK3 text target: a dictated text typed into the
// field through XTest is proven and armed with a real engine session, the user's correction is
// typed after it, and disarming ends the session with its row in the outbox and its capture on the
// pipeline's stream. Field texts carry markers that must reach no row and no log line.
#include "Dictation/EditCapture/Arming/dictation_edit_capture_v2_service.h"

#include "Dictation/EditCapture/Arming/tests/arming_test_support.h"
#include "Dictation/EditCapture/Journal/tests/outbox_test_support.h"

#include "AccessibilityKit/ax_element_core.h"
#include "AccessibilityKit/ax_immediate_element_access.h"
#include "AccessibilityKit/ax_lane_registry.h"
#include "Foundation/testing/run.h"
#include "Foundation/testing/stream_reading.h"
#include "Foundation/testing/wait_until.h"
#include "Platform/Accessibility/atspi_accessibility_bus.h"
#include "Platform/Accessibility/tests/text_target.h"
#include "Platform/Input/keyboard_input.h"
#include "oracle_core/engine_setup.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace vorela {
namespace {

namespace AX = AccessibilityKit;
namespace Bus = Platform::Accessibility;
using Bus::testing::TextTarget;
using namespace std::chrono_literals;

const QString before = QStringLiteral("Dear ");
const QString dictated = QStringLiteral("zqxdictatedmarker");
const QString typed = QStringLiteral(" zqxtypedmarker");

// The engine reads the desktop's bus through its own access, installed once for the process.
void installEngineOnce()
{
    struct Engine
    {
        Bus::AtspiAccessibilityBus bus;
        AX::AXLaneRegistry lanes{bus.executor(), fdn::mainExecutor(), fdn::SystemClock::instance()};
        AX::AXElementCore core{bus, lanes, [] { return true; }, oracle_core::ElementAccess::messagingTimeout, 0.25F};
    };
    static const bool installed = [] {
        auto* engine = new Engine;
        oracle_core::installCaptureEngine(std::make_shared<oracle_core::ElementAccess>(
            engine->core, oracle_core::ElementAccess::Frontmost(), [] { return true; }));
        return true;
    }();
    (void)installed;
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s)
{
    return fdn::testing::waitUntil(done, timeout);
}

class V2CaptureDesktopTest : public Bus::testing::DesktopTest
{
protected:
    // The service runs on the system clock against a real desktop: runs on this one only drain
    // posted work.
    fdn::FakeClock clock;
    void TearDown() override
    {
        service.reset();
        fdn::testing::runUntilIdle(clock);
    }

    std::shared_ptr<DictationEditCaptureV2Service> makeService()
    {
        DictationEditCaptureV2Service::Dependencies d;
        d.focusedElementProvider = [this] { return access.focusedElement(); };
        d.valueReader = [this](const AX::AXElementRef& element) { return AX::AXCaptureTarget::text(element, access); };
        d.insertionTargetValueReader = [](const AX::AXCaptureTarget& target) { return target.currentText(); };
        d.insertionTargetCaretLocationReader = [](const AX::AXCaptureTarget& target, const QString& text) {
            return target.caretOffset(text);
        };
        d.insertionTargetRefresher = [](const AX::AXCaptureTarget& target) { return target.refreshed(); };
        d.insertionTargetIdentityProvider = [](const AX::AXCaptureTarget& target) { return target.identityHash(); };
        d.frontmostIsOwnProcessProvider = [] { return false; };
        d.isOwnProcessElement = [](const AX::AXElementRef& element) { return element.isInOwnProcess(); };
        d.captureDriver = std::make_shared<OracleCaptureDriver>();
        d.captureRowOutbox = outbox;
        d.sequenceObservability = std::make_shared<testing::KeptSequenceObservations>();
        d.witnessFactory.clientVersion = QStringLiteral("1.0 (1)");
        d.witnessFactory.userIdProvider = [] { return std::optional<QString>(QStringLiteral("uid-a")); };
        d.witnessFactory.targetBundleIdProvider = [] { return std::optional<QString>(); };
        d.witnessFactory.insertionTargetSourceKindProvider = [](const AX::AXCaptureTarget& target) {
            return target.textSourceKind();
        };
        d.witnessFactory.captureRowOutbox = outbox;
        d.logger = log.logger;
        return DictationEditCaptureV2Service::create(std::move(d));
    }

    // For a failure message: ends capture and gives the rows' reasons and the log.
    std::string reportedSoFar()
    {
        service->disarm();
        waitFor([&] { return !poster->rows().empty(); }, 3s);
        std::string all;
        for (const auto& row : poster->rows())
            all += row.outcome.lifecycleReason.value_or("?") + " ";
        for (const auto& line : *log.lines)
            all += line.message.toStdString() + "\n";
        return all;
    }

    QTemporaryDir dir;
    std::shared_ptr<testing::KeptRowsPoster> poster = std::make_shared<testing::KeptRowsPoster>();
    std::shared_ptr<CaptureRowOutbox> outbox = std::make_shared<CaptureRowOutbox>(
        dir.filePath(QStringLiteral("outbox.sqlite")), poster, 500, std::make_shared<testing::NoObservability>());
    testing::KeptLevelledLog log;
    Bus::AtspiAccessibilityBus bus;
    AX::AXLaneRegistry lanes{bus.executor(), fdn::mainExecutor(), fdn::SystemClock::instance()};
    AX::AXElementCore core{bus, lanes, [] { return true; }};
    AX::AXImmediateElementAccess access{AX::AXCallSite{&bus, AX::AXTimeouts::messaging}, core, lanes};
    std::shared_ptr<DictationEditCaptureV2Service> service;
};

TEST_F(V2CaptureDesktopTest, ADictatedTextIsArmedCorrectedAndReportedOnceDisarmed)
{
    installEngineOnce();
    TextTarget target;
    const auto started = startFocused(
        target, {QStringLiteral("--text"), before, QStringLiteral("--caret"), QString::number(before.size())});
    ASSERT_TRUE(started);
    const qint32 pid = qint32(target.processId());
    const AX::AXElementRef field{{started->field.service, started->field.path.path()}, pid, 1};
    // The target as the writer freezes it just before the paste.
    const auto captureTarget = std::make_shared<const AX::AXCaptureTarget>(
        field, QStringLiteral("org.example.Text"), AX::AXCaptureTarget::resolverBudget, std::nullopt, access);
    EditCaptureInsertionAnchor anchor;
    anchor.preInsertionValue = before;

    service = makeService();
    const fdn::testing::Collection<EditCapture> captures = fdn::testing::collect(service->captures());
    const fdn::testing::Collection<LiveEdit> liveEdits = fdn::testing::collect(service->liveEdits());
    const SessionID session = SessionID::make();
    service->prepareSequenceObservation(session, captureTarget);

    auto keyboard = Platform::Input::makeX11KeyboardInput();
    ASSERT_TRUE(fdn::testing::runTask(keyboard->perform({Platform::Input::KeyAction::type(dictated)}), {10s}));
    auto context = service->validatedArmContext(dictated, QStringLiteral("server-1"), session, 60,
                                                QStringLiteral("org.example.Text"), anchor, captureTarget, pid,
                                                service->takeNextArmOrder());
    ASSERT_TRUE(context);
    EXPECT_EQ(context->sequenceOrdinal, 1);
    service->enqueuePendingArm(std::move(*context));
    ASSERT_TRUE(waitFor([&] { return service->sessions().size() == 1 && service->pendingArmCount() == 0; }));
    const oracle_core::CaptureHeader header = service->sessions().front()->captureV2().header;

    // The engine watches once it has found the witnessed text: its first live edit is that text.
    ASSERT_TRUE(waitFor([&] { return !liveEdits.empty(); })) << reportedSoFar();
    EXPECT_EQ(liveEdits.front(), (LiveEdit{dictated, dictated, QStringLiteral("server-1")}));
    ASSERT_TRUE(fdn::testing::runTask(keyboard->perform({Platform::Input::KeyAction::type(typed)}), {10s}));
    // The engine has seen the correction once it shows as a live edit.
    ASSERT_TRUE(waitFor([&] { return !liveEdits.empty() && liveEdits.back().edited == dictated + typed; }))
        << liveEdits.size() << reportedSoFar();
    EXPECT_EQ(liveEdits.back().baseline, dictated);
    service->disarm();

    ASSERT_TRUE(waitFor([&] { return !captures.empty() && !poster->rows().empty(); }))
        << captures.size() << " " << poster->rows().size();
    ASSERT_EQ(captures.size(), 1U);
    const EditCapture& capture = captures.front();
    EXPECT_EQ(capture.pipeline, DictationEditCapturePipeline::v2);
    EXPECT_EQ(capture.baseline, dictated);
    EXPECT_EQ(capture.edited, dictated + typed);
    EXPECT_EQ(capture.serverSessionId, QStringLiteral("server-1"));
    EXPECT_EQ(capture.captureId, QString::fromStdString(header.captureId));
    EXPECT_EQ(capture.clientSessionId, session.rawValue.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(capture.ownerUserId, QStringLiteral("uid-a"));

    const std::vector<oracle_core::CaptureRow> rows = poster->rows();
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].header, header);
    EXPECT_EQ(rows[0].outcome.lifecycleState, oracle_core::LifecycleState::emitted);
    EXPECT_TRUE(rows[0].outcome.edited);

    // Nothing of the field's text outside the capture itself: not on disk, not in a log line.
    for (const QString& marker : {QStringLiteral("zqxdictated"), QStringLiteral("zqxtyped")}) {
        QDirIterator files(dir.path(), QDir::Files);
        while (files.hasNext()) {
            QFile file(files.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_FALSE(file.readAll().contains(marker.toUtf8())) << file.fileName().toStdString();
        }
        for (const auto& line : *log.lines)
            EXPECT_FALSE(line.message.contains(marker)) << line.message.toStdString();
    }
}

} // namespace
} // namespace vorela
