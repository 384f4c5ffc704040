// The controller against a GTK3 text view under openbox, the rewrite service on loopback: the
// selection brings the chevron, a click on it opens the card with the service's rewrite, and a
// click on its insert button writes the rewrite into the field, verified and read back.
#include "GrammarPolish/Controller/grammar_polish_controller.h"

#include "MainShell/Pages/grammar_polish_remote_gate.h"
#include "OnlineServiceStandIns/transform_service_fake.h"

#include "AccessibilityKit/ax_keystroke_writer.h"
#include "AccessibilityKit/ax_writer.h"
#include "AccessibilityKit/tests/ax_desktop_write_fixture.h"
#include "GrammarPolishKit/grammar_polish_transform_client.h"
#include "Platform/Accessibility/tests/atspi_test_client.h"
#include "Platform/Clipboard/x11_clipboard.h"
#include "Platform/Input/keyboard_input.h"
#include "Platform/Pointer/x11_pointer_monitor.h"

#include "Foundation/testing/window_manager.h"

#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QScreen>
#include <gtest/gtest.h>

namespace vorela::grammarpolish {
namespace {

using namespace std::chrono_literals;
using namespace AccessibilityKit;
namespace Bus = Platform::Accessibility;
using AccessibilityKit::testing::pollUntil;

class StaticRemoteGate final : public GrammarPolishRemoteGating
{
public:
    bool isEnabled() override { return true; }
    bool isAmbientRailEnabled() override { return false; }
    fdn::AsyncStream<bool> flagChanges() override
    {
        auto [stream, continuation] = fdn::makeStream<bool>(fdn::Buffering::unbounded());
        continuation.yield(true);
        m_streams.push_back(continuation);
        return std::move(stream);
    }

private:
    std::vector<fdn::StreamContinuation<bool>> m_streams;
};

class SignedInGate final : public GrammarPolishAuthGating
{
public:
    std::optional<QString> currentUserId() override { return QStringLiteral("desktop-user"); }
    fdn::AsyncStream<std::optional<QString>> userIdStream() override
    {
        auto [stream, continuation] = fdn::makeStream<std::optional<QString>>(fdn::Buffering::unbounded());
        continuation.yield(QStringLiteral("desktop-user"));
        m_streams.push_back(continuation);
        return std::move(stream);
    }

private:
    std::vector<fdn::StreamContinuation<std::optional<QString>>> m_streams;
};

class NullAnalytics final : public GrammarPolishKit::GrammarPolishAnalyticsTracking
{
public:
    void track(const GrammarPolishKit::GrammarPolishAnalyticsEvent& event) override { names << event.name; }
    void setUserProperty(const QString&, bool) override {}
    QStringList names;
};

class NullObservability final : public GrammarPolishObservability
{
public:
    std::optional<QUuid> activeSessionId() const override { return std::nullopt; }
    void setActiveSessionId(std::optional<QUuid>) override {}
    void record(const QString& name, TelemetrySeverity, const TelemetryAttributes&, std::optional<QUuid>) override
    {
        names << name;
    }
    void log(const QString&, TelemetrySeverity, const TelemetryAttributes&, std::optional<QUuid>) override {}
    QStringList names;
};

template<typename T>
fdn::AsyncStream<T> once(T value)
{
    auto [stream, continuation] = fdn::makeStream<T>(fdn::Buffering::unbounded());
    continuation.yield(std::move(value));
    return std::move(stream);
}

QQuickItem* findIn(QQuickItem* item, const QString& name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findIn(child, name))
            return found;
    return nullptr;
}

void clickAt(QPoint point)
{
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(point.x()),
                       QString::number(point.y())});
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
}

class GrammarPolishControllerDesktopTest : public AccessibilityKit::testing::DesktopCompositionTest
{
protected:
    void SetUp() override
    {
        AccessibilityKit::testing::DesktopCompositionTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(windowManager.start()) << "openbox did not start";
    }

    void startTarget(const QString& text, int from, int to)
    {
        const std::optional<Bus::testing::FocusedTarget> started = startFocused(
            target, QStringLiteral(VORELA_GTK_TEXT_TARGET),
            {QStringLiteral("--view"), QStringLiteral("1"), QStringLiteral("--text"), text, QStringLiteral("--caret"),
             QString::number(from), QStringLiteral("--select-to"), QString::number(to)},
            QProcessEnvironment::systemEnvironment());
        ASSERT_TRUE(started);
        pid = qint32(target.processId());
        fieldHandle = started->field;
        keyboard = Platform::Input::makeX11KeyboardInput();
        startInFront(
            pid,
            [&] {
            return composeWith(desktopTextWriterFactory(*bus, access.immediate(), frontmostApplication(),
                                                        std::make_shared<Platform::Clipboard::X11Clipboard>(),
                                                        keyboard),
                               AccessibilityKit::testing::pendingTreeSessions());
            },
            Bus::testing::startTimeout);
    }

    std::unique_ptr<GrammarPolishController> makeController()
    {
        grammar_polish::GrammarPolishTargetServices targetServices;
        targetServices.access = std::make_shared<grammar_polish::LiveGrammarPolishElementAccess>(access.immediate());
        auto front = [this]() -> std::optional<GrammarPolishFrontmostApplicationSnapshot> {
            const std::optional<AXFrontmostApplication> app = frontmost->frontmostApplication();
            if (!app)
                return std::nullopt;
            return GrammarPolishFrontmostApplicationSnapshot{app->pid, app->bundleId};
        };
        targetServices.desktop.frontmostApplication = front;
        targetServices.desktop.runningApplication =
            [this](qint32 asked) -> std::optional<grammar_polish::GrammarPolishRunningApplication> {
            if (asked != pid)
                return std::nullopt;
            return grammar_polish::GrammarPolishRunningApplication{};
        };
        targetServices.desktop.activate = [](qint32) { return true; };
        targetServices.desktop.insertThroughWriter = [this](QString text) {
            return composition->dictationServices().insert(std::move(text), AXWriteFallback::abortAndReport, true);
        };
        targetServices.desktop.ownBundleIdentifier = QStringLiteral("vorela");
        targetServices.desktop.primaryScreenHeight = [] { return 0.0; };

        GrammarPolishKit::GrammarPolishTransformClient::Options options;
        options.baseURL = service.baseUrl();
        options.tokenProvider = []() -> QCoro::Task<QString> { co_return QStringLiteral("token"); };

        GrammarPolishControllerServices s;
        s.overlay = std::make_shared<GrammarPolishOverlayFactory>();
        s.provider = std::make_shared<GrammarPolishKit::GrammarPolishTransformClient>(options);
        s.observability = observability;
        s.analytics = analytics;
        s.targetResolver = std::make_shared<DefaultGrammarPolishTargetResolver>(std::move(targetServices));
        s.accessGranted = [] { return true; };
        s.frontmostApplication = front;
        s.screens = [] {
            QScreen* screen = QGuiApplication::primaryScreen();
            return QList<GrammarPolishScreen>{{screen->geometry(), screen->availableGeometry()}};
        };
        s.pointer = pointer.get();
        s.polishEnabledValues = [] { return once(true); };
        s.polishPausedUntilValues = [] { return once(GrammarPolishKit::GrammarPolishSnooze::notPausedDate()); };
        s.showOnHoverValues = [] { return once(true); };
        s.makeRemoteGate = [] { return std::make_shared<StaticRemoteGate>(); };
        s.makeAuthGate = [] { return std::make_shared<SignedInGate>(); };
        return std::make_unique<GrammarPolishController>(std::move(s));
    }

    QString fieldText()
    {
        Bus::testing::AtspiTestClient atspi(*address, 1s);
        return QCoro::waitFor(atspi.text(fieldHandle)).value_or(QString());
    }

    fdn::testing::WindowManager windowManager;
    Bus::testing::TextTarget target;
    qint32 pid = 0;
    Bus::testing::AccessibleRef fieldHandle;
    std::shared_ptr<Platform::Input::KeyboardInput> keyboard;
    Platform::ServiceFakes::TransformServiceFake service;
    std::unique_ptr<Platform::Pointer::PointerMonitor> pointer = Platform::Pointer::X11PointerMonitor::open();
    std::shared_ptr<NullAnalytics> analytics = std::make_shared<NullAnalytics>();
    std::shared_ptr<NullObservability> observability = std::make_shared<NullObservability>();
};

TEST_F(GrammarPolishControllerDesktopTest, aSelectionsChevronOpensTheCardAndInsertWritesTheRewriteIntoTheField)
{
    const QString wrong = QStringLiteral("Their is a mistak.");
    const QString rest = QStringLiteral(" The rest stays.");
    const QString fixed = QStringLiteral("There is a mistake.");
    service.enqueue(Platform::ServiceFakes::TransformServiceFake::rewrite(fixed));
    ASSERT_NO_FATAL_FAILURE(startTarget(wrong + rest, 0, int(wrong.size())));
    ASSERT_TRUE(pointer) << "XInput 2.2 is needed";
    std::unique_ptr<GrammarPolishController> controller = makeController();
    controller->start();

    ASSERT_TRUE(pollUntil([&] { return controller->chevronPanel().isVisible(); }, 10s)) << "no chevron";
    ASSERT_TRUE(controller->currentTarget());
    EXPECT_EQ(controller->currentTarget()->text, wrong);
    QQuickItem* chevron = findIn(controller->chevronPanel().rootObject(), QStringLiteral("grammar.polish.chevron"));
    ASSERT_TRUE(chevron);
    ASSERT_TRUE(pollUntil([&] { return chevron->width() > 0; }, 5s));
    clickAt(chevron->mapToGlobal(QPointF(chevron->width() / 2, chevron->height() / 2)).toPoint());

    ASSERT_TRUE(pollUntil([&] { return controller->isPopoverOpen() && !controller->viewModel().isLoading(); }, 10s))
        << "the card did not show a rewrite";
    EXPECT_EQ(controller->viewModel().suggestionText(), fixed);
    EXPECT_TRUE(controller->panel().isVisible());
    ASSERT_EQ(service.requestBodies().size(), 1u);

    QQuickItem* insert = findIn(controller->panel().rootObject(), QStringLiteral("grammar.polish.insert"));
    ASSERT_TRUE(insert);
    ASSERT_TRUE(pollUntil([&] { return insert->isVisible() && insert->width() > 0; }, 5s));
    clickAt(insert->mapToGlobal(QPointF(insert->width() / 2, insert->height() / 2)).toPoint());

    ASSERT_TRUE(pollUntil([&] { return controller->lastReplaceOutcome().has_value(); }, 15s)) << "no write";
    EXPECT_EQ(controller->lastReplaceOutcome()->path, grammar_polish::GrammarPolishReplacePath::accessibility);
    EXPECT_EQ(controller->lastReplaceOutcome()->axSetVerdict, grammar_polish::GrammarPolishApplyVerdict::applied);
    EXPECT_EQ(fieldText(), fixed + rest);
    EXPECT_FALSE(controller->panel().isVisible());
    EXPECT_FALSE(controller->isApplyingReplacement());
    EXPECT_TRUE(observability->names.contains(QStringLiteral("polishing.accepted")));
    controller->stop();
}

} // namespace
} // namespace vorela::grammarpolish
