// Target resolution and write-back against real applications over the desktop's accessibility
// bus: a selection in a GTK3 text view and in a Qt text view resolved as a target with a precise
// anchor and rewritten through the accessibility write, verified and read back with the caret
// after the new text; a write over a selection that moved is refused and changes nothing.
#include "GrammarPolish/Target/grammar_polish_selection_target.h"
#include "GrammarPolish/Target/grammar_polish_write_back.h"

#include "AccessibilityKit/ax_keystroke_writer.h"
#include "AccessibilityKit/ax_writer.h"
#include "AccessibilityKit/tests/ax_desktop_write_fixture.h"
#include "Platform/Accessibility/tests/atspi_test_client.h"
#include "Platform/Clipboard/x11_clipboard.h"
#include "Platform/Input/keyboard_input.h"

#include <gtest/gtest.h>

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
        keystrokes = std::make_shared<AXKeystrokeWriter>(std::make_shared<SystemKeyEventSink>(keyboard),
                                                         std::make_shared<SystemHeldModifierProbe>(keyboard),
                                                         [] { return AXSecureInputAssessment::undetermined(); });
        services.access = std::make_shared<LiveGrammarPolishElementAccess>(access.immediate());
        services.desktop.frontmostApplication = [this]() -> std::optional<GrammarPolishFrontmostApplicationSnapshot> {
            const std::optional<AXFrontmostApplication> front = frontmost->frontmostApplication();
            if (!front)
                return std::nullopt;
            return GrammarPolishFrontmostApplicationSnapshot{front->pid, front->bundleId};
        };
        services.desktop.runningApplication = [this](qint32 asked) -> std::optional<GrammarPolishRunningApplication> {
            if (asked != pid)
                return std::nullopt;
            return GrammarPolishRunningApplication{};
        };
        services.desktop.activate = [](qint32) { return true; };
        services.desktop.insertThroughWriter = [this](QString text) {
            return composition->dictationServices().insert(std::move(text), AXWriteFallback::abortAndReport, true);
        };
        services.desktop.typeText = [this](QString text) { return keystrokes->typeText(std::move(text)); };
        services.desktop.pressKey = [this](quint16 key) { return keystrokes->pressKey(key); };
        services.desktop.ownBundleIdentifier = QStringLiteral("vorela");
        services.desktop.primaryScreenHeight = [] { return 0.0; };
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
            fdn::testing::Guard{15000ms, true});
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
                        {QStringLiteral("--view"), QStringLiteral("1"), QStringLiteral("--text"), text,
                         QStringLiteral("--caret"), QString::number(from), QStringLiteral("--select-to"),
                         QString::number(to)},
                        false);
    }
};

TEST_P(GrammarPolishTargetViewTest, aSelectionIsResolvedRewrittenThroughAccessibilityAndReadBack)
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
    EXPECT_EQ(outcome.path, GrammarPolishReplacePath::accessibility);
    EXPECT_EQ(outcome.axSetVerdict, GrammarPolishApplyVerdict::applied);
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

INSTANTIATE_TEST_SUITE_P(Toolkits, GrammarPolishTargetViewTest,
                         ::testing::Values(ViewCase{"gtk3", false}, ViewCase{"qt", true}),
                         [](const ::testing::TestParamInfo<ViewCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace vorela::grammar_polish
