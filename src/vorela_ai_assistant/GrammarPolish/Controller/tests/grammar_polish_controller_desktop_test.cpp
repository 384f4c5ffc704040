// The controller against real applications under openbox, the rewrite service on loopback: a
// selection in a GTK3 text view brings the chevron, a click on it opens the card with the
// service's rewrite, and a click on its insert button writes the rewrite into the field, verified
// and read back. The pointer resting on a paragraph of a GTK3 or Qt text view, of gedit's document
// (in a notebook's page) or of a Chromium textarea shows the rail beside it, and a scroll there
// hides it; from the rail the card opens and its rewrite is written into that paragraph (in a web
// page's editable block too, its link and image kept, and undone); Escape, a click outside, the
// user's switch and a scroll outside close the card, a scroll over the card keeps it.
#include "AppUI/testing/panel_forms.h"
#include "GrammarPolish/Controller/grammar_polish_controller.h"
#include "GrammarPolish/Controller/testing/open_gates.h"
#include "GrammarPolish/Target/tests/web_editor_page.h"

#include "MainShellPages/grammar_polish_remote_gate.h"
#include "OnlineServiceStandIns/transform_service_fake.h"

#include "AccessibilityKit/ax_keystroke_writer.h"
#include "AccessibilityKit/ax_writer.h"
#include "AccessibilityKit/tests/ax_desktop_write_fixture.h"
#include "GrammarPolishKit/grammar_polish_transform_client.h"
#include "Platform/Accessibility/tests/atspi_raw_calls.h"
#include "Platform/Accessibility/tests/atspi_test_client.h"
#include "Platform/Accessibility/tests/chromium_launcher.h"
#include "Platform/Accessibility/tests/gedit_editor.h"
#include "Platform/Clipboard/x11_clipboard.h"
#include "Platform/Input/keyboard_input.h"
#include "Platform/Pointer/testing/pointer_driver.h"
#include "Platform/Pointer/x11_pointer_monitor.h"
#include "ShortcutsKit/contextual_key_monitor.h"

#include "Foundation/testing/window_manager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QScreen>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <qcoro/qcorodbuspendingcall.h>

#include <unistd.h>

namespace vorela::grammarpolish {
namespace {

using namespace std::chrono_literals;
using namespace AccessibilityKit;
namespace Bus = Platform::Accessibility;
using AccessibilityKit::testing::pollUntil;
using GrammarPolishKit::GrammarPolishDismissReason;
using testing::once;
using testing::SignedInGate;
using testing::StaticRemoteGate;

class RecordingAnalytics final : public GrammarPolishKit::GrammarPolishAnalyticsTracking
{
public:
    void track(const GrammarPolishKit::GrammarPolishAnalyticsEvent& event) override { events << event; }
    void setUserProperty(const QString&, bool) override {}
    // The reasons of the dismissals tracked, in order.
    QStringList dismissReasons() const
    {
        QStringList reasons;
        for (const GrammarPolishKit::GrammarPolishAnalyticsEvent& event : events)
            if (event.properties.contains(QStringLiteral("dismiss_reason")))
                reasons << event.properties.value(QStringLiteral("dismiss_reason"));
        return reasons;
    }
    QList<GrammarPolishKit::GrammarPolishAnalyticsEvent> events;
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

void xdotool(const QStringList& arguments)
{
    QProcess::execute(QStringLiteral("xdotool"), arguments);
}

// As the device moves it: a warp of the pointer is no motion the desktop's pointer monitor sees.
void moveTo(QPoint point)
{
    ASSERT_TRUE(Platform::Pointer::testing::moveDevicePointer(point));
}

void clickAt(QPoint point)
{
    moveTo(point);
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
}

// One wheel step down where the pointer is.
void scrollHere()
{
    xdotool({QStringLiteral("click"), QStringLiteral("5")});
}

QPoint centreOf(QQuickItem* item)
{
    return item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// Real time passes while the main thread's events are handled.
void settle(std::chrono::milliseconds time)
{
    pollUntil([] { return false; }, time);
}

enum class Toolkit { gtk3, qt, chromium, gedit, geditSecondTab };

const char* const chromiumPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Compose</title></head><body>
<textarea aria-label="Body" rows="6" cols="60">%1</textarea>
</body></html>
)";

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
        ASSERT_TRUE(pointer) << "XInput 2.2 is needed";
    }

    void TearDown() override
    {
        composition.reset();
        browser.stop();
        if (gedit.state() != QProcess::NotRunning) {
            gedit.kill();
            gedit.waitForFinished(5000);
        }
        windowManager.stop();
    }

    // The text view of `toolkit` with `text`, `from`…`to` selected, focused and in front.
    void startTarget(Toolkit toolkit, const QString& text, int from, int to)
    {
        if (toolkit == Toolkit::chromium) {
            startChromium(text);
            return;
        }
        if (toolkit == Toolkit::gedit || toolkit == Toolkit::geditSecondTab) {
            startGedit(text, toolkit == Toolkit::geditSecondTab);
            return;
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        QString program = QStringLiteral(VORELA_GTK_TEXT_TARGET);
        QStringList arguments = {
            QStringLiteral("--view"),  QStringLiteral("1"),   QStringLiteral("--text"),      text,
            QStringLiteral("--caret"), QString::number(from), QStringLiteral("--select-to"), QString::number(to)};
        if (toolkit == Toolkit::qt) {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            program = QStringLiteral(VORELA_QT_TEXT_VIEW_TARGET);
            // A QTextEdit: QPlainTextEdit's layout answers no offset at any point.
            arguments = {QStringLiteral("--text"),        text,
                         QStringLiteral("--select-from"), QString::number(from),
                         QStringLiteral("--select-to"),   QString::number(to),
                         QStringLiteral("--view"),        QStringLiteral("rich")};
            ASSERT_TRUE(requestTrust());
        }
        const std::optional<Bus::testing::FocusedTarget> started = startFocused(target, program, arguments,
                                                                                environment);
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

    // The desktop's text editor on a file holding `text`, its window in front; with `secondTab`,
    // after another document's tab, whose page lies hidden under the same point.
    void startGedit(const QString& text, bool secondTab)
    {
        const std::optional<QString> hidden = secondTab
            ? std::optional(QStringLiteral("A hidden document.\nIts second line."))
            : std::nullopt;
        const QString window = Bus::testing::startGeditEditor(gedit, folder, text, hidden);
        ASSERT_FALSE(window.isEmpty()) << "gedit showed no window: run scripts/bootstrap";
        ASSERT_TRUE(Bus::testing::focusWindow(window));
        pid = qint32(gedit.processId());
        const std::optional<Bus::testing::AccessibleRef> view = focusedElementOf(pid);
        ASSERT_TRUE(view);
        fieldHandle = *view;
        bundleIdentifier = QStringLiteral("org.gnome.gedit");
        frontmost->setFrontmostApplication(AXFrontmostApplication{pid, bundleIdentifier});
    }

    bool requestTrust()
    {
        auto enable = [this] { return bus->requestTrust(1s); };
        auto enabling = fdn::spawn(bus->executor(), std::move(enable));
        return QCoro::waitFor(enabling.value());
    }

    // Debian's browser with one textarea named "Body" holding `text`, in front.
    void startChromium(const QString& text)
    {
        startChromiumPage(QString::fromUtf8(chromiumPage).arg(text.toHtmlEscaped()).toUtf8(), QStringLiteral("Body"));
    }

    // Debian's browser showing `html`, its element named `name` the field, in front.
    void startChromiumPage(const QByteArray& html, const QString& name)
    {
        if (!Bus::testing::ChromiumLauncher::isInstalled()) {
            if (qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
                FAIL() << "chromium is not installed: run scripts/bootstrap";
            GTEST_SKIP() << "chromium is not installed";
        }
        ASSERT_TRUE(requestTrust());
        const std::optional<QString> page = browser.writePage(html, QStringLiteral("compose.html"));
        ASSERT_TRUE(page);
        ASSERT_TRUE(browser.start(*page, Bus::testing::ChromiumLauncher::Messages::forwarded));
        pid = qint32(browser.processId());
        Bus::testing::AtspiTestClient atspi(*address, 2s);
        const auto application = QCoro::waitFor(atspi.waitForApplication(pid, Bus::testing::startTimeout));
        ASSERT_TRUE(application) << atspi.lastError().toStdString();
        std::optional<Bus::testing::AccessibleRef> textarea;
        ASSERT_TRUE(pollUntil([&] { return (textarea = findNamed(atspi, *application, name)).has_value(); }, 20s));
        fieldHandle = *textarea;
        bundleIdentifier = QStringLiteral("chromium");
        frontmost->setFrontmostApplication(AXFrontmostApplication{pid, bundleIdentifier});
    }

    // One raw AT-SPI call on a connection of the test's own.
    std::optional<QVariant> call(const Bus::testing::AccessibleRef& object, const QString& interface,
                                 const QString& method, const QVariantList& arguments = {})
    {
        return Bus::testing::rawAtspiCall(*address, object, interface, method, arguments);
    }

    std::optional<Bus::testing::AccessibleRef> findNamed(Bus::testing::AtspiTestClient& atspi,
                                                         const Bus::testing::AccessibleRef& root, const QString& name)
    {
        return Bus::testing::findNamedElement(*address, atspi, root, name);
    }

    AXElementRef field() const { return AXElementRef{{fieldHandle.service, fieldHandle.path.path()}, pid, 1}; }

    // The centre of the character at `offset` on screen, once the view lays it out.
    std::optional<QPoint> characterCentre(qsizetype offset)
    {
        grammar_polish::LiveGrammarPolishElementAccess reads(access.immediate());
        std::optional<QRectF> character;
        pollUntil(
            [&] {
            character = reads.parameterizedBounds(AXAttribute::boundsForRange, AXParameterValue(AXRange{offset, 1}),
                                                  field());
            return character && !character->isEmpty();
            },
            20s);
        if (!character || character->isEmpty())
            return std::nullopt;
        return character->center().toPoint();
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
            return grammar_polish::GrammarPolishRunningApplication{bundleIdentifier};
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
        s.overlay = std::make_shared<GrammarPolishOverlayFactory>(AppUI::testing::enginePanelForms());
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
        s.makeEscapeMonitor = [](std::function<void()> onEscape) {
            return std::make_unique<ShortcutsKit::ContextualKeyMonitor>(ShortcutsKit::ContextualKey::escape, false,
                                                                        std::move(onEscape));
        };
        s.polishEnabledValues = [this] {
            auto [stream, continuation] = fdn::makeStream<bool>(fdn::Buffering::unbounded());
            continuation.yield(true);
            polishSwitch = continuation;
            return std::move(stream);
        };
        s.polishPausedUntilValues = [] { return once(GrammarPolishKit::GrammarPolishSnooze::notPausedDate()); };
        s.showOnHoverValues = [] { return once(true); };
        s.makeRemoteGate = [rail = ambientRail] { return std::make_shared<StaticRemoteGate>(rail); };
        s.makeAuthGate = [] { return std::make_shared<SignedInGate>(QStringLiteral("desktop-user")); };
        return std::make_unique<GrammarPolishController>(std::move(s));
    }

    QString fieldText()
    {
        Bus::testing::AtspiTestClient atspi(*address, 1s);
        return QCoro::waitFor(atspi.text(fieldHandle)).value_or(QString());
    }

    static bool railShownFor(GrammarPolishController& controller, const QString& paragraph)
    {
        return controller.chevronPanel().isVisible() && controller.currentTarget()
            && controller.currentTargetSource() == GrammarPolishController::TargetSource::ambientParagraph
            && controller.currentTarget()->text == paragraph;
    }

    // Rests the pointer on the character at `offset` until the rail shows beside `paragraph`.
    void hoverUntilRail(GrammarPolishController& controller, qsizetype offset, const QString& paragraph)
    {
        const std::optional<QPoint> point = characterCentre(offset);
        ASSERT_TRUE(point) << "the view lays out no character " << offset;
        hoverUntilRailAt(controller, *point, paragraph);
    }

    void hoverUntilRailAt(GrammarPolishController& controller, const std::optional<QPoint>& point,
                          const QString& paragraph)
    {
        ASSERT_TRUE(pollUntil([&] { return controller.hasPointerMoveMonitor(); }, 10s)) << "hover is not followed";
        restingPoint = *point;
        // A move the monitor sees, then the rest.
        moveTo(*point + QPoint(12, 0));
        moveTo(*point);
        ASSERT_TRUE(pollUntil([&] { return railShownFor(controller, paragraph); }, 15s))
            << "no rail for the paragraph under the pointer at " << point->x() << "," << point->y() << "; "
            << controller.ambientTraceAttempt() << " hover requests, pointer seen "
            << controller.latestAmbientScreenPoint().has_value() << ", rail shown "
            << controller.chevronPanel().isVisible() << ", target "
            << (controller.currentTarget() ? controller.currentTarget()->text.toStdString() : std::string("none"));
    }

    // From the rail beside the paragraph under the pointer to the card with the service's rewrite.
    void openCardFromRail(GrammarPolishController& controller)
    {
        QQuickItem* chevron = findIn(controller.chevronPanel().rootObject(), QStringLiteral("grammar.polish.chevron"));
        ASSERT_TRUE(chevron);
        ASSERT_TRUE(pollUntil([&] { return chevron->width() > 0; }, 5s));
        // The rail grows as the pointer nears it; on it, a click opens the card.
        moveTo(centreOf(chevron) + QPoint(30, 0));
        moveTo(centreOf(chevron));
        ASSERT_TRUE(pollUntil([&] { return controller.viewModel().chevronMorphProgress() >= 0.98; }, 5s))
            << "the rail did not grow under the pointer";
        if (!controller.isPopoverOpen())
            clickAt(centreOf(chevron));
        ASSERT_TRUE(pollUntil([&] { return controller.isPopoverOpen() && !controller.viewModel().isLoading(); }, 10s))
            << "the card did not show a rewrite";
        ASSERT_TRUE(controller.panel().isVisible());
    }

    // Clicks the card's insert button and waits for the write's verdict.
    void insertFromCard(GrammarPolishController& controller)
    {
        QQuickItem* insert = findIn(controller.panel().rootObject(), QStringLiteral("grammar.polish.insert"));
        ASSERT_TRUE(insert);
        ASSERT_TRUE(pollUntil([&] { return insert->isVisible() && insert->width() > 0; }, 5s));
        clickAt(centreOf(insert));
        ASSERT_TRUE(pollUntil([&] { return controller.lastReplaceOutcome().has_value(); }, 15s)) << "no write";
    }

    fdn::testing::WindowManager windowManager;
    QTemporaryDir folder;
    QProcess gedit;
    Bus::testing::TextTarget target;
    QPoint restingPoint;
    Bus::testing::ChromiumLauncher browser;
    qint32 pid = 0;
    std::optional<QString> bundleIdentifier;
    Bus::testing::AccessibleRef fieldHandle;
    std::shared_ptr<Platform::Input::KeyboardInput> keyboard;
    Platform::ServiceFakes::TransformServiceFake service;
    std::unique_ptr<Platform::Pointer::PointerMonitor> pointer = Platform::Pointer::X11PointerMonitor::open();
    std::shared_ptr<RecordingAnalytics> analytics = std::make_shared<RecordingAnalytics>();
    std::shared_ptr<NullObservability> observability = std::make_shared<NullObservability>();
    bool ambientRail = false;
    // What the user's switch on the main window's polish page writes.
    std::optional<fdn::StreamContinuation<bool>> polishSwitch;
};

TEST_F(GrammarPolishControllerDesktopTest, aSelectionsChevronOpensTheCardAndInsertWritesTheRewriteIntoTheField)
{
    const QString wrong = QStringLiteral("Their is a mistak.");
    const QString rest = QStringLiteral(" The rest stays.");
    const QString fixed = QStringLiteral("There is a mistake.");
    service.enqueue(Platform::ServiceFakes::TransformServiceFake::rewrite(fixed));
    ASSERT_NO_FATAL_FAILURE(startTarget(Toolkit::gtk3, wrong + rest, 0, int(wrong.size())));
    std::unique_ptr<GrammarPolishController> controller = makeController();
    controller->start();

    ASSERT_TRUE(pollUntil([&] { return controller->chevronPanel().isVisible(); }, 10s)) << "no chevron";
    ASSERT_TRUE(controller->currentTarget());
    EXPECT_EQ(controller->currentTarget()->text, wrong);
    QQuickItem* chevron = findIn(controller->chevronPanel().rootObject(), QStringLiteral("grammar.polish.chevron"));
    ASSERT_TRUE(chevron);
    ASSERT_TRUE(pollUntil([&] { return chevron->width() > 0; }, 5s));
    clickAt(centreOf(chevron));

    ASSERT_TRUE(pollUntil([&] { return controller->isPopoverOpen() && !controller->viewModel().isLoading(); }, 10s))
        << "the card did not show a rewrite";
    EXPECT_EQ(controller->viewModel().suggestionText(), fixed);
    EXPECT_TRUE(controller->panel().isVisible());
    ASSERT_EQ(service.requestBodies().size(), 1u);

    ASSERT_NO_FATAL_FAILURE(insertFromCard(*controller));
    // A replaced passage goes in through the application's paste, one edit to undo.
    EXPECT_EQ(controller->lastReplaceOutcome()->path, grammar_polish::GrammarPolishReplacePath::paste);
    EXPECT_EQ(controller->lastReplaceOutcome()->axSetVerdict, std::nullopt);
    EXPECT_EQ(fieldText(), fixed + rest);
    EXPECT_FALSE(controller->panel().isVisible());
    EXPECT_FALSE(controller->isApplyingReplacement());
    EXPECT_TRUE(observability->names.contains(QStringLiteral("polishing.accepted")));
    controller->stop();
}

// Chromium answers its page as its focused element, and this process's own panels are on the bus
// beside it: the search for the focused field looks inside the page and never waits on us.
TEST_F(GrammarPolishControllerDesktopTest, aSelectionInAChromiumTextareaShowsTheChevron)
{
    const QString wrong = QStringLiteral("Their is a mistak here.");
    ASSERT_NO_FATAL_FAILURE(startTarget(Toolkit::chromium, wrong + QStringLiteral("\nSecond line."), 0, 0));
    std::unique_ptr<GrammarPolishController> controller = makeController();
    controller->start();
    ASSERT_TRUE(call(fieldHandle, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GrabFocus")));
    // Chromium selects some time after it is asked; the safety poll finds the selection.
    ASSERT_TRUE(pollUntil(
        [&] {
        call(fieldHandle, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("SetSelection"),
             {0, 0, int(wrong.size())});
        call(fieldHandle, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("AddSelection"),
             {0, int(wrong.size())});
        return controller->chevronPanel().isVisible();
        },
        20s))
        << "no chevron";
    ASSERT_TRUE(controller->currentTarget());
    EXPECT_EQ(controller->currentTarget()->text, wrong);
    controller->stop();
}

struct HoverCase
{
    const char* name;
    Toolkit toolkit;
    const char* text;
    // A character of `paragraph`.
    int offset;
    const char* paragraph;
};

const HoverCase hoverCases[] = {
    {"gtk3", Toolkit::gtk3, "The first paragraph is here.\nThe second one is below it.", 35,
     "The second one is below it."},
    {"qt", Toolkit::qt, "The first paragraph is here.\nThe second one is below it.", 35, "The second one is below it."},
    {"chromium", Toolkit::chromium, "Their is a mistak here.\nSecond line.", 27, "Second line."},
    {"gedit", Toolkit::gedit, "The first paragraph is here.\nThe second one is below it.", 35,
     "The second one is below it."},
    {"geditSecondTab", Toolkit::geditSecondTab, "The first paragraph is here.\nThe second one is below it.", 35,
     "The second one is below it."},
};

class GrammarPolishControllerHoverTest : public GrammarPolishControllerDesktopTest,
                                         public ::testing::WithParamInterface<HoverCase>
{
};

TEST_P(GrammarPolishControllerHoverTest, theRestingPointerShowsTheRailBesideItsParagraphAndAScrollThereHidesIt)
{
    const HoverCase& hover = GetParam();
    const QString text = QString::fromUtf8(hover.text);
    ambientRail = true;
    ASSERT_NO_FATAL_FAILURE(startTarget(hover.toolkit, text, 0, 0));
    std::unique_ptr<GrammarPolishController> controller = makeController();
    controller->start();
    ASSERT_NO_FATAL_FAILURE(hoverUntilRail(*controller, hover.offset, QString::fromUtf8(hover.paragraph)));
    const QRect rail = controller->chevronPanel().geometry();
    EXPECT_TRUE(rail.top() <= restingPoint.y() && restingPoint.y() <= rail.bottom())
        << "the rail " << rail.top() << "…" << rail.bottom() << " is not beside the line at " << restingPoint.y();
    EXPECT_FALSE(controller->isPopoverOpen());

    scrollHere();
    EXPECT_TRUE(pollUntil([&] { return !controller->chevronPanel().isVisible() && !controller->currentTarget(); }, 5s))
        << "the rail stayed after a scroll over its paragraph";
    EXPECT_EQ(fieldText(), text);
    controller->stop();
}

INSTANTIATE_TEST_SUITE_P(Toolkits, GrammarPolishControllerHoverTest, ::testing::ValuesIn(hoverCases),
                         [](const ::testing::TestParamInfo<HoverCase>& param) {
    return std::string(param.param.name);
});

const QString firstParagraph = QStringLiteral("The first paragraph is here.");
const QString secondParagraph = QStringLiteral("Their is a mistak below it.");
const QString hoveredText = firstParagraph + QStringLiteral("\n") + secondParagraph;

class GrammarPolishControllerHoverWriteTest : public GrammarPolishControllerDesktopTest,
                                              public ::testing::WithParamInterface<Toolkit>
{
};

TEST_P(GrammarPolishControllerHoverWriteTest, fromTheRailTheCardOpensAndInsertWritesTheRewriteIntoThatParagraph)
{
    const QString fixed = QStringLiteral("There is a mistake below it.");
    service.enqueue(Platform::ServiceFakes::TransformServiceFake::rewrite(fixed));
    ambientRail = true;
    ASSERT_NO_FATAL_FAILURE(startTarget(GetParam(), hoveredText, 0, 0));
    std::unique_ptr<GrammarPolishController> controller = makeController();
    controller->start();
    ASSERT_NO_FATAL_FAILURE(hoverUntilRail(*controller, firstParagraph.size() + 8, secondParagraph));
    ASSERT_NO_FATAL_FAILURE(openCardFromRail(*controller));
    EXPECT_EQ(controller->viewModel().suggestionText(), fixed);
    ASSERT_EQ(service.requestBodies().size(), 1u) << "the prefetch and the card share one request";

    ASSERT_NO_FATAL_FAILURE(insertFromCard(*controller));
    // A replaced passage goes in through the application's paste, one edit to undo.
    EXPECT_EQ(controller->lastReplaceOutcome()->path, grammar_polish::GrammarPolishReplacePath::paste);
    EXPECT_EQ(controller->lastReplaceOutcome()->axSetVerdict, std::nullopt);
    EXPECT_EQ(fieldText(), firstParagraph + QStringLiteral("\n") + fixed);
    EXPECT_FALSE(controller->panel().isVisible());
    EXPECT_TRUE(observability->names.contains(QStringLiteral("polishing.accepted")));
    controller->stop();
}

INSTANTIATE_TEST_SUITE_P(Toolkits, GrammarPolishControllerHoverWriteTest, ::testing::Values(Toolkit::gtk3, Toolkit::qt),
                         [](const ::testing::TestParamInfo<Toolkit>& param) {
    return std::string(param.param == Toolkit::gtk3 ? "gtk3" : "qt");
});

TEST_F(GrammarPolishControllerDesktopTest, theRailBesideAWebEditorsParagraphWritesTheRewriteIntoItAloneAndUndoes)
{
    const QString& paragraph = grammar_polish::testing::webEditorParagraph;
    const QString& fixed = grammar_polish::testing::webEditorFixedParagraph;
    service.enqueue(Platform::ServiceFakes::TransformServiceFake::rewrite(fixed));
    ambientRail = true;
    ASSERT_NO_FATAL_FAILURE(startChromiumPage(grammar_polish::testing::webEditorPage, QStringLiteral("Draft")));
    keyboard = Platform::Input::makeX11KeyboardInput();
    composition = composeWith(desktopTextWriterFactory(*bus, access.immediate(), frontmostApplication(),
                                                       std::make_shared<Platform::Clipboard::X11Clipboard>(), keyboard),
                              AccessibilityKit::testing::pendingTreeSessions());
    composition->start();
    grammar_polish::GrammarPolishTargetServices reads;
    reads.access = std::make_shared<grammar_polish::LiveGrammarPolishElementAccess>(access.immediate());
    const QString& original = grammar_polish::testing::webEditorValue;
    auto value = [&] { return reads.access->stringValue(AXAttribute::value, field()).value_or(QString()); };
    ASSERT_TRUE(pollUntil([&] { return value() == original; }, 20s)) << value().toStdString();
    auto roles = [&] {
        QStringList all;
        for (const AXElementRef& block : reads.access->children(field()))
            for (const AXElementRef& child : reads.access->children(block))
                all.append(reads.access->stringValue(AXAttribute::role, child).value_or(QString()));
        return all;
    };
    const QStringList markup = roles();
    ASSERT_TRUE(markup.contains(QStringLiteral("AXLink")) && markup.contains(QStringLiteral("AXImage")));

    std::unique_ptr<GrammarPolishController> controller = makeController();
    controller->start();
    // The pointer on "mispelled".
    const std::optional<QRectF> word = grammar_polish::testing::misspelledWordBounds(reads, field());
    ASSERT_TRUE(word);
    ASSERT_NO_FATAL_FAILURE(hoverUntilRailAt(*controller, word->center().toPoint(), paragraph));
    const QRect rail = controller->chevronPanel().geometry();
    EXPECT_TRUE(rail.top() <= restingPoint.y() && restingPoint.y() <= rail.bottom())
        << "the rail " << rail.top() << "…" << rail.bottom() << " is not beside the line at " << restingPoint.y();
    ASSERT_NO_FATAL_FAILURE(openCardFromRail(*controller));
    EXPECT_EQ(controller->viewModel().suggestionText(), fixed);

    ASSERT_NO_FATAL_FAILURE(insertFromCard(*controller));
    EXPECT_NE(controller->lastReplaceOutcome()->path, grammar_polish::GrammarPolishReplacePath::failed);
    QString expected = original;
    expected.replace(paragraph, fixed);
    EXPECT_TRUE(pollUntil([&] { return value() == expected; }, 10s)) << value().toStdString();
    EXPECT_EQ(roles(), markup);
    controller->stop();

    // One undo in the page brings the paragraph back.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+z")}), 0);
    EXPECT_TRUE(pollUntil([&] { return value() == original; }, 10s)) << value().toStdString();
    EXPECT_EQ(roles(), markup);
}

enum class CloseBy { escape, outsideClick, polishSwitchOff, scrollOutside, scrollOverCard };

struct CloseCase
{
    const char* name;
    CloseBy by;
    bool closes;
    // The dismissal tracked, when one is.
    std::optional<GrammarPolishDismissReason> reason;
};

const CloseCase closeCases[] = {
    {"escape", CloseBy::escape, true, GrammarPolishDismissReason::escKey},
    {"outsideClick", CloseBy::outsideClick, true, GrammarPolishDismissReason::outsideClick},
    {"polishSwitchOff", CloseBy::polishSwitchOff, true, std::nullopt},
    {"scrollOutside", CloseBy::scrollOutside, true, GrammarPolishDismissReason::scrolled},
    {"scrollOverCard", CloseBy::scrollOverCard, false, std::nullopt},
};

class GrammarPolishControllerCloseTest : public GrammarPolishControllerDesktopTest,
                                         public ::testing::WithParamInterface<CloseCase>
{
};

TEST_P(GrammarPolishControllerCloseTest, theCardOfTheHoveredParagraphClosesOrStaysAndTheFieldKeepsItsText)
{
    const CloseCase& close = GetParam();
    service.enqueue(
        Platform::ServiceFakes::TransformServiceFake::rewrite(QStringLiteral("There is a mistake below it.")));
    ambientRail = true;
    ASSERT_NO_FATAL_FAILURE(startTarget(Toolkit::gtk3, hoveredText, 0, 0));
    std::unique_ptr<GrammarPolishController> controller = makeController();
    controller->start();
    ASSERT_NO_FATAL_FAILURE(hoverUntilRail(*controller, firstParagraph.size() + 8, secondParagraph));
    ASSERT_NO_FATAL_FAILURE(openCardFromRail(*controller));
    const QRect card = controller->panel().geometry();
    // On the hovered line, past its end: the target's window, away from the card.
    const QPoint elsewhere = restingPoint + QPoint(200, 0);
    ASSERT_FALSE(card.adjusted(-2, -2, 2, 2).contains(elsewhere)) << "the card covers the hovered line";

    switch (close.by) {
    case CloseBy::escape:
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        break;
    case CloseBy::outsideClick:
        clickAt(elsewhere);
        break;
    case CloseBy::polishSwitchOff:
        ASSERT_TRUE(polishSwitch);
        polishSwitch->yield(false);
        break;
    case CloseBy::scrollOutside:
        moveTo(elsewhere);
        scrollHere();
        break;
    case CloseBy::scrollOverCard:
        moveTo(card.center());
        scrollHere();
        break;
    }
    if (close.closes) {
        EXPECT_TRUE(pollUntil([&] { return !controller->panel().isVisible() && !controller->isPopoverOpen(); }, 5s))
            << "the card stayed";
    } else {
        settle(700ms);
        EXPECT_TRUE(controller->panel().isVisible() && controller->isPopoverOpen()) << "the card closed";
    }
    const QStringList reasons = analytics->dismissReasons();
    if (close.reason) {
        EXPECT_EQ(reasons, QStringList{fdn::rawValue(*close.reason)});
    } else if (!close.closes) {
        EXPECT_TRUE(reasons.isEmpty()) << reasons.join(u',').toStdString();
    }
    EXPECT_EQ(fieldText(), hoveredText);
    controller->stop();
}

INSTANTIATE_TEST_SUITE_P(Ways, GrammarPolishControllerCloseTest, ::testing::ValuesIn(closeCases),
                         [](const ::testing::TestParamInfo<CloseCase>& param) {
    return std::string(param.param.name);
});

} // namespace
} // namespace vorela::grammarpolish
