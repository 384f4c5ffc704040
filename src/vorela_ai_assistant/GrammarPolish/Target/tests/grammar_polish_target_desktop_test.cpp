// Target resolution and write-back against real applications over the desktop's accessibility
// bus: a selection in a GTK3 text view and in a Qt text view resolved as a target with a precise
// anchor and rewritten in one edit (the application's paste; an insertion through the
// accessibility write), verified and read back with the caret after the new text, and undone by
// one Control+Z where the application has undo; a write over a selection that moved is refused and changes nothing; a
// selection in a Chromium textarea pasted through the guarded writer, the user's clipboard given
// back byte for byte; the pointer on a paragraph of a web page's editable block resolved through its
// static-text leaves, rewritten alone with its link and image kept, and undone; a selection in such
// a block read in its value's offsets, written through its leaves (across the link too), and undone.
#include "GrammarPolish/Target/grammar_polish_field_reads.h"
#include "GrammarPolish/Target/grammar_polish_hover.h"
#include "GrammarPolish/Target/grammar_polish_leaf_target.h"
#include "GrammarPolish/Target/grammar_polish_selection_target.h"
#include "GrammarPolish/Target/grammar_polish_text_markers.h"
#include "GrammarPolish/Target/grammar_polish_write_back.h"

#include "AccessibilityKit/ax_keystroke_writer.h"
#include "AccessibilityKit/ax_pasteboard.h"
#include "AccessibilityKit/ax_writer.h"
#include "AccessibilityKit/tests/ax_desktop_write_fixture.h"
#include "Platform/Accessibility/tests/atspi_raw_calls.h"
#include "Platform/Accessibility/tests/atspi_test_client.h"
#include "Platform/Accessibility/tests/chromium_launcher.h"
#include "Platform/Accessibility/tests/firefox_launcher.h"
#include "Platform/Accessibility/tests/kde_editor.h"
#include "Platform/Clipboard/x11_clipboard.h"
#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/window_manager.h"
#include "Platform/Input/keyboard_input.h"
#include "live_target_services.h"
#include "web_editor_page.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QScopeGuard>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <qcoro/qcorodbuspendingcall.h>

#include <deque>

#include <unistd.h>

namespace vorela::grammar_polish {
namespace {

using namespace std::chrono_literals;
using namespace AccessibilityKit;
namespace Bus = Platform::Accessibility;
using Bus::testing::TextTarget;

class GrammarPolishTargetDesktopTest : public AccessibilityKit::testing::DesktopCompositionTest
{
protected:
    // Starts `program` with `arguments`, focuses its field and puts it in front for the kit.
    void startTarget(const QString& program, const QStringList& arguments, bool isQt)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (isQt) {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            auto enable = [this] { return bus->requestTrust(1s); };
            auto enabling = fdn::spawn(bus->executor(), std::move(enable));
            ASSERT_TRUE(QCoro::waitFor(enabling.value()));
        }
        const std::optional<Bus::testing::FocusedTarget> started = startFocused(target, program, arguments,
                                                                                environment);
        ASSERT_TRUE(started);
        pid = qint32(target.processId());
        fieldHandle = started->field;
        const std::shared_ptr<Platform::Input::KeyboardInput> keyboard = Platform::Input::makeX11KeyboardInput();
        startInFront(
            pid,
            [&] {
            return composeWith(desktopTextWriterFactory(*bus, access.immediate(), frontmostApplication(),
                                                        std::make_shared<Platform::Clipboard::X11Clipboard>(),
                                                        keyboard),
                               AccessibilityKit::testing::pendingTreeSessions());
            },
            Bus::testing::startTimeout);
        useLiveServices(keyboard, std::nullopt);
    }

    void useLiveServices(const std::shared_ptr<Platform::Input::KeyboardInput>& keyboard,
                         const std::optional<QString>& bundle)
    {
        testing::useLiveServices(services, keystrokes, {access.immediate(), frontmost, composition, pid, bundle},
                                 keyboard);
    }

    // The target once the application shows the selection (a freshly started one may not yet).
    std::optional<GrammarPolishTarget> selectionTarget(qsizetype length)
    {
        std::optional<GrammarPolishTarget> found;
        AccessibilityKit::testing::pollUntil(
            [&] {
            found = GrammarPolishSelectionTarget::currentTarget(services, true);
            return found && found->selectedRange && found->selectedRange->length == length;
            },
            10s);
        return found;
    }

    GrammarPolishReplaceOutcome replaceWith(const GrammarPolishTarget& resolved, const QString& replacement)
    {
        return fdn::testing::runTask(
            GrammarPolishWriteBack::replace(services, resolved, replacement, GrammarPolishReplacementSource::selection,
                                            GrammarPolishWriteTraceContext{QStringLiteral("t"), QStringLiteral("test")},
                                            {}, GrammarPolishWriteBack::livePreflightClient(services)),
            // A write over many blocks is keys the browser takes one by one: on a loaded machine
            // it runs for tens of seconds, and nothing in the program cuts it short.
            fdn::testing::Guard{90000ms, true});
    }

    QString fieldText()
    {
        Bus::testing::AtspiTestClient atspi(*address, 1s);
        return QCoro::waitFor(atspi.text(fieldHandle)).value_or(QString());
    }

    std::optional<AXRange> liveSelection()
    {
        return access.immediate().rangeAttribute(AXAttribute::selectedTextRange,
                                                 AXElementRef{{fieldHandle.service, fieldHandle.path.path()}, pid, 1});
    }

    TextTarget target;
    qint32 pid = 0;
    Bus::testing::AccessibleRef fieldHandle;
    std::shared_ptr<AXKeystrokeWriter> keystrokes;
    GrammarPolishTargetServices services;
};

struct ViewCase
{
    const char* name;
    bool qt;
    // GTK's source view, which undoes one user action at a time as the desktop's editors do.
    bool source = false;
};

class GrammarPolishTargetViewTest : public GrammarPolishTargetDesktopTest,
                                    public ::testing::WithParamInterface<ViewCase>
{
protected:
    void start(const QString& text, int from, int to)
    {
        if (GetParam().qt)
            startTarget(QStringLiteral(VORELA_QT_TEXT_VIEW_TARGET),
                        {QStringLiteral("--text"), text, QStringLiteral("--select-from"), QString::number(from),
                         QStringLiteral("--select-to"), QString::number(to)},
                        true);
        else
            startTarget(QStringLiteral(VORELA_GTK_TEXT_TARGET),
                        {QStringLiteral("--view"), QStringLiteral("1"), QStringLiteral("--source"),
                         GetParam().source ? QStringLiteral("1") : QStringLiteral("0"), QStringLiteral("--text"), text,
                         QStringLiteral("--caret"), QString::number(from), QStringLiteral("--select-to"),
                         QString::number(to)},
                        false);
    }

    // Control+Z, as the user presses it in the application.
    void pressUndo()
    {
        using Platform::Input::KeyAction;
        constexpr Platform::Input::Keysym z = 0x7a;
        const std::unique_ptr<Platform::Input::KeyboardInput> input = Platform::Input::makeX11KeyboardInput();
        const QList<QList<KeyAction>> steps{{KeyAction::key(Platform::Input::Keysyms::controlLeft, true)},
                                            {KeyAction::key(z, true)},
                                            {KeyAction::key(z, false)},
                                            {KeyAction::key(Platform::Input::Keysyms::controlLeft, false)}};
        for (const QList<KeyAction>& step : steps) {
            ASSERT_TRUE(QCoro::waitFor(input->perform(step)));
            QThread::msleep(30);
        }
    }
};

TEST_P(GrammarPolishTargetViewTest, aSelectionIsResolvedRewrittenInOneEditAndReadBack)
{
    // "Their 😀 is a mistak." selected on the first line; the second line stays.
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    const QString first = QStringLiteral("Their ") + emoji + QStringLiteral(" is a mistak.");
    const QString text = first + QStringLiteral("\nThe second line stays.");
    // GTK counts code points: the emoji is one.
    const int end = GetParam().qt ? int(first.size()) : int(first.size()) - 1;
    ASSERT_NO_FATAL_FAILURE(start(text, 0, end));
    const std::optional<GrammarPolishTarget> resolved = selectionTarget(first.size());
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->text, first);
    EXPECT_EQ(resolved->valueRange, (GrammarPolishUTF16Range{0, first.size()}));
    EXPECT_EQ(resolved->fullText, text);
    EXPECT_EQ(resolved->contextAfter, QStringLiteral("\nThe second line stays."));
    EXPECT_TRUE(resolved->anchor.isSelection()) << "the host's text geometry gives a precise anchor";
    EXPECT_EQ(resolved->readOutcome, SelectionReadOutcome::good);

    const QString fixed = QStringLiteral("There ") + emoji + QStringLiteral(" is a mistake.");
    const GrammarPolishReplaceOutcome outcome = replaceWith(*resolved, fixed);
    // The changed middle replaced through the application's paste.
    EXPECT_EQ(outcome.path, GrammarPolishReplacePath::paste);
    EXPECT_EQ(fieldText(), fixed + QStringLiteral("\nThe second line stays."));
    // The write was narrowed inside the selection: the caret goes after the whole new text.
    EXPECT_TRUE(AccessibilityKit::testing::pollUntil(
        [&] {
        return liveSelection() == AXRange{fixed.size(), 0};
        },
        5s))
        << liveSelection().value_or(AXRange{-1, -1}).location;
}

TEST_P(GrammarPolishTargetViewTest, aSelectionThatMovedBeforeTheWriteIsRefusedAndTheFieldKeepsItsText)
{
    const QString text = QStringLiteral("Alpha beta gamma delta");
    ASSERT_NO_FATAL_FAILURE(start(text, 6, 10));
    const std::optional<GrammarPolishTarget> resolved = selectionTarget(4);
    ASSERT_TRUE(resolved);
    const AXElementRef element = resolved->element;
    ASSERT_TRUE(access.immediate().setAttributeValue(AXAttributeValue(AXRange{11, 5}), AXAttribute::selectedTextRange,
                                                     element));
    ASSERT_TRUE(AccessibilityKit::testing::pollUntil([&] { return liveSelection() == AXRange{11, 5}; }, 5s));
    EXPECT_EQ(replaceWith(*resolved, QStringLiteral("BETA")).path, GrammarPolishReplacePath::failed);
    EXPECT_EQ(fieldText(), text);
}

// A field of some 5,000 words, a comma inserted after one word again and again (an insertion is
// one edit through accessibility): each accessibility write is answered (the host's answer may
// come after a read's call budget) and verified, none left to the read-back.
TEST_P(GrammarPolishTargetViewTest, inALongFieldEveryWriteIsAnsweredAndVerified)
{
    QStringList lines;
    for (int i = 0; i < 560; ++i)
        lines.append(QStringLiteral("The quick brown fox jumps over the lazy dog %1.").arg(i));
    const QString text = lines.join(QLatin1Char('\n'));
    const qsizetype quick = text.indexOf(QStringLiteral("quick"), text.size() / 2);
    ASSERT_NO_FATAL_FAILURE(start(text, int(quick), int(quick + 5)));
    auto captured = std::make_shared<fdn::testing::CapturedLogLines>();
    services.logger = fdn::Logger(QStringLiteral("t"), std::make_shared<fdn::testing::CapturingLogHandler>(captured));
    const int rounds = 4;
    const AXElementRef field{{fieldHandle.service, fieldHandle.path.path()}, pid, 1};
    for (int round = 1; round <= rounds; ++round) {
        // Each write leaves the caret after it: the word is selected again.
        std::optional<GrammarPolishTarget> resolved;
        ASSERT_TRUE(AccessibilityKit::testing::pollUntil(
            [&] {
            access.immediate().setAttributeValue(AXAttributeValue(AXRange{quick, 5}), AXAttribute::selectedTextRange,
                                                 field);
            resolved = GrammarPolishSelectionTarget::currentTarget(services, true);
            return resolved && resolved->selectedRange == GrammarPolishUTF16Range{quick, 5};
            },
            10s));
        const GrammarPolishReplaceOutcome outcome = replaceWith(*resolved, QStringLiteral("quick,"));
        EXPECT_EQ(outcome.path, GrammarPolishReplacePath::accessibility) << round;
        EXPECT_EQ(outcome.axSetVerdict, GrammarPolishApplyVerdict::applied) << round;
        EXPECT_EQ(fieldText().mid(quick, 5 + round + 1), QStringLiteral("quick") + QString(round, u',') + u' ');
    }
    EXPECT_EQ(captured->lines().filter(QStringLiteral("AX selected-text set succeeded=true")).size(), rounds)
        << captured->lines().join(QLatin1Char('\n')).toStdString();
}

// A toolkit view with the application's own undo, as in the desktop's text editors.
class GrammarPolishTargetUndoTest : public GrammarPolishTargetViewTest
{
};

// The new text goes in as one edit: a single Control+Z in the application brings the original
// back whole, never both texts glued together on the way.
TEST_P(GrammarPolishTargetUndoTest, oneUndoInTheApplicationBringsTheOriginalBack)
{
    const QString first = QStringLiteral("Their is a mistak here.");
    const QString text = first + QStringLiteral("\nSecond line.");
    ASSERT_NO_FATAL_FAILURE(start(text, 0, int(first.size())));
    const std::optional<GrammarPolishTarget> resolved = selectionTarget(first.size());
    ASSERT_TRUE(resolved);
    const QString fixed = QStringLiteral("There is a mistake here.");
    EXPECT_NE(replaceWith(*resolved, fixed).path, GrammarPolishReplacePath::failed);
    ASSERT_EQ(fieldText(), fixed + QStringLiteral("\nSecond line."));

    ASSERT_NO_FATAL_FAILURE(pressUndo());
    QString undone;
    EXPECT_TRUE(AccessibilityKit::testing::pollUntil([&] { return (undone = fieldText()) == text; }, 5s))
        << undone.toStdString();
}

// The pointer resting on the second paragraph, resolved on the hover queue. Only toolkits whose
// text view reports usable geometry below its first line: Qt 6.4's reports a second-line
// character's extents on its first line and answers no offset there.
class GrammarPolishTargetHoverTest : public GrammarPolishTargetViewTest
{
};

TEST_P(GrammarPolishTargetHoverTest, thePointerOnAParagraphResolvesThatParagraphOffTheMainThread)
{
    const QString text = QStringLiteral("The first paragraph is here.\nThe second one is below it.");
    ASSERT_NO_FATAL_FAILURE(start(text, 0, 0));
    const AXElementRef element{{fieldHandle.service, fieldHandle.path.path()}, pid, 1};
    std::optional<QRectF> character;
    ASSERT_TRUE(AccessibilityKit::testing::pollUntil(
        [&] {
        character = services.access->parameterizedBounds(AXAttribute::boundsForRange, AXParameterValue(AXRange{35, 1}),
                                                         element);
        return character && !character->isEmpty();
        },
        10s));
    GrammarPolishHoverResolutionExecutor executor;
    std::optional<GrammarPolishHoverResolution> answer;
    const QPointF point = character->center();
    executor.submit(
        [this, point] {
        return GrammarPolishHover::resolveHover(services, pid, std::nullopt, {}, point, std::nullopt);
        },
        [&answer](GrammarPolishHoverResolution resolution) { answer = std::move(resolution); });
    ASSERT_TRUE(AccessibilityKit::testing::pollUntil([&] { return answer.has_value(); }, 10s));
    ASSERT_EQ(answer->kind, GrammarPolishHoverResolution::Kind::target);
    EXPECT_EQ(answer->target->text, QStringLiteral("The second one is below it."));
    EXPECT_EQ(answer->target->valueRange, (GrammarPolishUTF16Range{29, 27}));
    EXPECT_TRUE(answer->target->anchor.isSelection());
    EXPECT_EQ(answer->target->ambientContext->writeProof, GrammarPolishAmbientWriteProof::authoritativeSelectionRange);
}

INSTANTIATE_TEST_SUITE_P(Toolkits, GrammarPolishTargetViewTest,
                         ::testing::Values(ViewCase{"gtk3", false}, ViewCase{"qt", true}),
                         [](const ::testing::TestParamInfo<ViewCase>& param) { return std::string(param.param.name); });
INSTANTIATE_TEST_SUITE_P(Toolkits, GrammarPolishTargetUndoTest,
                         ::testing::Values(ViewCase{"gtk3_source_view", false, true}, ViewCase{"qt", true}),
                         [](const ::testing::TestParamInfo<ViewCase>& param) { return std::string(param.param.name); });
INSTANTIATE_TEST_SUITE_P(Toolkits, GrammarPolishTargetHoverTest, ::testing::Values(ViewCase{"gtk3", false}),
                         [](const ::testing::TestParamInfo<ViewCase>& param) { return std::string(param.param.name); });

// What another client reads now, through a connection of its own.
ClipboardSnapshot readAsAnotherClient()
{
    auto other = std::make_shared<SystemPasteboard>(std::make_shared<Platform::Clipboard::X11Clipboard>());
    return fdn::testing::runTask(
        ClipboardSnapshot::capture(other, ClipboardSnapshot::defaultMaxBytesPerFlavor, std::nullopt));
}

const char* const page = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Compose</title></head><body>
<textarea aria-label="Body" rows="6" cols="60">Their is a mistak here.
Second line.</textarea>
</body></html>
)";

class GrammarPolishChromiumDesktopTest : public GrammarPolishTargetDesktopTest
{
protected:
    void SetUp() override
    {
        GrammarPolishTargetDesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const bool installed = inFirefox() ? Bus::testing::FirefoxLauncher::isInstalled()
                                           : Bus::testing::ChromiumLauncher::isInstalled();
        if (!installed) {
            if (qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
                FAIL() << bundle().toStdString() << " is not installed: run scripts/bootstrap";
            GTEST_SKIP() << bundle().toStdString() << " is not installed";
        }
        ASSERT_TRUE(windowManager.start());
        auto enable = [this] { return bus->requestTrust(1s); };
        auto enabling = fdn::spawn(bus->executor(), std::move(enable));
        ASSERT_TRUE(QCoro::waitFor(enabling.value()));
        const std::optional<QString> pageAddress = launcher().writePage(pageHtml(), QStringLiteral("compose.html"));
        ASSERT_TRUE(pageAddress);
        using Messages = Bus::testing::ChromiumLauncher::Messages;
        if (inFirefox())
            ASSERT_TRUE(firefox.start(*pageAddress, Messages::forwarded));
        else if (readsPageConsole())
            ASSERT_TRUE(browser.startLoggingConsole(*pageAddress));
        else
            ASSERT_TRUE(browser.start(*pageAddress, Messages::forwarded));
    }

    // Whether the page's console lines are kept for the test to read (`consoleLines`).
    virtual bool readsPageConsole() const { return false; }
    // Firefox ESR in Chromium's place (its fixtures below).
    virtual bool inFirefox() const { return false; }
    Bus::testing::BrowserLauncher& launcher()
    {
        return inFirefox() ? static_cast<Bus::testing::BrowserLauncher&>(firefox) : browser;
    }
    // The id the workspace reports for the browser.
    QString bundle() const { return inFirefox() ? QStringLiteral("firefox-esr") : QStringLiteral("chromium"); }

    // The console messages the page logged since the last call that start with `prefix`, without it.
    QStringList consoleLines(const QString& prefix)
    {
        QStringList lines;
        for (const QString& message : launcher().consoleMessages()) {
            if (message.startsWith(prefix))
                lines << message.mid(prefix.size());
        }
        return lines;
    }

    void TearDown() override
    {
        composition.reset();
        launcher().stop();
        for (QProcess* process : {&owner}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000)) {
                    process->kill();
                    process->waitForFinished(2000);
                }
            }
        }
        windowManager.stop();
    }

    virtual QByteArray pageHtml() const { return page; }

    // The browser's application, once its element named `name` is on the bus.
    std::optional<Bus::testing::AccessibleRef> namedElement(const QString& name)
    {
        Bus::testing::AtspiTestClient atspi(*address, 2s);
        pid = qint32(launcher().processId());
        const auto application = QCoro::waitFor(atspi.waitForApplication(pid, Bus::testing::startTimeout));
        if (!application)
            return std::nullopt;
        std::optional<Bus::testing::AccessibleRef> found;
        AccessibilityKit::testing::pollUntil([&] { return (found = findNamed(atspi, *application, name)).has_value(); },
                                             20s);
        return found;
    }

    // The browser in front, written to with the guarded paste and typed keys.
    void composeForWrites()
    {
        frontmost->setFrontmostApplication(AXFrontmostApplication{pid, bundle()});
        composition = composeWith(desktopTextWriterFactory(*bus, access.immediate(), frontmostApplication(),
                                                           std::make_shared<Platform::Clipboard::X11Clipboard>(),
                                                           Platform::Input::makeX11KeyboardInput()),
                                  AccessibilityKit::testing::pendingTreeSessions());
        composition->start();
        useLiveServices(Platform::Input::makeX11KeyboardInput(), bundle());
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

    fdn::testing::WindowManager windowManager;
    Bus::testing::ChromiumLauncher browser;
    Bus::testing::FirefoxLauncher firefox;
    QProcess owner;
};

TEST_F(GrammarPolishChromiumDesktopTest, thePointerOnATextareaLineResolvesThatParagraph)
{
    Bus::testing::AtspiTestClient atspi(*address, 2s);
    pid = qint32(browser.processId());
    const auto application = QCoro::waitFor(atspi.waitForApplication(pid, Bus::testing::startTimeout));
    ASSERT_TRUE(application) << atspi.lastError().toStdString();
    std::optional<Bus::testing::AccessibleRef> textarea;
    ASSERT_TRUE(AccessibilityKit::testing::pollUntil(
        [&] { return (textarea = findNamed(atspi, *application, QStringLiteral("Body"))).has_value(); }, 20s));
    services.access = std::make_shared<LiveGrammarPolishElementAccess>(access.immediate());
    services.editorIdentities = std::make_shared<GrammarPolishAmbientEditorIdentityRegistry>();
    services.hoverQueue = std::make_shared<GrammarPolishHoverResolutionExecutor>();
    services.desktop.ownBundleIdentifier = QStringLiteral("vorela");
    const AXElementRef element{{textarea->service, textarea->path.path()}, pid, 1};
    // "Second line." starts at 24; its fourth character's centre.
    std::optional<QRectF> character;
    ASSERT_TRUE(AccessibilityKit::testing::pollUntil(
        [&] {
        character = services.access->parameterizedBounds(AXAttribute::boundsForRange, AXParameterValue(AXRange{27, 1}),
                                                         element);
        return character && !character->isEmpty();
        },
        20s));
    const GrammarPolishHoverResolution resolution = GrammarPolishHover::resolveHover(
        services, pid, QStringLiteral("chromium"), {}, character->center(), std::nullopt);
    ASSERT_EQ(resolution.kind, GrammarPolishHoverResolution::Kind::target);
    EXPECT_EQ(resolution.target->text, QStringLiteral("Second line."));
    EXPECT_EQ(resolution.target->valueRange, (GrammarPolishUTF16Range{24, 12}));
    EXPECT_EQ(resolution.target->ambientContext->discoverySource, GrammarPolishDiscoverySource::pointer);
}

TEST_F(GrammarPolishChromiumDesktopTest, aTextareaSelectionIsPastedVerifiedAndTheClipboardComesBackByteExact)
{
    owner.start(QStringLiteral(VORELA_CLIPBOARD_TEST_OWNER), {QStringLiteral("own")});
    ASSERT_TRUE(owner.waitForReadyRead(5000));
    const ClipboardSnapshot users = readAsAnotherClient();
    ASSERT_FALSE(users.items.isEmpty());

    Bus::testing::AtspiTestClient atspi(*address, 2s);
    pid = qint32(browser.processId());
    const auto application = QCoro::waitFor(atspi.waitForApplication(pid, Bus::testing::startTimeout));
    ASSERT_TRUE(application) << atspi.lastError().toStdString();
    std::optional<Bus::testing::AccessibleRef> textarea;
    ASSERT_TRUE(AccessibilityKit::testing::pollUntil(
        [&] { return (textarea = findNamed(atspi, *application, QStringLiteral("Body"))).has_value(); }, 20s));
    fieldHandle = *textarea;
    const QString first = QStringLiteral("Their is a mistak here.");
    ASSERT_TRUE(call(*textarea, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GrabFocus")));

    // The id the workspace reports for Debian's browser: the write pastes first.
    composeForWrites();

    // Chromium selects some time after it is asked.
    std::optional<GrammarPolishTarget> resolved;
    ASSERT_TRUE(AccessibilityKit::testing::pollUntil(
        [&] {
        call(*textarea, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("SetSelection"),
             {0, 0, int(first.size())});
        call(*textarea, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("AddSelection"), {0, int(first.size())});
        resolved = GrammarPolishSelectionTarget::currentTarget(services, true);
        return resolved && resolved->selectedRange == GrammarPolishUTF16Range{0, first.size()};
        },
        20s));
    EXPECT_EQ(resolved->text, first);

    const QString fixed = QStringLiteral("There is a mistake here.");
    const GrammarPolishReplaceOutcome outcome = replaceWith(*resolved, fixed);
    EXPECT_EQ(outcome, (GrammarPolishReplaceOutcome{GrammarPolishReplacePath::paste, std::nullopt, false}));
    QString text;
    EXPECT_TRUE(AccessibilityKit::testing::pollUntil(
        [&] { return (text = fieldText()) == fixed + QStringLiteral("\nSecond line."); }, 10s))
        << text.toStdString();
    // Put before the last new character and stepped right with the arrow key.
    EXPECT_TRUE(AccessibilityKit::testing::pollUntil(
        [&] {
        return liveSelection() == AXRange{fixed.size(), 0};
        },
        5s))
        << liveSelection().value_or(AXRange{-1, -1}).location;
    EXPECT_TRUE(AccessibilityKit::testing::pollUntil([&] { return readAsAnotherClient() == users; }, 20s));
    composition->stop();
}

class GrammarPolishChromiumEditorDesktopTest : public GrammarPolishChromiumDesktopTest
{
protected:
    QByteArray pageHtml() const override { return grammar_polish::testing::webEditorPage; }

    // The roles of the editor's paragraphs' children, in order: the markup the write must keep.
    QList<QStringList> paragraphRoles(const AXElementRef& editor)
    {
        QList<QStringList> roles;
        for (const AXElementRef& paragraph : services.access->children(editor)) {
            QStringList own;
            for (const AXElementRef& child : services.access->children(paragraph))
                own.append(services.access->stringValue(AXAttribute::role, child).value_or(QString()));
            roles.append(own);
        }
        return roles;
    }

    // The markup tag of each of the editor's blocks, a list's items among them.
    QStringList blockTags(const AXElementRef& editor)
    {
        QStringList tags;
        for (const AXElementRef& block : services.access->children(editor)) {
            const QString tag = services.access->stringValue(QStringLiteral("AXDOMTag"), block).value_or(QString());
            if (tag == QLatin1String("ul"))
                tags.append(blockTags(block));
            else
                tags.append(tag);
        }
        return tags;
    }

    // The page's editor, composed for writes, once it shows `value`.
    std::optional<AXElementRef> editorShowing(const QString& value)
    {
        const std::optional<Bus::testing::AccessibleRef> draft = namedElement(QStringLiteral("Draft"));
        if (!draft)
            return std::nullopt;
        composeForWrites();
        const AXElementRef editor{{draft->service, draft->path.path()}, pid, 1};
        if (!AccessibilityKit::testing::pollUntil(
                [&] { return services.access->stringValue(AXAttribute::value, editor) == value; }, 20s))
            return std::nullopt;
        return editor;
    }

    // Whether the editor comes to show `expected`; what it shows last in `shown`.
    bool valueBecomes(const AXElementRef& editor, const QString& expected, std::optional<QString>& shown)
    {
        return AccessibilityKit::testing::pollUntil(
            [&] { return (shown = services.access->stringValue(AXAttribute::value, editor)) == expected; }, 10s);
    }

    // The hover resolution for the pointer on "mispelled", and where that is.
    std::optional<GrammarPolishHoverResolution> hoverOnMisspelledWord(const AXElementRef& editor, QPointF& point)
    {
        const std::optional<QRectF> word = grammar_polish::testing::misspelledWordBounds(services, editor);
        if (!word)
            return std::nullopt;
        point = word->center();
        return hoverAt(point);
    }

    // The hover resolution for the pointer at `point`, resolved on the hover queue. A busy browser
    // can outlast a resolution's budget or a read's time-out: the controller asks again then, and
    // so does this.
    std::optional<GrammarPolishHoverResolution> hoverAt(QPointF point)
    {
        using Kind = GrammarPolishHoverResolution::Kind;
        std::optional<GrammarPolishHoverResolution> answer;
        for (int ask = 0;
             ask < 4 && (!answer || answer->kind == Kind::inconclusive || answer->kind == Kind::unresolved); ++ask) {
            answer.reset();
            services.hoverQueue->submit(
                [this, point] {
                return GrammarPolishHover::resolveHover(services, pid, bundle(), {}, point, std::nullopt);
                },
                [&answer](GrammarPolishHoverResolution resolution) { answer = std::move(resolution); });
            AccessibilityKit::testing::pollUntil([&] { return answer.has_value(); }, 10s);
        }
        return answer;
    }

    GrammarPolishReplaceOutcome replaceParagraph(const GrammarPolishTarget& target, const QString& replacement)
    {
        return fdn::testing::runTask(
            GrammarPolishWriteBack::replace(services, target, replacement,
                                            GrammarPolishReplacementSource::ambientParagraph,
                                            GrammarPolishWriteTraceContext{QStringLiteral("t"), QStringLiteral("test")},
                                            GrammarPolishWriteBack::liveRematerializationClient(services),
                                            GrammarPolishWriteBack::livePreflightClient(services)),
            fdn::testing::Guard{15000ms, true});
    }
};

TEST_F(GrammarPolishChromiumEditorDesktopTest, theHoveredParagraphIsRewrittenAloneKeepingTheLinkAndImageAndUndone)
{
    const QString& original = grammar_polish::testing::webEditorValue;
    const std::optional<AXElementRef> shown = editorShowing(original);
    ASSERT_TRUE(shown);
    const AXElementRef& editor = *shown;
    const QList<QStringList> markup = paragraphRoles(editor);
    ASSERT_EQ(markup.size(), 3);
    EXPECT_TRUE(markup[1].contains(QStringLiteral("AXLink")));
    EXPECT_TRUE(markup[2].contains(QStringLiteral("AXImage")));

    QPointF point;
    const std::optional<GrammarPolishHoverResolution> answer = hoverOnMisspelledWord(editor, point);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->kind, GrammarPolishHoverResolution::Kind::target);
    const GrammarPolishTarget& target = *answer->target;
    EXPECT_EQ(target.text, grammar_polish::testing::webEditorParagraph);
    ASSERT_TRUE(target.ambientContext);
    EXPECT_TRUE(target.ambientContext->usedStructuralLeafMapping);
    EXPECT_EQ(target.ambientContext->writeProof, GrammarPolishAmbientWriteProof::exactMarker);
    // The chevron sits beside the paragraph's own line.
    ASSERT_TRUE(target.anchor.isSelection());
    EXPECT_LE(target.anchor.rect().top(), point.y());
    EXPECT_GE(target.anchor.rect().bottom(), point.y());

    const GrammarPolishReplaceOutcome outcome = replaceParagraph(target,
                                                                 grammar_polish::testing::webEditorFixedParagraph);
    EXPECT_NE(outcome.path, GrammarPolishReplacePath::failed);
    QString expected = original;
    expected.replace(QStringLiteral("mispelled"), QStringLiteral("misspelled"));
    std::optional<QString> text;
    EXPECT_TRUE(valueBecomes(editor, expected, text)) << text.value_or(QString()).toStdString();
    EXPECT_EQ(paragraphRoles(editor), markup);

    // One undo in the page brings the paragraph back.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+z")}), 0);
    EXPECT_TRUE(valueBecomes(editor, original, text)) << text.value_or(QString()).toStdString();
    EXPECT_EQ(paragraphRoles(editor), markup);
    composition->stop();
}

// The second paragraph with a mistake on each side of its link: the change runs from one leaf
// across the link into another.
class GrammarPolishChromiumCrossLinkDesktopTest : public GrammarPolishChromiumEditorDesktopTest
{
protected:
    QByteArray pageHtml() const override
    {
        QByteArray page = grammar_polish::testing::webEditorPage;
        return page.replace("<p>The second", "<p>Teh second");
    }

    // The page's value as it starts, "Teh" in place of "The".
    static QString original()
    {
        QString value = grammar_polish::testing::webEditorValue;
        return value.replace(QStringLiteral("The second"), QStringLiteral("Teh second"));
    }

    // The editor showing the page, and the markup of its paragraphs, the second's link among it.
    void showEditorWithItsLink(std::optional<AXElementRef>& editor, QList<QStringList>& markup)
    {
        editor = editorShowing(original());
        ASSERT_TRUE(editor);
        markup = paragraphRoles(*editor);
        ASSERT_EQ(markup.size(), 3);
        ASSERT_TRUE(markup[1].contains(QStringLiteral("AXLink")));
    }

    static QString fixedValue()
    {
        QString value = grammar_polish::testing::webEditorValue;
        return value.replace(QStringLiteral("mispelled"), QStringLiteral("misspelled"));
    }

    // The target the pointer on "mispelled" resolves, once the editor shows the page, with its
    // paragraph's structure proven (a write across leaves needs that). A loaded machine's browser
    // can answer a hover, or its probe of the paragraph's children, past their budget: the
    // pointer rests, and it is asked again, as the rail asks.
    std::optional<GrammarPolishTarget> hoveredSecondParagraph(const AXElementRef& editor)
    {
        std::optional<GrammarPolishTarget> target;
        AccessibilityKit::testing::pollUntil(
            [&] {
            QPointF point;
            const std::optional<GrammarPolishHoverResolution> answer = hoverOnMisspelledWord(editor, point);
            if (answer && answer->kind == GrammarPolishHoverResolution::Kind::target
                && answer->target->ambientContentProbeResult == GrammarPolishAmbientContentProbeResult::clear())
                target = answer->target;
            return target.has_value();
            },
            20s);
        return target;
    }

    // The editor's leaf whose text is `text`, or its element whose own text it is (in an editor
    // whose blocks keep their words in their own text).
    std::optional<AXElementRef> leaf(const AXElementRef& editor, const QString& text)
    {
        QList<GrammarPolishTextMarkers::StaticTextLeaf> leaves;
        GrammarPolishTextMarkers::collectStaticTextLeaves(services, editor, 0, leaves, services.now() + 5s);
        for (const GrammarPolishTextMarkers::StaticTextLeaf& found : leaves) {
            if (found.text == text)
                return found.element;
        }
        // Firefox fills its cache of a page's texts once asked: its first answers may hold none.
        std::optional<AXElementRef> found;
        AccessibilityKit::testing::pollUntil(
            [&] {
            const std::optional<QList<GrammarPolishTextTreeNode>> tree = GrammarPolishTextTree::read(*services.access,
                                                                                                     editor);
            for (qsizetype i = 0; tree && i < tree->size() && !found; ++i) {
                if ((*tree)[i].text == text)
                    found = (*tree)[i].element;
            }
            return found.has_value();
            },
            5s);
        return found;
    }

    // The selection the user made, once it resolves as `selected`.
    void resolvesAs(const QString& selected, std::optional<GrammarPolishTarget>& target)
    {
        EXPECT_TRUE(AccessibilityKit::testing::pollUntil(
            [&] {
            target = GrammarPolishSelectionTarget::currentTarget(services, true);
            return target && target->text == selected;
            },
            20s))
            << (target ? target->text.toStdString() : std::string("no target"));
        ASSERT_TRUE(target && target->text == selected);
    }

    // The caret put at `offset` of the leaf showing `caretLeaf`, `keys` pressed there as the user
    // presses them, and the selection they make resolved as `selected`.
    void selectFromCaret(const AXElementRef& editor, const char* caretLeaf, qint64 offset, const char* keys,
                         const QString& selected, std::optional<GrammarPolishTarget>& target)
    {
        const std::optional<AXElementRef> at = leaf(editor, QString::fromUtf8(caretLeaf));
        ASSERT_TRUE(at) << "the editor lays out no such leaf";
        ASSERT_TRUE(call(Bus::testing::AccessibleRef{editor.element.busName, QDBusObjectPath(editor.element.path)},
                         QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GrabFocus")));
        const AXOpaqueValueRef caret{
            Bus::TextPositionRange{Bus::TextPosition{at->element, offset}, Bus::TextPosition{at->element, offset}}, pid,
            1};
        // A browser that just laid the page out may refuse the first set, and a loaded one may
        // take it late; the focus asked for above may also come after the set and put the caret
        // back where the editor last had it. So it is set again until the editor has the focus
        // and the caret still reads there once the browser has shown it (500 ms).
        const auto caretThere = [&] {
            const std::optional<AXOpaqueValueRef> live = services.access->opaque(AXAttribute::selectedTextMarkerRange,
                                                                                 editor);
            return live && AXOpaqueValueRef::textMarkerRangesEqual(*live, caret);
        };
        ASSERT_TRUE(AccessibilityKit::testing::pollUntil(
            [&] {
            if (services.access->boolean(AXAttribute::focused, editor) != true)
                return false;
            if (failureOf(services.access->set(AXAttributeValue(caret), AXAttribute::selectedTextMarkerRange, editor))
                || !caretThere())
                return false;
            QThread::msleep(500);
            return services.access->boolean(AXAttribute::focused, editor) == true && caretThere();
            },
            15s));
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                    QStringList{QStringLiteral("key")} + QString::fromUtf8(keys).split(u' ')),
                  0);
        ASSERT_NO_FATAL_FAILURE(resolvesAs(selected, target));
    }

    // The centre of the character at `offset` of the leaf showing `leafText`, on the screen.
    std::optional<QPointF> characterCentre(const AXElementRef& editor, const QString& leafText, qint64 offset)
    {
        const std::optional<AXElementRef> at = leaf(editor, leafText);
        std::optional<QRectF> character;
        AccessibilityKit::testing::pollUntil(
            [&] {
            character = at ? services.access->parameterizedBounds(AXAttribute::boundsForRange,
                                                                  AXParameterValue(AXRange{offset, 1}), *at)
                           : std::nullopt;
            return character && !character->isEmpty();
            },
            5s);
        if (!character || character->isEmpty())
            return std::nullopt;
        return character->center();
    }

    // The mouse dragged from `offset` of the leaf showing `fromLeaf` to `toOffset` of the one
    // showing `toLeaf`, and the selection it makes resolved as `selected`.
    void selectByDrag(const AXElementRef& editor, const char* fromLeaf, qint64 offset, const char* toLeaf,
                      qint64 toOffset, const QString& selected, std::optional<GrammarPolishTarget>& target)
    {
        const std::optional<QPointF> from = characterCentre(editor, QString::fromUtf8(fromLeaf), offset);
        const std::optional<QPointF> to = characterCentre(editor, QString::fromUtf8(toLeaf), toOffset);
        ASSERT_TRUE(from && to) << "the editor lays out no such leaf";
        const auto at = [](QPointF point) {
            return QStringList{QStringLiteral("mousemove"), QString::number(qRound(point.x())),
                               QString::number(qRound(point.y()))};
        };
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), at(*from)), 0);
        QThread::msleep(200);
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousedown"), QStringLiteral("1")}), 0);
        // A drag moves on its way, as a hand does.
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), at((*from + *to) / 2)), 0);
        QThread::msleep(100);
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), at(*to)), 0);
        QThread::msleep(100);
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")}), 0);
        ASSERT_NO_FATAL_FAILURE(resolvesAs(selected, target));
    }

    static QList<QStringList> withTextRunsJoined(QList<QStringList> roles)
    {
        for (QStringList& paragraph : roles)
            for (qsizetype i = paragraph.size() - 1; i > 0; --i)
                if (paragraph[i] == QLatin1String("AXStaticText") && paragraph[i - 1] == paragraph[i])
                    paragraph.removeAt(i);
        return roles;
    }
};

TEST_F(GrammarPolishChromiumCrossLinkDesktopTest, aChangeAcrossTheLinkIsWrittenWholeKeepingTheLinkAndUndoneAtOnce)
{
    std::optional<AXElementRef> shown;
    QList<QStringList> markup;
    ASSERT_NO_FATAL_FAILURE(showEditorWithItsLink(shown, markup));
    const AXElementRef& editor = *shown;
    const std::optional<GrammarPolishTarget> target = hoveredSecondParagraph(editor);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->text, QStringLiteral("Teh second has a link and a mispelled word."));
    ASSERT_EQ(target->selectedTextMarkerSegments.size(), 3);

    const GrammarPolishReplaceOutcome outcome = replaceParagraph(*target,
                                                                 grammar_polish::testing::webEditorFixedParagraph);
    EXPECT_NE(outcome.path, GrammarPolishReplacePath::failed);
    std::optional<QString> text;
    EXPECT_TRUE(valueBecomes(editor, fixedValue(), text)) << text.value_or(QString()).toStdString();
    // The pasted words may come as several text runs: the elements are what must stay.
    EXPECT_EQ(withTextRunsJoined(paragraphRoles(editor)), markup);
    const QList<AXElementRef> second = services.access->children(services.access->children(editor)[1]);
    const auto link = std::find_if(second.begin(), second.end(), [&](const AXElementRef& child) {
        return services.access->stringValue(AXAttribute::role, child) == QLatin1String("AXLink");
    });
    ASSERT_NE(link, second.end());
    EXPECT_EQ(services.access->stringValue(AXAttribute::value, *link), QStringLiteral("link"));
    const std::optional<QVariant> address = call(
        Bus::testing::AccessibleRef{link->element.busName, QDBusObjectPath(link->element.path)},
        QStringLiteral("org.a11y.atspi.Hyperlink"), QStringLiteral("GetURI"), {0});
    EXPECT_EQ(address.value_or(QVariant()).toString(), QStringLiteral("https://example.com/"));

    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+z")}), 0);
    EXPECT_TRUE(valueBecomes(editor, original(), text)) << text.value_or(QString()).toStdString();
    EXPECT_EQ(paragraphRoles(editor), markup);
    composition->stop();
}

TEST_F(GrammarPolishChromiumCrossLinkDesktopTest, aRewriteThatDropsTheLinksWordsIsNotWrittenAndTheFieldKeepsItsText)
{
    const std::optional<AXElementRef> shown = editorShowing(original());
    ASSERT_TRUE(shown);
    const AXElementRef& editor = *shown;
    const QList<QStringList> markup = paragraphRoles(editor);
    const std::optional<GrammarPolishTarget> target = hoveredSecondParagraph(editor);
    ASSERT_TRUE(target);

    // The link's words dropped with the words after them: pasted plainly, the link would be gone.
    const GrammarPolishReplaceOutcome outcome = replaceParagraph(*target,
                                                                 QStringLiteral("The second has a misspelled word."));
    EXPECT_EQ(outcome.path, GrammarPolishReplacePath::failed);
    EXPECT_TRUE(outcome.losesElements) << "the card would not say why";
    // Refused before anything was sent: nothing can land later.
    EXPECT_EQ(services.access->stringValue(AXAttribute::value, editor), original());
    EXPECT_EQ(paragraphRoles(editor), markup);
    composition->stop();
}

// The second paragraph's link as an emphasis, a mistake on each side of it.
class GrammarPolishChromiumCrossEmphasisDesktopTest : public GrammarPolishChromiumCrossLinkDesktopTest
{
protected:
    QByteArray pageHtml() const override
    {
        QByteArray page = GrammarPolishChromiumCrossLinkDesktopTest::pageHtml();
        return page.replace("<a href=\"https://example.com/\">link</a>", "<em>link</em>");
    }

    // The embedded elements of the second paragraph, by their markup tag.
    QStringList secondParagraphTags(const AXElementRef& editor)
    {
        QStringList tags;
        for (const AXElementRef& child : services.access->children(services.access->children(editor)[1])) {
            const std::optional<QVariant> attributes = call(
                Bus::testing::AccessibleRef{child.element.busName, QDBusObjectPath(child.element.path)},
                QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetAttributes"));
            QMap<QString, QString> map;
            if (attributes)
                qvariant_cast<QDBusArgument>(*attributes) >> map;
            if (!map.value(QStringLiteral("tag")).isEmpty())
                tags.append(map.value(QStringLiteral("tag")));
        }
        return tags;
    }
};

TEST_F(GrammarPolishChromiumCrossEmphasisDesktopTest, aChangeAcrossAnEmphasisIsWrittenWholeKeepingTheEmphasis)
{
    const std::optional<AXElementRef> shown = editorShowing(original());
    ASSERT_TRUE(shown);
    const AXElementRef& editor = *shown;
    ASSERT_EQ(secondParagraphTags(editor), QStringList{QStringLiteral("em")});
    const std::optional<GrammarPolishTarget> target = hoveredSecondParagraph(editor);
    ASSERT_TRUE(target);

    const GrammarPolishReplaceOutcome outcome = replaceParagraph(*target,
                                                                 grammar_polish::testing::webEditorFixedParagraph);
    EXPECT_NE(outcome.path, GrammarPolishReplacePath::failed);
    std::optional<QString> text;
    EXPECT_TRUE(valueBecomes(editor, fixedValue(), text)) << text.value_or(QString()).toStdString();
    EXPECT_EQ(secondParagraphTags(editor), QStringList{QStringLiteral("em")});
    composition->stop();
}

// A selection in the editor's paragraphs, as the user makes it: from a word inside a text run to a
// whole line across the link.
struct EditorSelectionCase
{
    const char* name;
    // The selection's ends: the text of the leaf holding each, and the offset in it.
    const char* firstLeaf;
    qint64 from;
    const char* lastLeaf;
    qint64 to;
    const char* selected;
    const char* rewrite;
};

class GrammarPolishChromiumEditorSelectionDesktopTest : public GrammarPolishChromiumCrossLinkDesktopTest,
                                                        public ::testing::WithParamInterface<EditorSelectionCase>
{
};

TEST_P(GrammarPolishChromiumEditorSelectionDesktopTest,
       aSelectionIsReadInTheValuesOffsetsWrittenKeepingTheLinkAndUndoneAtOnce)
{
    const EditorSelectionCase& c = GetParam();
    std::optional<AXElementRef> shown;
    QList<QStringList> markup;
    ASSERT_NO_FATAL_FAILURE(showEditorWithItsLink(shown, markup));
    const AXElementRef& editor = *shown;
    const std::optional<AXElementRef> first = leaf(editor, QString::fromUtf8(c.firstLeaf));
    const std::optional<AXElementRef> last = leaf(editor, QString::fromUtf8(c.lastLeaf));
    ASSERT_TRUE(first && last) << "the editor lays out no such leaves";
    const AXOpaqueValueRef selection{
        Bus::TextPositionRange{Bus::TextPosition{first->element, c.from}, Bus::TextPosition{last->element, c.to}}, pid,
        1};
    ASSERT_TRUE(call(Bus::testing::AccessibleRef{editor.element.busName, QDBusObjectPath(editor.element.path)},
                     QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GrabFocus")));
    // The browser shows a selection some time after it is set.
    const QString selected = QString::fromUtf8(c.selected);
    std::optional<GrammarPolishTarget> target;
    ASSERT_TRUE(AccessibilityKit::testing::pollUntil(
        [&] {
        services.access->set(AXAttributeValue(selection), AXAttribute::selectedTextMarkerRange, editor);
        target = GrammarPolishSelectionTarget::currentTarget(services, true);
        return target && target->text == selected;
        },
        20s))
        << (target ? target->text.toStdString() : std::string("no target"));
    // Where the words are in the value, in the editor's own selection offsets too.
    ASSERT_TRUE(target->selectedRange && target->valueRange);
    EXPECT_EQ(*target->selectedRange, *target->valueRange);
    EXPECT_EQ(target->fullText.mid(target->valueRange->location, target->valueRange->length), selected);
    EXPECT_FALSE(target->containsNonTextContent);
    EXPECT_EQ(services.access->range(AXAttribute::selectedTextRange, editor),
              (AXRange{target->selectedRange->location, target->selectedRange->length}));
    // The chevron beside the selection's own line.
    const std::optional<QRectF> words = services.access->parameterizedBounds(AXAttribute::boundsForTextMarkerRange,
                                                                             AXParameterValue(selection), editor);
    ASSERT_TRUE(words && !words->isEmpty());
    ASSERT_TRUE(target->anchor.isSelection());
    EXPECT_LE(target->anchor.rect().top(), words->center().y());
    EXPECT_GE(target->anchor.rect().bottom(), words->center().y());

    const GrammarPolishReplaceOutcome outcome = replaceWith(*target, QString::fromUtf8(c.rewrite));
    EXPECT_NE(outcome.path, GrammarPolishReplacePath::failed);
    QString expected = original();
    expected.replace(selected, QString::fromUtf8(c.rewrite));
    std::optional<QString> text;
    EXPECT_TRUE(valueBecomes(editor, expected, text)) << text.value_or(QString()).toStdString();
    // The pasted words may come as several text runs: the elements are what must stay.
    EXPECT_EQ(withTextRunsJoined(paragraphRoles(editor)), markup);

    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+z")}), 0);
    EXPECT_TRUE(valueBecomes(editor, original(), text)) << text.value_or(QString()).toStdString();
    EXPECT_EQ(paragraphRoles(editor), markup);
    composition->stop();
}

const EditorSelectionCase editorSelections[] = {
    {"aWordInARun", " and a mispelled word.", 7, " and a mispelled word.", 16, "mispelled", "misspelled"},
    {"aLineOfOneRun", "The first paragraph is plain text.", 0, "The first paragraph is plain text.", 34,
     "The first paragraph is plain text.", "The first paragraph is plain prose."},
    {"aLineAcrossTheLink", "Teh second has a ", 0, " and a mispelled word.", 22,
     "Teh second has a link and a mispelled word.", "The second has a link and a misspelled word."},
};

INSTANTIATE_TEST_SUITE_P(Selections, GrammarPolishChromiumEditorSelectionDesktopTest,
                         ::testing::ValuesIn(editorSelections),
                         [](const ::testing::TestParamInfo<EditorSelectionCase>& param) {
    return std::string(param.param.name);
});

// A selection over a web editor's blocks (a paragraph each, or a line each), made with the keys
// from a caret as the user makes it: its ends are read where they are; its rewrite is written in
// one change, each block and the link kept, and undone at once; one that would join or split
// blocks is not written, and says why.
struct EditorBlocksCase
{
    const char* name;
    const char* tag;
    // Where the caret goes first: the text of its leaf, and the offset there.
    const char* caretLeaf;
    qint64 caret;
    const char* keys;
    const char* selected;
    const char* rewrite;
    bool written;
};

const QString editorBlocksValue = QStringLiteral(
    "Teh first line is here.\nTeh second has a link and a mispelled word.\nThe third is plain.");

class GrammarPolishChromiumEditorBlocksDesktopTest : public GrammarPolishChromiumCrossLinkDesktopTest,
                                                     public ::testing::WithParamInterface<EditorBlocksCase>
{
protected:
    QByteArray pageHtml() const override
    {
        const QByteArray tag = GetParam().tag;
        QByteArray blocks;
        for (const char* block : {"Teh first line is here.",
                                  R"(Teh second has a <a href="https://example.com/">link</a> and a mispelled word.)",
                                  "The third is plain."})
            blocks += "<" + tag + ">" + block + "</" + tag + ">\n";
        if (tag == "li")
            blocks = "<ul>" + blocks + "</ul>\n";
        return R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Editor</title></head><body style="margin:20px;font:16px sans-serif">
<div contenteditable="true" aria-label="Draft" style="width:520px;padding:8px">
)" + blocks + "</div></body></html>\n";
    }
};

TEST_P(GrammarPolishChromiumEditorBlocksDesktopTest, aSelectionIsReadWhereItsEndsAreAndWrittenKeepingItsBlocks)
{
    const EditorBlocksCase& c = GetParam();
    const std::optional<AXElementRef> shown = editorShowing(editorBlocksValue);
    ASSERT_TRUE(shown);
    const AXElementRef& editor = *shown;
    const QList<QStringList> markup = paragraphRoles(editor);
    const QStringList tags = blockTags(editor);
    ASSERT_EQ(tags, QStringList(3, QString::fromLatin1(c.tag)));
    const QString selected = QString::fromUtf8(c.selected);
    std::optional<GrammarPolishTarget> target;
    ASSERT_NO_FATAL_FAILURE(selectFromCaret(editor, c.caretLeaf, c.caret, c.keys, selected, target));
    ASSERT_TRUE(target->selectedRange && target->valueRange);
    EXPECT_EQ(*target->selectedRange, *target->valueRange);
    EXPECT_EQ(target->fullText.mid(target->valueRange->location, target->valueRange->length), selected);

    const GrammarPolishReplaceOutcome outcome = replaceWith(*target, QString::fromUtf8(c.rewrite));
    std::optional<QString> text;
    if (!c.written) {
        EXPECT_EQ(outcome.path, GrammarPolishReplacePath::failed);
        EXPECT_EQ(outcome.failure, GrammarPolishWriteFailure::joinsOrSplitsBlocks) << "the card would not say why";
        QThread::msleep(500);
        EXPECT_EQ(services.access->stringValue(AXAttribute::value, editor), editorBlocksValue);
        EXPECT_EQ(paragraphRoles(editor), markup);
        composition->stop();
        return;
    }
    EXPECT_NE(outcome.path, GrammarPolishReplacePath::failed);
    QString expected = editorBlocksValue;
    expected.replace(selected, QString::fromUtf8(c.rewrite));
    EXPECT_TRUE(valueBecomes(editor, expected, text)) << text.value_or(QString()).toStdString();
    EXPECT_EQ(withTextRunsJoined(paragraphRoles(editor)), markup);
    EXPECT_EQ(blockTags(editor), tags);

    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+z")}), 0);
    EXPECT_TRUE(valueBecomes(editor, editorBlocksValue, text)) << text.value_or(QString()).toStdString();
    EXPECT_EQ(paragraphRoles(editor), markup);
    EXPECT_EQ(blockTags(editor), tags);
    composition->stop();
}

// From inside the first block over its end into the second's first words (a few characters there
// would be left out as a spill onto the next line), changing one block or both; all three blocks.
const EditorBlocksCase editorBlocks[] = {
    {"fromInsideOneParagraphIntoTheNext", "p", "Teh first line is here.", 4,
     "shift+End shift+Right ctrl+shift+Right ctrl+shift+Right", "first line is here.\nTeh second",
     "first line is here.\nThe second", true},
    {"fromInsideOneLineIntoTheNext", "div", "Teh first line is here.", 4,
     "shift+End shift+Right ctrl+shift+Right ctrl+shift+Right", "first line is here.\nTeh second",
     "first line is here.\nThe second", true},
    {"fromOneParagraphIntoTheNextChangingBoth", "p", "Teh first line is here.", 0,
     "shift+End shift+Right ctrl+shift+Right ctrl+shift+Right", "Teh first line is here.\nTeh second",
     "The first line is here.\nThe second", true},
    {"everyParagraphWithAChangeInTwo", "p", "The third is plain.", 0, "ctrl+a",
     "Teh first line is here.\nTeh second has a link and a mispelled word.\nThe third is plain.",
     "The first line is here.\nThe second has a link and a misspelled word.\nThe third is plain.", true},
    {"everyLineWithAChangeInTwo", "div", "The third is plain.", 0, "ctrl+a",
     "Teh first line is here.\nTeh second has a link and a mispelled word.\nThe third is plain.",
     "The first line is here.\nThe second has a link and a misspelled word.\nThe third is plain.", true},
    // A list's items, each shown after its marker: the marker is no part of the text.
    {"aWordInAListItem", "li", " and a mispelled word.", 7,
     "shift+Right shift+Right shift+Right shift+Right shift+Right shift+Right shift+Right shift+Right shift+Right",
     "mispelled", "misspelled", true},
    {"aListItemFromHomeToEnd", "li", "Teh first line is here.", 0, "shift+End", "Teh first line is here.",
     "The first line is here.", true},
    {"fromInsideOneListItemIntoTheNext", "li", "Teh first line is here.", 4,
     "shift+End shift+Right ctrl+shift+Right ctrl+shift+Right", "first line is here.\nTeh second",
     "first line is here.\nThe second", true},
    {"everyListItemWithAChangeInTwo", "li", "The third is plain.", 0, "ctrl+a",
     "Teh first line is here.\nTeh second has a link and a mispelled word.\nThe third is plain.",
     "The first line is here.\nThe second has a link and a misspelled word.\nThe third is plain.", true},
    {"aRewriteJoiningTwoParagraphs", "p", "The third is plain.", 0, "ctrl+a",
     "Teh first line is here.\nTeh second has a link and a mispelled word.\nThe third is plain.",
     "The first line is here. The second has a link and a misspelled word.\nThe third is plain.", false},
};

INSTANTIATE_TEST_SUITE_P(Blocks, GrammarPolishChromiumEditorBlocksDesktopTest, ::testing::ValuesIn(editorBlocks),
                         [](const ::testing::TestParamInfo<EditorBlocksCase>& param) {
    return std::string(param.param.name);
});

// Blocks of different kinds, with classes and inline styles, selected over two or three of them
// by Ctrl+A or the keys from a caret inside one: the page itself logs its editor's markup, which
// after Insert is the original with the rewrite's words, every block of the kind, classes and
// style it had, and after one Ctrl+Z the original again. A rewrite whose paste would lose a
// block's formatting is undone at once, or not written, and says why.
struct MixedBlocksCase
{
    const char* name;
    const char* markup;
    // Where the caret goes first: the text of its leaf, and the offset there; then the keys.
    const char* caretLeaf;
    qint64 caret;
    const char* keys;
    const char* selected;
    const char* rewrite;
    // The editor's markup after Insert; none where Insert writes nothing and says `failure`.
    const char* written;
    GrammarPolishWriteFailure failure = GrammarPolishWriteFailure::other;
    // The editor's own style.
    const char* editorStyle = "";
    // A drag with the mouse from the caret's place to `offset` of the leaf showing `dragTo`, in
    // place of the keys.
    const char* dragTo = nullptr;
    qint64 dragOffset = 0;
    // How Insert writes it.
    GrammarPolishReplacePath path = GrammarPolishReplacePath::paste;
    // The words the card names as those no write keeps, where nothing is written.
    const char* lostWords = nullptr;
    // The page's own script for its editor.
    const char* pageScript = "";
};

class GrammarPolishChromiumMixedBlocksDesktopTest : public GrammarPolishChromiumCrossLinkDesktopTest,
                                                    public ::testing::WithParamInterface<MixedBlocksCase>
{
protected:
    bool readsPageConsole() const override { return true; }

    QByteArray pageHtml() const override
    {
        return QByteArrayLiteral(R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Editor</title></head><body style="margin:20px">
<div id="e" contenteditable="true" aria-label="Draft" style="width:520px;padding:8px;)")
            + GetParam().editorStyle + QByteArrayLiteral(R"(">)") + GetParam().markup
            + QByteArrayLiteral(R"(</div><script>
const e = document.getElementById('e'); let last = '';
setInterval(() => { const now = e.innerHTML; if (now !== last) { last = now; console.log('dom ' + now); } }, 10);
)") + GetParam().pageScript
            + QByteArrayLiteral(R"(
</script></body></html>
)");
    }

    // The editor's markup once the page logs `expected` (within `limit`); what it logged last.
    QString markupBecomes(const QString& expected, std::chrono::milliseconds limit)
    {
        AccessibilityKit::testing::pollUntil(
            [&] {
            for (const QString& line : consoleLines(QStringLiteral("dom ")))
                m_markup = line;
            return m_markup == expected;
            },
            limit);
        return m_markup;
    }

    // The editor, composed for writes, once the page logs `markup` as its markup.
    void showEditor(const QString& markup, std::optional<AXElementRef>& editor)
    {
        const std::optional<Bus::testing::AccessibleRef> draft = namedElement(QStringLiteral("Draft"));
        ASSERT_TRUE(draft);
        composeForWrites();
        // Keys typed as the program types them: only where the focused field takes no secrets.
        const std::shared_ptr<Platform::Input::KeyboardInput> keyboard = Platform::Input::makeX11KeyboardInput();
        keystrokes = std::make_shared<AXKeystrokeWriter>(
            std::make_shared<SystemKeyEventSink>(keyboard), std::make_shared<SystemHeldModifierProbe>(keyboard),
            frontmostFocusedSecureInput(access.immediate(), [this] { return std::optional<qint32>(pid); }));
        editor = AXElementRef{{draft->service, draft->path.path()}, pid, 1};
        ASSERT_EQ(markupBecomes(markup, 20s).toStdString(), markup.toStdString());
    }

    // The case's selection made from its caret and its rewrite written: the editor then reads as
    // the case says and one Ctrl+Z restores it; or nothing is written and the card says why.
    void writesInPlaceOrSaysWhy(const MixedBlocksCase& c)
    {
        const QString original = QString::fromUtf8(c.markup);
        std::optional<AXElementRef> shown;
        ASSERT_NO_FATAL_FAILURE(showEditor(original, shown));
        const AXElementRef& editor = *shown;
        std::optional<GrammarPolishTarget> target;
        if (c.dragTo)
            ASSERT_NO_FATAL_FAILURE(selectByDrag(editor, c.caretLeaf, c.caret, c.dragTo, c.dragOffset,
                                                 QString::fromUtf8(c.selected), target));
        else
            ASSERT_NO_FATAL_FAILURE(
                selectFromCaret(editor, c.caretLeaf, c.caret, c.keys, QString::fromUtf8(c.selected), target));
        EXPECT_FALSE(target->containsNonTextContent);
        // Firefox measures a page's text once asked: its first answers may have no bounds.
        EXPECT_TRUE(AccessibilityKit::testing::pollUntil(
            [&] {
            const std::optional<GrammarPolishTarget> again = GrammarPolishSelectionTarget::currentTarget(services,
                                                                                                         true);
            return again && again->readOutcome == SelectionReadOutcome::good;
            },
            5s))
            << "no chevron would show beside it";

        const GrammarPolishReplaceOutcome outcome = replaceWith(*target, QString::fromUtf8(c.rewrite));
        if (!c.written) {
            EXPECT_EQ(outcome.path, GrammarPolishReplacePath::failed);
            EXPECT_EQ(outcome.failure, c.failure) << "the card would not say why";
            if (c.lostWords) {
                EXPECT_EQ(outcome.lostWords.toStdString(), c.lostWords)
                    << "the card would not name what it cannot write";
            }
            QThread::msleep(500);
            EXPECT_EQ(markupBecomes(original, 5s).toStdString(), original.toStdString()) << "the editor was changed";
            composition->stop();
            return;
        }
        EXPECT_EQ(outcome.path, c.path);
        const QString written = QString::fromUtf8(c.written);
        EXPECT_EQ(markupBecomes(written, 10s).toStdString(), written.toStdString());

        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+z")}), 0);
        EXPECT_EQ(markupBecomes(original, 10s).toStdString(), original.toStdString())
            << "one Ctrl+Z did not restore it";
        composition->stop();
    }

    QString m_markup;
};

TEST_P(GrammarPolishChromiumMixedBlocksDesktopTest, eachBlockKeepsItsKindClassesAndStyleAndOneUndoRestoresThem)
{
    writesInPlaceOrSaysWhy(GetParam());
}

// Forty paragraphs, the 14th and the 28th of them changed (a misspelling each, `has` as `hes`),
// as written before and after: a range far from both of the editor's ends.
std::string manyParagraphs(bool misspelt, bool asMarkup)
{
    std::string text;
    for (int i = 0; i < 40; ++i) {
        const char* verb = misspelt && (i == 13 || i == 27) ? "hes" : "has";
        const std::string line = "Paragraph number " + std::to_string(i) + " " + verb + " a few words in it.";
        text += asMarkup ? "<p>" + line + "</p>" : (i > 0 ? "\n" : "") + line;
    }
    return text;
}
const std::string manyMarkup = manyParagraphs(true, true);
const std::string manyValue = manyParagraphs(true, false);
const std::string manyRewrite = manyParagraphs(false, false);
const std::string manyWritten = manyParagraphs(false, true);

const char* const colouredSpan =
    R"(<p>Teh first has a <span class="hl" style="color: red;">red mispelled</span> word.</p>)";
const char* const colouredSpanWritten =
    R"(<p>The first has a <span class="hl" style="color: red;">red misspelled</span> word.</p>)";
const char* const tableCells =
    R"(<table><tbody><tr><td>Teh first cell.</td><td>Teh second cell.</td></tr></tbody></table>)";
const char* const nestedList = R"(<ul><li>Teh outer item.<ul><li>Teh inner item.</li></ul></li></ul>)";
const char* const nestedWritten = R"(<ul><li>The outer item.<ul><li>The inner item.</li></ul></li></ul>)";
// A drag from a character's middle starts beside it: the first word stays as it was.
const char* const nestedDragWritten = R"(<ul><li>Teh outer items.<ul><li>The inner item.</li></ul></li></ul>)";

const char* const paragraphAndList =
    R"(<p>Teh list follows hear.</p><ul><li class="item">Teh first item.</li><li>Teh second item.</li></ul>)";
const MixedBlocksCase paragraphAndListByCtrlA{
    "aParagraphAndAListByCtrlA",
    paragraphAndList,
    "Teh list follows hear.",
    0,
    "ctrl+a",
    "Teh list follows hear.\nTeh first item.\nTeh second item.",
    "The list follows here.\nThe first item.\nThe second item.",
    R"(<p>The list follows here.</p><ul><li class="item">The first item.</li><li>The second item.</li></ul>)"};
const MixedBlocksCase fromAParagraphIntoAListByTheKeys{
    "fromAParagraphIntoAListByTheKeys",
    paragraphAndList,
    "Teh list follows hear.",
    4,
    "shift+End shift+Right ctrl+shift+Right ctrl+shift+Right",
    "list follows hear.\nTeh first",
    "list follows here.\nThe first",
    R"(<p>Teh list follows here.</p><ul><li class="item">The first item.</li><li>Teh second item.</li></ul>)"};

// A span with a class alone shows in no attribute the tree gives.
const char* const classedSpan = R"(<p>Teh first has a <span class="hl">red mispelled</span> word.</p>)";
// A page whose script takes a paragraph's own style off when words are written into the editor,
// and gives it back when they are undone: a style the tree does not show.
const char* const styleDroppedOnInput = R"(
let dropped = null;
e.addEventListener('input', (ev) => {
  if (ev.inputType === 'historyUndo' && dropped) { e.children[dropped[0]].setAttribute('style', dropped[1]); dropped = null; return; }
  const at = [...e.children].findIndex((p) => p.className === 'note');
  if (at >= 0 && ev.inputType.startsWith('insert')) { dropped = [at, e.children[at].getAttribute('style')]; e.children[at].removeAttribute('style'); }
});
)";
const char* const styledParagraphs =
    R"(<p class="note" style="margin-left: 2em;">Teh first line is hear.</p><p>Teh second line.</p>)";
// Written, every element as it was; or, where the page's script drops the first paragraph's style,
// read back from the editor's own copy, undone and the reason said.
const MixedBlocksCase aWordOfAParagraphWithAStyleOfItsOwn{
    "aWordOfAParagraphWithAStyleOfItsOwn",
    styledParagraphs,
    "Teh first line is hear.",
    0,
    "ctrl+shift+Right",
    "Teh",
    "The",
    R"(<p class="note" style="margin-left: 2em;">The first line is hear.</p><p>Teh second line.</p>)"};
const MixedBlocksCase aParagraphsStyleThePageDropsOnInput{"aParagraphsStyleThePageDropsOnInput",
                                                          styledParagraphs,
                                                          "Teh first line is hear.",
                                                          0,
                                                          "ctrl+shift+Right",
                                                          "Teh",
                                                          "The",
                                                          nullptr,
                                                          GrammarPolishWriteFailure::changesFormatting,
                                                          "",
                                                          nullptr,
                                                          0,
                                                          GrammarPolishReplacePath::paste,
                                                          nullptr,
                                                          styleDroppedOnInput};
const MixedBlocksCase mixedBlocks[] = {
    {"aHeadingAndAParagraphByCtrlA",
     R"(<h2>Teh first line is hear.</h2><p>Teh second has a <a href="https://example.com/">link</a> and a mispelled word.</p>)",
     "Teh first line is hear.", 4, "ctrl+a", "Teh first line is hear.\nTeh second has a link and a mispelled word.",
     "The first line is here.\nThe second has a link and a misspelled word.",
     R"(<h2>The first line is here.</h2><p>The second has a <a href="https://example.com/">link</a> and a misspelled word.</p>)"},
    {"fromAHeadingIntoAParagraphByTheKeys",
     R"(<h2>Teh first line is hear.</h2><p>Teh second has a <a href="https://example.com/">link</a> and a mispelled word.</p>)",
     "Teh first line is hear.", 4, "shift+End shift+Right ctrl+shift+Right ctrl+shift+Right",
     "first line is hear.\nTeh second", "first line is here.\nThe second",
     R"(<h2>Teh first line is here.</h2><p>The second has a <a href="https://example.com/">link</a> and a mispelled word.</p>)"},
    {"aQuoteAndAParagraphByCtrlA",
     R"(<blockquote>Teh quote is hear.</blockquote><p>Teh reply has a mispelled word.</p>)", "Teh quote is hear.", 0,
     "ctrl+a", "Teh quote is hear.\nTeh reply has a mispelled word.",
     "The quote is here.\nThe reply has a misspelled word.",
     R"(<blockquote>The quote is here.</blockquote><p>The reply has a misspelled word.</p>)"},
    paragraphAndListByCtrlA,
    fromAParagraphIntoAListByTheKeys,
    {"blocksWithAClassAndAnInlineStyleByCtrlA",
     R"(<p class="note" style="color: red;">Teh first line is hear.</p><p class="highlight" style="background-color: yellow;">Teh second has a mispelled word.</p>)",
     "Teh first line is hear.", 0, "ctrl+a", "Teh first line is hear.\nTeh second has a mispelled word.",
     "The first line is here.\nThe second has a misspelled word.",
     R"(<p class="note" style="color: red;">The first line is here.</p><p class="highlight" style="background-color: yellow;">The second has a misspelled word.</p>)"},
    {"fromAStyledBlockIntoAClassedOneByTheKeys",
     R"(<p class="note" style="color: red;">Teh first line is hear.</p><p class="highlight" style="background-color: yellow;">Teh second has a mispelled word.</p>)",
     "Teh first line is hear.", 4, "shift+End shift+Right ctrl+shift+Right ctrl+shift+Right",
     "first line is hear.\nTeh second", "first line is here.\nThe second",
     R"(<p class="note" style="color: red;">Teh first line is here.</p><p class="highlight" style="background-color: yellow;">The second has a mispelled word.</p>)"},
    // Lines a `<br>` apart in no block of their own, as an editor that makes no block for a line
    // leaves them: written with their line break.
    {"linesALineBreakApartByCtrlA", R"(I recieve teh letter.<br>Teh rest stays as written.)", "I recieve teh letter.",
     0, "ctrl+a", "I recieve teh letter.\nTeh rest stays as written.",
     "I receive the letter.\nThe rest stays as written.", R"(I receive the letter.<br>The rest stays as written.)"},
    {"fromOneLineIntoTheNextByTheKeys",
     R"(<div class="body">I recieve teh letter.<br>Teh rest stays as written.</div>)", "I recieve teh letter.", 2,
     "shift+End shift+Right ctrl+shift+Right ctrl+shift+Right", "recieve teh letter.\nTeh rest",
     "receive the letter.\nThe rest", R"(<div class="body">I receive the letter.<br>The rest stays as written.</div>)"},
    // Changes far from both of the editor's ends: the range is made a word at a time, then mended
    // a character at a time.
    {"changesFarApartOverManyParagraphs", manyMarkup.c_str(), "Paragraph number 0 has a few words in it.", 0, "ctrl+a",
     manyValue.c_str(), manyRewrite.c_str(), manyWritten.c_str()},
    // The block between the two changed is written anew, and its inline style, which the tree
    // does not give, with it: from the editor's own markup as copied.
    {"aStyledBlockBetweenTwoChangesIsNotLost",
     R"(<p>Teh one is hear.</p><p style="color: red;">Middle block.</p><p>Teh three is plain.</p>)", "Teh one is hear.",
     0, "ctrl+a", "Teh one is hear.\nMiddle block.\nTeh three is plain.",
     "Teh one is here.\nMiddle block.\nThe three is plain.",
     R"(<p>Teh one is here.</p><p style="color: red;">Middle block.</p><p>The three is plain.</p>)"},
    // The same between a block with a class and a style and one with a class: each kept as it was.
    {"aStyledBlockBetweenAClassedStyledOneAndAClassedOne",
     R"(<p class="note" style="color: blue;">Teh one is hear.</p><p style="color: red;">Middle block.</p><p class="note">Teh three is plain.</p>)",
     "Teh one is hear.", 0, "ctrl+a", "Teh one is hear.\nMiddle block.\nTeh three is plain.",
     "Teh one is here.\nMiddle block.\nThe three is plain.",
     R"(<p class="note" style="color: blue;">Teh one is here.</p><p style="color: red;">Middle block.</p><p class="note">The three is plain.</p>)"},
    // An editor that sets its own font: the browser writes a pasted heading's words in that
    // font, so the paste is read back otherwise, undone, and the card names the heading.
    {"aHeadingInAnEditorWithItsOwnFont",
     R"(<h2>Teh first line is hear.</h2><p>Teh second has a <a href="https://example.com/">link</a> and a mispelled word.</p>)",
     "Teh first line is hear.", 4, "ctrl+a", "Teh first line is hear.\nTeh second has a link and a mispelled word.",
     "The first line is here.\nThe second has a link and a misspelled word.", nullptr,
     GrammarPolishWriteFailure::changesFormatting, "font:15px sans-serif", nullptr, 0, GrammarPolishReplacePath::paste,
     "Teh first line is hear."},
    // A line across a coloured span the tree gives no element for: written in the editor's own
    // markup as copied, the span and its class kept.
    {"aLineAcrossAColouredSpanFromHomeToShiftEnd", colouredSpan, "Teh first has a ", 2, "Home shift+End",
     "Teh first has a red mispelled word.", "The first has a red misspelled word.", colouredSpanWritten},
    {"aWordInsideAColouredSpanByItsKeys", colouredSpan, "red mispelled", 4, "ctrl+shift+Right", "mispelled",
     "misspelled", R"(<p>Teh first has a <span class="hl" style="color: red;">red misspelled</span> word.</p>)"},
    // A span with a class alone: a word in it written in it; a line across it, which Chromium writes
    // with the span moved over the line's first words, read back from the editor's own copy,
    // undone, and the reason said.
    {"aWordInsideASpanWithAClassAlone", classedSpan, "red mispelled", 4, "ctrl+shift+Right", "mispelled", "misspelled",
     R"(<p>Teh first has a <span class="hl">red misspelled</span> word.</p>)"},
    {"aLineAcrossASpanWithAClassAloneFromHomeToShiftEnd", classedSpan, "Teh first has a ", 2, "Home shift+End",
     "Teh first has a red mispelled word.", "The first has a red misspelled word.", nullptr,
     GrammarPolishWriteFailure::changesFormatting},
    aWordOfAParagraphWithAStyleOfItsOwn,
    aParagraphsStyleThePageDropsOnInput,
    // A line of a table's cell, and of a list nested in a list's item: a line like any.
    {"aTableCellsLineFromHomeToShiftEnd", tableCells, "Teh second cell.", 4, "Home shift+End", "Teh second cell.",
     "The second cell.", R"(<table><tbody><tr><td>Teh first cell.</td><td>The second cell.</td></tr></tbody></table>)"},
    {"aNestedListItemsLineFromHomeToShiftEnd", nestedList, "Teh inner item.", 4, "Home shift+End", "Teh inner item.",
     "The inner item.", R"(<ul><li>Teh outer item.<ul><li>The inner item.</li></ul></li></ul>)"},
    // From a list's item into the list nested in it: the list written whole, each item at its depth.
    {"aDragFromAListsItemIntoItsNestedList", nestedList, "Teh outer item.", 0, "", "eh outer item.\nTeh inner item.",
     "eh outer items.\nThe inner item.", nestedDragWritten, GrammarPolishWriteFailure::other, "", "Teh inner item.",
     14},
    {"aNestedListByCtrlA", nestedList, "Teh outer item.", 4, "ctrl+a", "Teh outer item.\nTeh inner item.",
     "The outer item.\nThe inner item.", nestedWritten},
    // The editor's first word changed, a heading before a paragraph: no paste keeps both.
    {"aHeadingsFirstWordBeforeAParagraph", R"(<h2>teh first line.</h2><p>Teh second line.</p>)", "teh first line.", 0,
     "ctrl+a", "teh first line.\nTeh second line.", "The first line.\nThe second line.", nullptr,
     GrammarPolishWriteFailure::changesFormatting},
};

INSTANTIATE_TEST_SUITE_P(MixedBlocks, GrammarPolishChromiumMixedBlocksDesktopTest, ::testing::ValuesIn(mixedBlocks),
                         [](const ::testing::TestParamInfo<MixedBlocksCase>& param) {
    return std::string(param.param.name);
});

// A block's own attribute that the tree does not give, in a block the paste writes anew (Firefox's
// last one; in Chromium one between the two blocks the paste merges into; a list written whole): a
// style that is no colour (the first three show in no text attribute, the next two in the text's),
// an alignment, a direction, a language, a title, an id. Each is kept from the editor's copy.
struct BlockAttribute
{
    const char* name;
    const char* attribute;
};
const BlockAttribute blockAttributes[] = {{"aCentred", R"(style="text-align: center;")"},
                                          {"aPadded", R"(style="padding-left: 2em;")"},
                                          {"anIndented", R"(style="margin-left: 2em;")"},
                                          {"aBold", R"(style="font-weight: bold;")"},
                                          {"aShaded", R"(style="background-color: yellow;")"},
                                          {"anAlignedCentre", R"(align="center")"},
                                          {"aRightToLeft", R"(dir="rtl")"},
                                          {"aFrench", R"(lang="fr")"},
                                          {"aTitled", R"(title="Second")"},
                                          {"anIdentified", R"(id="second")"}};

std::vector<MixedBlocksCase> styledBlocks(bool firefox)
{
    static std::deque<std::string> held;
    const auto kept = [](std::string text) { return held.emplace_back(std::move(text)).c_str(); };
    std::vector<MixedBlocksCase> cases;
    for (const BlockAttribute& block : blockAttributes) {
        const std::string styled = std::string("<p ") + block.attribute + ">";
        if (firefox)
            cases.push_back(
                {kept(std::string(block.name) + "BlockAfterTheFirstByCtrlA"),
                 kept("<p>Teh first line is hear.</p>" + styled + "Teh second has a mispelled word.</p>"),
                 "Teh first line is hear.", 0, "ctrl+a", "Teh first line is hear.\nTeh second has a mispelled word.",
                 "The first line is here.\nThe second has a misspelled word.",
                 kept("<p>The first line is here.</p>" + styled + "The second has a misspelled word.</p>")});
        else
            cases.push_back({kept(std::string(block.name) + "BlockBetweenTwoChanges"),
                             kept("<p>Teh one is hear.</p>" + styled + "Middle block.</p><p>Teh three is plain.</p>"),
                             "Teh one is hear.", 0, "ctrl+a", "Teh one is hear.\nMiddle block.\nTeh three is plain.",
                             "Teh one is here.\nMiddle block.\nThe three is plain.",
                             kept("<p>Teh one is here.</p>" + styled + "Middle block.</p><p>The three is plain.</p>")});
    }
    cases.push_back(
        {"aParagraphAndAnIndentedListByCtrlA",
         R"(<p>Teh list follows hear.</p><ul style="margin-left: 2em;"><li>Teh first item.</li><li>Teh second item.</li></ul>)",
         "Teh list follows hear.", 0, "ctrl+a", "Teh list follows hear.\nTeh first item.\nTeh second item.",
         "The list follows here.\nThe first item.\nThe second item.",
         R"(<p>The list follows here.</p><ul style="margin-left: 2em;"><li>The first item.</li><li>The second item.</li></ul>)"});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(BlockStyles, GrammarPolishChromiumMixedBlocksDesktopTest,
                         ::testing::ValuesIn(styledBlocks(false)),
                         [](const ::testing::TestParamInfo<MixedBlocksCase>& param) {
    return std::string(param.param.name);
});

// The same in Firefox ESR, Debian's own browser, whose blocks keep their words in their own text
// (an embedded element one U+FFFC there) and whose emphasis is an attribute of its text: a word, a
// line with a link, a change across the link or an emphasis, from one block into the next, over a
// block's end and everything, in editors of paragraphs, divisions, a list and blocks of different
// kinds, each read as written (no U+FFFC), Insert writing the rewrite with every block as it was,
// one Ctrl+Z restoring it; or, where its paste would lose a block's formatting, nothing written and
// the reason said.
class GrammarPolishFirefoxBlocksDesktopTest : public GrammarPolishChromiumMixedBlocksDesktopTest
{
protected:
    bool inFirefox() const override { return true; }
};

TEST_P(GrammarPolishFirefoxBlocksDesktopTest, aSelectionIsReadAsWrittenAndWrittenKeepingEveryBlockAndUndoneAtOnce)
{
    writesInPlaceOrSaysWhy(GetParam());
}

const char* const firefoxParagraphs =
    R"(<p>Teh first line is hear.</p><p class="c">Teh second has a <a href="https://example.com/">link</a> and a <b>bold</b> wrd.</p>)";
const char* const firefoxDivisions =
    R"(<div>Teh first line is hear.</div><div>Teh second has a <a href="https://example.com/">link</a> and a mispelled word.</div>)";

// Two items of a list, selected from the first's words to the last's end, and their rewrite.
const char* const firstOfTwoItems = "\u2022 Teh first item.";
const char* const twoItemsSelected = "Teh first item.\nTeh second item.";
const char* const twoItemsRewritten = "The first item.\nThe second item.";

const char* const twoLists =
    R"(<ol><li>Teh first step.</li><li>Teh second step.</li></ol><ul><li>Teh first item.</li><li class="i">Teh second item.</li></ul>)";

const MixedBlocksCase firefoxBlocks[] = {
    {"aWordByItsKeys", firefoxParagraphs, "Teh first line is hear.", 0, "ctrl+shift+Right", "Teh", "The",
     R"(<p>The first line is hear.</p><p class="c">Teh second has a <a href="https://example.com/">link</a> and a <b>bold</b> wrd.</p>)"},
    {"aLineAcrossALinkAndAnEmphasisFromHomeToShiftEnd", firefoxParagraphs, "Teh second has a \uFFFC and a bold wrd.", 6,
     "Home shift+End", "Teh second has a link and a bold wrd.", "The second has a link and a bold word.",
     R"(<p>Teh first line is hear.</p><p class="c">The second has a <a href="https://example.com/">link</a> and a <b>bold</b> word.</p>)"},
    // The emphasis's own words changed inside it, across the link: written in it.
    {"aLineWhoseRewriteChangesAnEmphasissWords", firefoxParagraphs, "Teh second has a \uFFFC and a bold wrd.", 6,
     "Home shift+End", "Teh second has a link and a bold wrd.", "The second has a link and a bolder word.",
     R"(<p>Teh first line is hear.</p><p class="c">The second has a <a href="https://example.com/">link</a> and a <b>bolder</b> word.</p>)"},
    {"aTableCellsLineFromHomeToShiftEnd", tableCells, "Teh second cell.", 4, "Home shift+End", "Teh second cell.",
     "The second cell.", R"(<table><tbody><tr><td>Teh first cell.</td><td>The second cell.</td></tr></tbody></table>)"},
    {"aNestedListItemsLineFromHomeToShiftEnd", nestedList, "\u25E6 Teh inner item.", 4, "Home shift+End",
     "Teh inner item.", "The inner item.", R"(<ul><li>Teh outer item.<ul><li>The inner item.</li></ul></li></ul>)"},
    {"fromAWordsStartByShiftRight", firefoxDivisions, "Teh first line is hear.", 4,
     "shift+Right shift+Right shift+Right shift+Right shift+Right", "first", "First",
     R"(<div>Teh First line is hear.</div><div>Teh second has a <a href="https://example.com/">link</a> and a mispelled word.</div>)"},
    {"paragraphsByCtrlA", firefoxParagraphs, "Teh first line is hear.", 4, "ctrl+a",
     "Teh first line is hear.\nTeh second has a link and a bold wrd.",
     "The first line is here.\nThe second has a link and a bold word.",
     R"(<p>The first line is here.</p><p class="c">The second has a <a href="https://example.com/">link</a> and a <b>bold</b> word.</p>)"},
    {"fromOneDivisionIntoTheNextByTheKeys", firefoxDivisions, "Teh first line is hear.", 4,
     "shift+End shift+Right ctrl+shift+Right ctrl+shift+Right", "first line is hear.\nTeh second",
     "first line is here.\nThe second",
     R"(<div>Teh first line is here.</div><div>The second has a <a href="https://example.com/">link</a> and a mispelled word.</div>)"},
    {"overABlocksEndByShiftDown", firefoxDivisions, "Teh first line is hear.", 0, "shift+Down shift+End",
     "Teh first line is hear.\nTeh second has a link and a mispelled word.",
     "The first line is here.\nThe second has a link and a misspelled word.",
     R"(<div>The first line is here.</div><div>The second has a <a href="https://example.com/">link</a> and a misspelled word.</div>)"},
    // An editor with no padding of its own is as high as its two paragraphs' lines and the margin
    // between them: from inside the first into the second, the range a drag makes, measured at both
    // ends, the band across the editor is its frame.
    {"fromOneParagraphIntoTheNextOfAnEditorAsHighAsTheyAre",
     R"(<p>Teh first line is hear.</p><p>Teh second has a <a href="https://example.com/">link</a> and a mispelled word.</p>)",
     "Teh first line is hear.", 4, "shift+End shift+Right ctrl+shift+Right ctrl+shift+Right",
     "first line is hear.\nTeh second", "first line is here.\nThe second",
     R"(<p>Teh first line is here.</p><p>The second has a <a href="https://example.com/">link</a> and a mispelled word.</p>)",
     GrammarPolishWriteFailure::other, "padding:0"},
    // Over two blocks, the changes in the first alone: written there.
    {"twoBlocksTheChangeInOne", firefoxDivisions, "Teh first line is hear.", 0, "ctrl+a",
     "Teh first line is hear.\nTeh second has a link and a mispelled word.",
     "The first line is here.\nTeh second has a link and a mispelled word.",
     R"(<div>The first line is here.</div><div>Teh second has a <a href="https://example.com/">link</a> and a mispelled word.</div>)"},
    // A paste over several items keeps them, emptied, after what it pasted, items or the list
    // whole; a paste from the block before the list, or on into the block after it, keeps every
    // block. In an editor of the list alone, items alike are typed (each item typed after a Return
    // a copy of the first); items of another class, or holding an emphasis, are not written, the
    // reason said.
    {"aListsAlikeItemsByCtrlA", R"(<ul><li class="a">Teh first item.</li><li class="a">Teh second item.</li></ul>)",
     firstOfTwoItems, 2, "ctrl+a", twoItemsSelected, twoItemsRewritten,
     R"(<ul><li class="a">The first item.</li><li class="a">The second item.</li></ul>)",
     GrammarPolishWriteFailure::other, "", nullptr, 0, GrammarPolishReplacePath::typing},
    {"aListsAlikeItemsWithAnEmphasisByCtrlA", R"(<ul><li>Teh <b>first</b> item.</li><li>Teh second item.</li></ul>)",
     firstOfTwoItems, 2, "ctrl+a", twoItemsSelected, twoItemsRewritten, nullptr,
     GrammarPolishWriteFailure::changesFormatting},
    {"aListsAlikeItemsOneCentredByCtrlA",
     R"(<ul><li>Teh first item.</li><li style="text-align: center;">Teh second item.</li></ul>)", firstOfTwoItems, 2,
     "ctrl+a", twoItemsSelected, twoItemsRewritten, nullptr, GrammarPolishWriteFailure::changesFormatting},
    {"aListsItemsByCtrlA", R"(<ul><li>Teh first item.</li><li class="i">Teh second item.</li></ul>)",
     "\u2022 Teh first item.", 2, "ctrl+a", "Teh first item.\nTeh second item.", "The first item.\nThe second item.",
     nullptr, GrammarPolishWriteFailure::changesFormatting, "", nullptr, 0, GrammarPolishReplacePath::paste,
     "Teh second item."},
    // Only the later items of a list alone selected: every paste over them kept the last emptied too.
    {"aListsLaterItemsByShiftDown",
     R"(<ul><li>One stays.</li><li class="i">Teh second item.</li><li class="j">Teh third item.</li></ul>)",
     "\u2022 Teh second item.", 2, "shift+Down shift+End", "Teh second item.\nTeh third item.",
     "The second item.\nThe third item.", nullptr, GrammarPolishWriteFailure::changesFormatting, "", nullptr, 0,
     GrammarPolishReplacePath::paste, "Teh third item."},
    // Items of their own, the last changed, the editor's empty last line after them: pasted from the
    // first changed item's start to that line's start, a list with the line after it, which the
    // editor takes into the emptied item and that line.
    {"aListsItemsBeforeAnEmptyLastLineByShiftDown",
     R"(<ul><li>Teh first item.</li><li class="i">Teh second item.</li></ul><p class="e"><br></p>)", firstOfTwoItems, 2,
     "shift+Down shift+End", twoItemsSelected, twoItemsRewritten,
     R"(<ul><li>The first item.</li><li class="i">The second item.</li></ul><p class="e"><br></p>)"},
    // That line's own style, which the bus does not give and no copy of the range keeps written:
    // nothing written, the reason said.
    {"aListsItemsBeforeAStyledEmptyLastLineByShiftDown",
     R"(<ul><li>Teh first item.</li><li class="i">Teh second item.</li></ul><p style="text-align: center;"><br></p>)",
     firstOfTwoItems, 2, "shift+Down shift+End", twoItemsSelected, twoItemsRewritten, nullptr,
     GrammarPolishWriteFailure::changesFormatting},
    {"aListsLaterItemsBeforeAnEmptyLastLineByShiftDown",
     R"(<ul><li>One stays.</li><li class="i">Teh second item.</li><li class="j">Teh third item.</li></ul><p><br></p>)",
     "\u2022 Teh second item.", 2, "shift+Down shift+End", "Teh second item.\nTeh third item.",
     "The second item.\nThe third item.",
     R"(<ul><li>One stays.</li><li class="i">The second item.</li><li class="j">The third item.</li></ul><p><br></p>)"},
    // Items of their own, an unchanged item after them: pasted up to that item's start, which the
    // editor keeps as it was, the pasted items before it.
    {"aListsItemsBeforeAnUnchangedItemByCtrlA",
     R"(<ul><li>Teh first item.</li><li class="i">Teh second item.</li><li class="j">The third item.</li></ul>)",
     firstOfTwoItems, 2, "ctrl+a", "Teh first item.\nTeh second item.\nThe third item.",
     "The first item.\nThe second item.\nThe third item.",
     R"(<ul><li>The first item.</li><li class="i">The second item.</li><li class="j">The third item.</li></ul>)"},
    {"aListsItemsWithAnEmphasisBeforeAnUnchangedItemByCtrlA",
     R"(<ul><li>Teh <b>first</b> item.</li><li class="i">Teh second item.</li><li>The third item.</li></ul>)",
     firstOfTwoItems, 2, "ctrl+a", "Teh first item.\nTeh second item.\nThe third item.",
     "The first item.\nThe second item.\nThe third item.",
     R"(<ul><li>The <b>first</b> item.</li><li class="i">The second item.</li><li>The third item.</li></ul>)"},
    {"aListsItemsAfterAParagraphByShiftDown",
     R"(<p class="b">Teh list follows hear.</p><ul><li>Teh first item.</li><li class="i">Teh second item.</li></ul>)",
     "\u2022 Teh first item.", 2, "shift+Down shift+End", "Teh first item.\nTeh second item.",
     "The first item.\nThe second item.",
     R"(<p class="b">Teh list follows hear.</p><ul><li>The first item.</li><li class="i">The second item.</li></ul>)"},
    {"aListsItemsBeforeAParagraphByShiftDown",
     R"(<ul><li class="f">Teh first item.</li><li class="i">Teh second item.</li></ul><p class="a">Teh rest follows.</p>)",
     "\u2022 Teh first item.", 2, "shift+Down shift+End", "Teh first item.\nTeh second item.",
     "The first item.\nThe second item.",
     R"(<ul><li class="f">The first item.</li><li class="i">The second item.</li></ul><p class="a">Teh rest follows.</p>)"},
    // A division or a quote before the list takes a paste's blocks in: written anew from its start.
    {"aListsItemsAfterADivisionByShiftDown",
     R"(<div class="d">Teh list follows hear.</div><ul><li>Teh first item.</li><li class="i">Teh second item.</li></ul>)",
     firstOfTwoItems, 2, "shift+Down shift+End", twoItemsSelected, twoItemsRewritten,
     R"(<div class="d">Teh list follows hear.</div><ul><li>The first item.</li><li class="i">The second item.</li></ul>)"},
    {"aListsItemsAfterAQuoteByShiftDown",
     R"(<blockquote><p>Teh quote is hear.</p></blockquote><ul><li>Teh first item.</li><li class="i">Teh second item.</li></ul>)",
     firstOfTwoItems, 2, "shift+Down shift+End", twoItemsSelected, twoItemsRewritten,
     R"(<blockquote><p>Teh quote is hear.</p></blockquote><ul><li>The first item.</li><li class="i">The second item.</li></ul>)"},
    // A drag ends inside the last item's words: the paste still runs on to the block after's end.
    {"aDragFromOneListItemIntoTheNextBeforeAParagraph",
     R"(<ul><li class="f">Teh first item.</li><li class="i">Teh second item.</li></ul><p class="a">Teh rest follows.</p>)",
     "\u2022 Teh first item.", 3, "", "eh first item.\nTeh seco", "he first items.\nThe seco",
     R"(<ul><li class="f">The first items.</li><li class="i">The second item.</li></ul><p class="a">Teh rest follows.</p>)",
     GrammarPolishWriteFailure::other, "", "\u2022 Teh second item.", 9},
    // A list just before the list: a paste from its last character, or from the first list's words
    // to the second's end, puts the pasted items into it, and one from the second list's start
    // keeps its items emptied; items alike are typed, others pasted with both lists whole over the
    // editor's whole content, which keeps each list as it is pasted.
    {"aListsAlikeItemsAfterAnotherListByShiftDown",
     R"(<ol><li>Teh first step.</li><li>Teh second step.</li></ol><ul><li>Teh first item.</li><li>Teh second item.</li></ul>)",
     firstOfTwoItems, 2, "shift+Down shift+End", twoItemsSelected, twoItemsRewritten,
     R"(<ol><li>Teh first step.</li><li>Teh second step.</li></ol><ul><li>The first item.</li><li>The second item.</li></ul>)",
     GrammarPolishWriteFailure::other, "", nullptr, 0, GrammarPolishReplacePath::typing},
    {"aListsItemsAfterAnotherListByShiftDown", twoLists, firstOfTwoItems, 2, "shift+Down shift+End", twoItemsSelected,
     twoItemsRewritten,
     R"(<ol><li>Teh first step.</li><li>Teh second step.</li></ol><ul><li>The first item.</li><li class="i">The second item.</li></ul>)"},
    {"aListsItemsAfterAnotherListBeforeAnUnchangedItemByShiftDown",
     R"(<ol><li>Teh first step.</li><li>Teh second step.</li></ol><ul><li>Teh first item.</li><li class="i">Teh second item.</li><li class="j">The third item.</li></ul>)",
     firstOfTwoItems, 2, "shift+Down shift+End", twoItemsSelected, twoItemsRewritten,
     R"(<ol><li>Teh first step.</li><li>Teh second step.</li></ol><ul><li>The first item.</li><li class="i">The second item.</li><li class="j">The third item.</li></ul>)"},
    {"twoListsByCtrlA", twoLists, firstOfTwoItems, 2, "ctrl+a",
     "Teh first step.\nTeh second step.\nTeh first item.\nTeh second item.",
     "The first step.\nThe second step.\nThe first item.\nThe second item.",
     R"(<ol><li>The first step.</li><li>The second step.</li></ol><ul><li>The first item.</li><li class="i">The second item.</li></ul>)"},
    {"twoListsAndAParagraphByCtrlA",
     R"(<ol><li>Teh first step.</li><li>Teh second step.</li></ol><ul><li>Teh first item.</li><li class="i">Teh second item.</li></ul><p class="a">Teh rest follows.</p>)",
     firstOfTwoItems, 2, "ctrl+a",
     "Teh first step.\nTeh second step.\nTeh first item.\nTeh second item.\nTeh rest follows.",
     "The first step.\nThe second step.\nThe first item.\nThe second item.\nThe rest follows.",
     R"(<ol><li>The first step.</li><li>The second step.</li></ol><ul><li>The first item.</li><li class="i">The second item.</li></ul><p class="a">The rest follows.</p>)"},
    {"aListItemsLineFromHomeToShiftEnd", R"(<ul><li>Teh first item.</li><li>Teh second item.</li></ul>)",
     "\u2022 Teh second item.", 4, "Home shift+End", "Teh second item.", "The second item.",
     R"(<ul><li>Teh first item.</li><li>The second item.</li></ul>)"},
    {"aHeadingAndAParagraphByCtrlA",
     R"(<h2>Teh first line is hear.</h2><p>Teh second has a <a href="https://example.com/">link</a> and a mispelled word.</p>)",
     "Teh first line is hear.", 4, "ctrl+a", "Teh first line is hear.\nTeh second has a link and a mispelled word.",
     "The first line is here.\nThe second has a link and a misspelled word.",
     R"(<h2>The first line is here.</h2><p>The second has a <a href="https://example.com/">link</a> and a misspelled word.</p>)"},
    // A quote holding a paragraph at either end of the paste: written anew, the paragraph in it.
    {"aQuoteAndAParagraphByCtrlA",
     R"(<blockquote><p>Teh quote is hear.</p></blockquote><p>Teh reply has a mispelled word.</p>)",
     "Teh quote is hear.", 0, "ctrl+a", "Teh quote is hear.\nTeh reply has a mispelled word.",
     "The quote is here.\nThe reply has a misspelled word.",
     R"(<blockquote><p>The quote is here.</p></blockquote><p>The reply has a misspelled word.</p>)"},
    {"aParagraphAndAQuoteByCtrlA",
     R"(<p>Teh reply has a mispelled word.</p><blockquote><p>Teh quote is hear.</p></blockquote>)",
     "Teh reply has a mispelled word.", 0, "ctrl+a", "Teh reply has a mispelled word.\nTeh quote is hear.",
     "The reply has a misspelled word.\nThe quote is here.",
     R"(<p>The reply has a misspelled word.</p><blockquote><p>The quote is here.</p></blockquote>)"},
    // A paste from inside the first block's words keeps that block, its class and style too, and
    // a list after it is written whole to its end.
    paragraphAndListByCtrlA,
    fromAParagraphIntoAListByTheKeys,
    {"aPreformattedBlockAndAParagraphByCtrlA", R"(<pre>Teh code is hear.</pre><p>Teh reply has a mispelled word.</p>)",
     "Teh code is hear.", 0, "ctrl+a", "Teh code is hear.\nTeh reply has a mispelled word.",
     "The code is here.\nThe reply has a misspelled word.",
     R"(<pre>The code is here.</pre><p>The reply has a misspelled word.</p>)"},
    {"aStyledBlockAndAClassedOneByCtrlA",
     R"(<p class="note" style="color: red;">Teh first line is hear.</p><p class="highlight">Teh second has a mispelled word.</p>)",
     "Teh first line is hear.", 0, "ctrl+a", "Teh first line is hear.\nTeh second has a mispelled word.",
     "The first line is here.\nThe second has a misspelled word.",
     R"(<p class="note" style="color: red;">The first line is here.</p><p class="highlight">The second has a misspelled word.</p>)"},
    {"fromAStyledBlockIntoAClassedOneByTheKeys",
     R"(<p class="note" style="color: red;">Teh first line is hear.</p><p class="highlight">Teh second has a mispelled word.</p>)",
     "Teh first line is hear.", 4, "shift+End shift+Right ctrl+shift+Right ctrl+shift+Right",
     "first line is hear.\nTeh second", "first line is here.\nThe second",
     R"(<p class="note" style="color: red;">Teh first line is here.</p><p class="highlight">The second has a mispelled word.</p>)"},
    {"aDragFromAListsItemIntoItsNestedList", nestedList, "\u2022 Teh outer item.\uFFFC", 2, "",
     "h outer item.\nTeh inner item.", "h outer items.\nThe inner item.", nestedDragWritten,
     GrammarPolishWriteFailure::other, "", "\u25E6 Teh inner item.", 16},
    {"aNestedListByCtrlA", nestedList, "\u2022 Teh outer item.\uFFFC", 2, "ctrl+a", "Teh outer item.\nTeh inner item.",
     "The outer item.\nThe inner item.", nestedWritten},
    {"linesALineBreakApartByCtrlA", R"(<div>I recieve teh letter.<br>Teh rest stays as written.</div>)",
     "I recieve teh letter.\nTeh rest stays as written.", 0, "ctrl+a",
     "I recieve teh letter.\nTeh rest stays as written.", "I receive the letter.\nThe rest stays as written.",
     R"(<div>I receive the letter.<br>The rest stays as written.</div>)"},
    {"aLineAcrossAColouredSpanFromHomeToShiftEnd", colouredSpan, "Teh first has a red mispelled word.", 2,
     "Home shift+End", "Teh first has a red mispelled word.", "The first has a red misspelled word.",
     colouredSpanWritten},
    // A drag from one table cell into the next: the browser selects both cells whole, one range
    // each, and tells the first alone; nothing is written and the card says why.
    {"aDragFromOneTableCellIntoTheNext",
     R"(<table><tbody><tr><td>Teh cell is here.</td><td>Teh other cell is mispelled.</td></tr></tbody></table>)",
     "Teh cell is here.", 0, "", "Teh cell is here.", "The cell is here.", nullptr,
     GrammarPolishWriteFailure::joinsOrSplitsBlocks, "", "Teh other cell is mispelled.", 12},
    // The second block's inline style is no attribute the bus gives: written anew from the
    // editor's own markup as copied, it keeps that style.
    {"aStyledBlockAfterTheFirstByCtrlA",
     R"(<p>Teh first line is hear.</p><p style="color: red;">Teh second has a mispelled word.</p>)",
     "Teh first line is hear.", 0, "ctrl+a", "Teh first line is hear.\nTeh second has a mispelled word.",
     "The first line is here.\nThe second has a misspelled word.",
     R"(<p>The first line is here.</p><p style="color: red;">The second has a misspelled word.</p>)"},
    aWordOfAParagraphWithAStyleOfItsOwn,
    aParagraphsStyleThePageDropsOnInput,
};

INSTANTIATE_TEST_SUITE_P(Blocks, GrammarPolishFirefoxBlocksDesktopTest, ::testing::ValuesIn(firefoxBlocks),
                         [](const ::testing::TestParamInfo<MixedBlocksCase>& param) {
    return std::string(param.param.name);
});

INSTANTIATE_TEST_SUITE_P(BlockStyles, GrammarPolishFirefoxBlocksDesktopTest, ::testing::ValuesIn(styledBlocks(true)),
                         [](const ::testing::TestParamInfo<MixedBlocksCase>& param) {
    return std::string(param.param.name);
});

// The pointer resting on a Firefox editor's paragraph that holds a link and an emphasis: that
// paragraph alone is the target, written keeping both, one Ctrl+Z restoring it.
using GrammarPolishFirefoxHoverDesktopTest = GrammarPolishFirefoxBlocksDesktopTest;

TEST_P(GrammarPolishFirefoxHoverDesktopTest, theHoveredParagraphIsRewrittenAloneKeepingItsLinkAndEmphasis)
{
    const MixedBlocksCase& c = GetParam();
    const QString original = QString::fromUtf8(c.markup);
    std::optional<AXElementRef> shown;
    ASSERT_NO_FATAL_FAILURE(showEditor(original, shown));
    const AXElementRef& editor = *shown;
    const std::optional<AXElementRef> paragraph = leaf(editor, QString::fromUtf8(c.caretLeaf));
    ASSERT_TRUE(paragraph);
    std::optional<QRectF> word;
    AccessibilityKit::testing::pollUntil(
        [&] {
        word = services.access->parameterizedBounds(
            AXAttribute::boundsForRange,
            AXParameterValue(AXRange{QString::fromUtf8(c.caretLeaf).indexOf(QStringLiteral("wrd")), 3}), *paragraph);
        return word && !word->isEmpty();
        },
        5s);
    ASSERT_TRUE(word && !word->isEmpty());

    const std::optional<GrammarPolishHoverResolution> answer = hoverAt(word->center());
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->kind, GrammarPolishHoverResolution::Kind::target);
    EXPECT_EQ(answer->target->text.toStdString(), std::string(c.selected));
    EXPECT_FALSE(answer->target->containsNonTextContent);
    ASSERT_TRUE(answer->target->anchor.isSelection());
    EXPECT_LE(answer->target->anchor.rect().top(), word->center().y());
    EXPECT_GE(answer->target->anchor.rect().bottom(), word->center().y());

    const GrammarPolishReplaceOutcome outcome = replaceParagraph(*answer->target, QString::fromUtf8(c.rewrite));
    EXPECT_NE(outcome.path, GrammarPolishReplacePath::failed);
    const QString written = QString::fromUtf8(c.written);
    EXPECT_EQ(markupBecomes(written, 10s).toStdString(), written.toStdString());
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+z")}), 0);
    EXPECT_EQ(markupBecomes(original, 10s).toStdString(), original.toStdString()) << "one Ctrl+Z did not restore it";
    composition->stop();
}

const MixedBlocksCase firefoxHovered[] = {
    {"aParagraphWithALinkAndAnEmphasis", firefoxParagraphs, "Teh second has a \uFFFC and a bold wrd.", 0, "",
     "Teh second has a link and a bold wrd.", "The second has a link and a bold word.",
     R"(<p>Teh first line is hear.</p><p class="c">The second has a <a href="https://example.com/">link</a> and a <b>bold</b> word.</p>)"},
};

INSTANTIATE_TEST_SUITE_P(Rail, GrammarPolishFirefoxHoverDesktopTest, ::testing::ValuesIn(firefoxHovered),
                         [](const ::testing::TestParamInfo<MixedBlocksCase>& param) {
    return std::string(param.param.name);
});

// 250 paragraphs of two leaves each, the second after an emphasis: 500 leaves in all.
class GrammarPolishChromiumManyLeavesDesktopTest : public GrammarPolishChromiumDesktopTest
{
protected:
    QByteArray pageHtml() const override
    {
        QString body;
        for (int i = 0; i < 250; ++i)
            body += QStringLiteral("<p>Leaf %1 <em>stressed</em> tail %1.</p>").arg(i);
        return QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"></head><body>"
                              "<div contenteditable=\"true\" aria-label=\"Draft\">%1</div></body></html>")
            .arg(body)
            .toUtf8();
    }
};

TEST_F(GrammarPolishChromiumManyLeavesDesktopTest,
       theFirst400LeavesComeInDocumentOrderWithTheirFramesAndASelectionIsReadInItsLeaf)
{
    const std::optional<Bus::testing::AccessibleRef> draft = namedElement(QStringLiteral("Draft"));
    ASSERT_TRUE(draft);
    services.access = std::make_shared<LiveGrammarPolishElementAccess>(access.immediate());
    const AXElementRef editor{{draft->service, draft->path.path()}, pid, 1};
    QList<GrammarPolishTextMarkers::StaticTextLeaf> leaves;
    ASSERT_TRUE(AccessibilityKit::testing::pollUntil(
        [&] {
        leaves.clear();
        GrammarPolishTextMarkers::collectStaticTextLeaves(services, editor, 0, leaves, services.now() + 5s);
        return leaves.size() == 400;
        },
        20s))
        << leaves.size();
    for (qsizetype i = 0; i < leaves.size(); ++i) {
        const int paragraph = int(i / 3);
        const QString expected = i % 3 == 0 ? QStringLiteral("Leaf %1 ").arg(paragraph)
            : i % 3 == 1                    ? QStringLiteral("stressed")
                                            : QStringLiteral(" tail %1.").arg(paragraph);
        ASSERT_EQ(leaves[i].text, expected) << i;
    }

    // Read with the leaves, a leaf's frame is the one it gives alone, and the walk without a leaf
    // under the pointer finds the leaf from them. Past the call budget the leaves come one by one
    // without frames, as designed; a loaded machine's Chromium may answer 400 frames that late,
    // so this read has a budget no load here outlasts.
    AXImmediateElementAccess patient(AXCallSite{&access.bus(), 5.0F}, access.elements(), access.lanes(),
                                     fdn::Logger(QStringLiteral("AccessibilityKit.Lane")), 5s);
    services.access = std::make_shared<LiveGrammarPolishElementAccess>(patient);
    const auto forget = qScopeGuard([&] { services.access.reset(); });
    QList<GrammarPolishTextMarkers::StaticTextLeaf> framed;
    ASSERT_TRUE(AccessibilityKit::testing::pollUntil(
        [&] {
        framed.clear();
        GrammarPolishTextMarkers::collectStaticTextLeaves(services, editor, 0, framed, services.now() + 5s, true);
        return !framed.isEmpty() && framed.constFirst().frameRead;
        },
        10s));
    ASSERT_EQ(framed.size(), leaves.size());
    for (qsizetype i = 0; i < framed.size(); i += 7) {
        ASSERT_TRUE(framed[i].frameRead) << i;
        const std::optional<AXRect> alone = services.access->frame(framed[i].element);
        ASSERT_TRUE(alone && framed[i].frame) << i;
        EXPECT_EQ(*framed[i].frame, QRectF(alone->origin.x, alone->origin.y, alone->size.width, alone->size.height))
            << i;
    }
    ASSERT_TRUE(framed[8].frame && !framed[8].frame->isEmpty());
    const auto walked = GrammarPolishLeafTarget::staticTextLeafHit(services, editor, std::nullopt,
                                                                   framed[8].frame->center(), services.now() + 5s);
    ASSERT_TRUE(walked);
    EXPECT_EQ(walked->source, QStringLiteral("tree_walk"));
    EXPECT_EQ(walked->documentIndex, 8);

    // "tail" of the third paragraph, selected in its leaf, is read back there from the block.
    const AXElementRef& tail = leaves[8].element;
    const std::optional<AXOpaqueValueRef> range = services.access->parameterizedOpaque(
        AXAttribute::textMarkerRangeForUIElement, AXParameterValue(tail), editor);
    ASSERT_TRUE(range);
    const auto bounds = range->markerRangeBounds();
    ASSERT_TRUE(bounds);
    const auto* start = std::get_if<Bus::TextPosition>(&bounds->first.value);
    ASSERT_TRUE(start);
    const AXOpaqueValueRef word{
        Bus::TextPositionRange{Bus::TextPosition{start->element, 1}, Bus::TextPosition{start->element, 5}}, range->pid,
        range->generation};
    ASSERT_TRUE(call(*draft, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GrabFocus")));
    std::optional<AXOpaqueValueRef> live;
    EXPECT_TRUE(AccessibilityKit::testing::pollUntil(
        [&] {
        services.access->set(AXAttributeValue(word), AXAttribute::selectedTextMarkerRange, editor);
        live = services.access->opaque(AXAttribute::selectedTextMarkerRange, editor);
        return live && AXOpaqueValueRef::textMarkerRangesEqual(*live, word);
        },
        10s));
    EXPECT_EQ(
        services.access->parameterizedString(AXAttribute::stringForTextMarkerRange, AXParameterValue(word), editor),
        QStringLiteral("tail"));
}

// A KDE editor followed as the program follows it, no event of it registered for. Its widgets say
// they have the focus when their focus proxy, the view, holds it, and the view keeps its caret
// apart from a selection set over the bus. A paragraph under the pointer, the caret at the
// document's end, is rewritten in place: pasted (the writer finds the view), or typed where the
// writer finds no field; the paste undone by one Control+Z.
class GrammarPolishKdeEditorDesktopTest : public GrammarPolishTargetDesktopTest
{
protected:
    void SetUp() override
    {
        GrammarPolishTargetDesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (QStandardPaths::findExecutable(QStringLiteral("kwrite")).isEmpty())
            FAIL() << "kwrite is not installed: run scripts/bootstrap";
        ASSERT_TRUE(windowManager.start());
        window = Bus::testing::startKdeEditor(editor, folder, (paragraph + u'\n').toUtf8());
        ASSERT_FALSE(window.isEmpty()) << "the editor showed no window";
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        pid = qint32(editor.processId());
        const QString bundle = QStringLiteral("kwrite");
        frontmost->setFrontmostApplication(AXFrontmostApplication{pid, bundle});
        const std::shared_ptr<Platform::Input::KeyboardInput> keyboard = Platform::Input::makeX11KeyboardInput();
        composition = composeWith(desktopTextWriterFactory(*bus, access.immediate(), frontmostApplication(),
                                                           std::make_shared<Platform::Clipboard::X11Clipboard>(),
                                                           keyboard),
                                  AccessibilityKit::testing::pendingTreeSessions());
        composition->start();
        useLiveServices(keyboard, bundle);
        // The view is no password field: typed keys go to it.
        keystrokes = std::make_shared<AXKeystrokeWriter>(std::make_shared<SystemKeyEventSink>(keyboard),
                                                         std::make_shared<SystemHeldModifierProbe>(keyboard),
                                                         [] { return AXSecureInputAssessment::notSecure(); });
    }

    void TearDown() override
    {
        composition.reset();
        editor.kill();
        editor.waitForFinished(2000);
        windowManager.stop();
    }

    // The editor's view, once the caret stands at the document's end.
    std::optional<AXElementRef> viewWithTheCaretAtTheEnd()
    {
        Bus::testing::AtspiTestClient atspi(*address, 2s);
        const std::optional<Bus::testing::AccessibleRef> application = QCoro::waitFor(
            atspi.waitForApplication(pid, Bus::testing::startTimeout));
        std::optional<Bus::testing::AccessibleRef> view;
        if (application)
            AccessibilityKit::testing::pollUntil(
                [&] { return (view = Bus::testing::kdeEditorView(atspi, *application)).has_value(); }, 20s);
        if (!view)
            return std::nullopt;
        const AXElementRef element{{view->service, view->path.path()}, pid, 1};
        const bool atTheEnd = AccessibilityKit::testing::pollUntil(
            [&] {
            Bus::testing::tapKdeEditorKey(QStringLiteral("ctrl+End"));
            return QCoro::waitFor(atspi.caretOffset(*view)) == int(paragraph.size() + 1);
            },
            20s);
        return atTheEnd ? std::optional<AXElementRef>(element) : std::nullopt;
    }

    const QString paragraph = QStringLiteral("we went to the the market and bougth some apples .");
    fdn::testing::WindowManager windowManager;
    QTemporaryDir folder;
    QProcess editor;
    QString window;
};

TEST_F(GrammarPolishKdeEditorDesktopTest, theHoveredParagraphIsWrittenInPlaceNotAtTheCaret)
{
    const QString fixed = QStringLiteral("We went to the market and bought some apples.");
    struct Case
    {
        const char* name;
        bool writerFindsNoField;
        GrammarPolishReplacePath path;
    };
    const Case cases[] = {
        {"pasted", false, GrammarPolishReplacePath::paste},
        {"typed where the writer finds no field", true, GrammarPolishReplacePath::typing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<AXElementRef> view = viewWithTheCaretAtTheEnd();
        ASSERT_TRUE(view) << "no view, or its caret is not at the end";
        // Found where the keys go, among the widgets whose focus proxy it is.
        const std::optional<GrammarPolishFocusedField> focused = GrammarPolishFieldReads::focusedEditableField(
            services);
        EXPECT_TRUE(focused && focused->element.isSameElement(*view)) << "the focused field is not the view";
        // The view measures its characters without a height: the point is inside the first line.
        std::optional<QRectF> character;
        ASSERT_TRUE(AccessibilityKit::testing::pollUntil(
            [&] {
            character = services.access->parameterizedBounds(AXAttribute::boundsForRange,
                                                             AXParameterValue(AXRange{4, 1}), *view);
            return character && character->width() > 0;
            },
            10s));
        const QPointF point(character->center().x(), character->top() + 6);
        const std::optional<GrammarPolishTarget> hovered = GrammarPolishHover::ambientTarget(
            services, pid, QStringLiteral("kwrite"), {}, point);
        ASSERT_TRUE(hovered);
        ASSERT_EQ(hovered->text, paragraph);
        if (c.writerFindsNoField)
            services.desktop.insertThroughWriter = [](QString) -> QCoro::Task<AXWriteReceipt> {
                AXWriteReceipt receipt;
                receipt.outcome = AXWriteOutcome::failed(AXWriteFailureReason::noEditableField);
                co_return receipt;
            };
        auto captured = std::make_shared<fdn::testing::CapturedLogLines>();
        services.logger = fdn::Logger(QStringLiteral("t"),
                                      std::make_shared<fdn::testing::CapturingLogHandler>(captured));
        const GrammarPolishReplaceOutcome outcome = fdn::testing::runTask(
            GrammarPolishWriteBack::replace(services, *hovered, fixed, GrammarPolishReplacementSource::ambientParagraph,
                                            GrammarPolishWriteTraceContext{QStringLiteral("t"), QStringLiteral("test")},
                                            GrammarPolishWriteBack::liveRematerializationClient(services),
                                            GrammarPolishWriteBack::livePreflightClient(services)),
            fdn::testing::Guard{15000ms, true});
        EXPECT_EQ(outcome.path, c.path) << captured->lines().join(QLatin1Char('\n')).toStdString();
        const auto text = [&] { return services.access->stringValue(AXAttribute::value, *view).value_or(QString()); };
        EXPECT_EQ(text().toStdString(), QString(fixed + u'\n').toStdString());
        if (c.writerFindsNoField)
            continue;
        ASSERT_TRUE(Bus::testing::tapKdeEditorKey(QStringLiteral("ctrl+z")));
        EXPECT_TRUE(AccessibilityKit::testing::pollUntil([&] { return text() == paragraph + u'\n'; }, 5s))
            << "one Control+Z left " << text().toStdString();
        // The next case starts from the paragraph as it was.
        for (int undo = 0; undo < 10 && text() != paragraph + u'\n'; ++undo) {
            Bus::testing::tapKdeEditorKey(QStringLiteral("ctrl+z"));
            QThread::msleep(100);
        }
    }
}

} // namespace
} // namespace vorela::grammar_polish
