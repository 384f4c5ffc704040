// The engine's element access over the real accessibility bus against the GTK3 text target:
// value, role and a stable element hash; the 0.25 s bound against a stopped target; a dead
// process; and the refusal on the main thread.
#include "oracle_core/element_access.h"
#include "oracle_core/tests/off_main_thread.h"

#include "Platform/Accessibility/atspi_accessibility_bus.h"
#include "Platform/Accessibility/tests/text_target.h"

#include <QCoreApplication>
#include <QElapsedTimer>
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

class ElementAccessDesktopTest : public Bus::testing::DesktopTest
{
protected:
    AxElement start(TextTarget& target, const QString& text)
    {
        started = startFocused(target, {QStringLiteral("--text"), text});
        if (!started) {
            return {};
        }
        return AxElement{{{started->field.service, started->field.path.path()}, qint32(target.processId()), 0}};
    }

    Bus::AtspiAccessibilityBus bus;
    AX::AXLaneRegistry lanes{bus.executor(), fdn::mainExecutor(), fdn::SystemClock::instance()};
    AX::AXElementCore core{bus, lanes, [] { return true; }, ElementAccess::messagingTimeout, 0.25F};
    ElementAccess access{core, {}, [] { return true; }};
    std::optional<Bus::testing::FocusedTarget> started;
};

TEST_F(ElementAccessDesktopTest, ReadsTheFocusedFieldsValueRoleAndAStableHash)
{
    TextTarget target;
    const AxElement field = start(target, QStringLiteral("caf\u00e9 \U0001F600 notes"));
    ASSERT_TRUE(started);
    const qint32 pid = qint32(target.processId());

    struct Reads
    {
        std::optional<AxElement> application;
        std::optional<AxElement> focused;
        std::optional<AxElement> focusedAgain;
        std::optional<std::string> direct;
        std::optional<std::string> scoped;
        ContextRead<std::optional<std::string>> role = std::optional<std::string>();
        bool textInput = false;
    };
    const Reads reads = offMain([&] {
        Reads r;
        r.application = readValue(access.applicationElement(pid));
        if (!r.application) {
            return r;
        }
        r.focused = access.deepFocusedElement(*r.application);
        r.focusedAgain = access.deepFocusedElement(*r.application);
        if (!r.focused) {
            return r;
        }
        r.direct = readValue(access.readWatchedValue(CaptureValueSourceKind::direct, *r.focused, *r.focused));
        r.scoped = readValue(access.readWatchedValue(CaptureValueSourceKind::scoped, *r.focused, *r.focused));
        r.role = access.readRole(*r.focused);
        r.textInput = access.isTextInput(*r.focused);
        return r;
    });
    ASSERT_TRUE(reads.application);
    EXPECT_EQ(reads.application->pid(), pid);
    ASSERT_TRUE(reads.focused);
    EXPECT_EQ(*reads.focused, field);
    ASSERT_TRUE(reads.focusedAgain);
    // Two reads of the same element, different generations: one hash, the host's own.
    EXPECT_NE(reads.focused->ref.generation, reads.focusedAgain->ref.generation);
    EXPECT_EQ(reads.focused->hash(), reads.focusedAgain->hash());
    EXPECT_EQ(reads.focused->hash(), field.hash());
    EXPECT_NE(reads.focused->hash(), reads.application->hash());
    EXPECT_EQ(reads.direct, "caf\u00e9 \U0001F600 notes");
    EXPECT_EQ(reads.scoped, reads.direct);
    ASSERT_TRUE(std::holds_alternative<std::optional<std::string>>(reads.role));
    EXPECT_EQ(std::get<std::optional<std::string>>(reads.role), "AXTextField");
    EXPECT_TRUE(reads.textInput);
}

TEST_F(ElementAccessDesktopTest, ReadsSelectionFrameSummaryAndRelatives)
{
    TextTarget target;
    started = startFocused(target,
                           {QStringLiteral("--text"), QStringLiteral("hello world"), QStringLiteral("--caret"),
                            QStringLiteral("0"), QStringLiteral("--select-to"), QStringLiteral("5")});
    ASSERT_TRUE(started);
    const AxElement field{{{started->field.service, started->field.path.path()}, qint32(target.processId()), 0}};
    const qint32 pid = qint32(target.processId());

    struct Reads
    {
        std::optional<TextSpan> selection;
        std::optional<std::string> selectedText;
        ElementSummary summary;
        std::optional<ElementSize> size;
        std::optional<AxElement> focusedOfApplication;
        std::size_t applicationChildren = 0;
        bool missingIsError = false;
    };
    const Reads reads = offMain([&] {
        Reads r;
        r.selection = access.readSelectedRange(field);
        r.selectedText = access.readSelectedText(field);
        r.summary = access.readElementSummary(field);
        r.size = access.readFrame(field).second;
        if (const std::optional<AxElement> application = readValue(access.applicationElement(pid))) {
            const ContextRead<AxElement> focused = access.readElement(*application, "AXFocusedUIElement");
            if (const AxElement* element = std::get_if<AxElement>(&focused)) {
                r.focusedOfApplication = *element;
            }
            r.applicationChildren = access.readChildren(*application).size();
            r.missingIsError = std::holds_alternative<ContextError>(access.readElement(field, "AXMenuBar"));
        }
        return r;
    });
    EXPECT_EQ(reads.selection, (TextSpan{0, 5}));
    EXPECT_EQ(reads.selectedText, "hello");
    EXPECT_EQ(reads.summary.role, "AXTextField");
    EXPECT_EQ(reads.summary.value, "hello world");
    ASSERT_TRUE(reads.summary.size);
    EXPECT_GT(reads.summary.size->width, 0);
    EXPECT_EQ(reads.size, reads.summary.size);
    EXPECT_EQ(reads.focusedOfApplication, field);
    EXPECT_GT(reads.applicationChildren, 0u);
    EXPECT_TRUE(reads.missingIsError);
}

TEST_F(ElementAccessDesktopTest, AStoppedTargetCostsEachReadAtMostTheMessagingTimeOut)
{
    TextTarget target;
    const AxElement field = start(target, QStringLiteral("frozen"));
    ASSERT_TRUE(started);
    ASSERT_EQ(::kill(pid_t(target.processId()), SIGSTOP), 0);

    struct Timed
    {
        OptionalRead<std::string> value;
        qint64 valueMs = 0;
        bool textInput = true;
        qint64 textInputMs = 0;
    };
    const Timed timed = offMain([&] {
        Timed t;
        QElapsedTimer timer;
        timer.start();
        t.value = access.readOptionalString(field, "AXValue");
        t.valueMs = timer.restart();
        t.textInput = access.isTextInput(field);
        t.textInputMs = timer.elapsed();
        return t;
    });
    ::kill(pid_t(target.processId()), SIGCONT);

    ASSERT_TRUE(readError(timed.value));
    EXPECT_EQ(*readError(timed.value), AxError::cannotComplete);
    EXPECT_EQ(mapAxError(*readError(timed.value), "AXValue").kind(), ContextError::Kind::PlatformError);
    // The bound plus scheduling slack on a loaded machine; far below any bus default (25 s).
    EXPECT_GE(timed.valueMs, 200);
    EXPECT_LT(timed.valueMs, 600);
    EXPECT_FALSE(timed.textInput);
    EXPECT_LT(timed.textInputMs, 2 * 600);
}

TEST_F(ElementAccessDesktopTest, ADeadProcessIsNotRunningAndItsElementReadsNothing)
{
    TextTarget target;
    const AxElement field = start(target, QStringLiteral("gone soon"));
    ASSERT_TRUE(started);
    const qint32 pid = qint32(target.processId());
    const std::optional<RunningProcess> process = RunningProcess::observe(pid);
    ASSERT_TRUE(process);
    EXPECT_TRUE(process->isStillRunning());

    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    // Killed, it is a zombie (or reaped) at once: neither counts as running.
    QElapsedTimer timer;
    timer.start();
    while (process->isStillRunning() && timer.elapsed() < 5000) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(process->isStillRunning());

    const auto [application, value] = offMain(
        [&] { return std::pair(access.applicationElement(pid), access.readOptionalString(field, "AXValue")); });
    EXPECT_FALSE(readValue(application));
    ASSERT_TRUE(readError(value));
    EXPECT_TRUE(*readError(value) == AxError::invalidUIElement || *readError(value) == AxError::cannotComplete)
        << *readError(value);
}

TEST_F(ElementAccessDesktopTest, RefusesToBlockTheMainThread)
{
    TextTarget target;
    const AxElement field = start(target, QStringLiteral("main"));
    ASSERT_TRUE(started);
    QElapsedTimer timer;
    timer.start();
    const OptionalRead<std::string> value = access.readOptionalString(field, "AXValue");
    EXPECT_LT(timer.elapsed(), 50);
    ASSERT_TRUE(readError(value));
    EXPECT_EQ(*readError(value), AxError::cannotComplete);
}

} // namespace
} // namespace oracle_core
