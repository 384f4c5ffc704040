// The focus-context reader over the real accessibility bus against the GTK3 and Qt 6 text
// targets: a selection after an emoji (GTK counts characters, Qt UTF-16 units), a placeholder
// and a label above the field.
#include "AccessibilityKit/ax_focus_context_reader.h"

#include "Foundation/clock.h"
#include "Platform/Accessibility/atspi_accessibility_bus.h"
#include "Platform/Accessibility/tests/text_target.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
namespace Bus = Platform::Accessibility;
using Platform::Accessibility::testing::FocusedTarget;
using Platform::Accessibility::testing::TextTarget;

const QString text = QString::fromUtf8("Hi \xF0\x9F\x98\x80 Ann, bye");

class AXFocusContextReaderDesktopTest : public Bus::testing::DesktopTest
{
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Qt registers on the bus only when accessibility is on at its start.
        auto enable = [this] { return bus.requestTrust(1s); };
        auto enabling = fdn::spawn(bus.executor(), std::move(enable));
        ASSERT_TRUE(QCoro::waitFor(enabling.value()));
    }

    // The field's text with "Ann" selected, a placeholder and a label; `caret` and `selectTo`
    // in the target's own units.
    std::optional<AXElementRef> start(TextTarget& target, const QString& program, int caret, int selectTo)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The test runner asks for Qt's offscreen platform, which has no accessibility.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        const QStringList arguments = {QStringLiteral("--text"),        text,
                                       QStringLiteral("--caret"),       QString::number(caret),
                                       QStringLiteral("--select-to"),   QString::number(selectTo),
                                       QStringLiteral("--placeholder"), QStringLiteral("Say hello"),
                                       QStringLiteral("--label"),       QStringLiteral("Recipient")};
        const std::optional<FocusedTarget> started = startFocused(target, program, arguments, environment);
        if (!started)
            return std::nullopt;
        return AXElementRef{{started->field.service, started->field.path.path()}, qint32(target.processId()), 1};
    }

    // Where the placeholder shows: as such, or (Qt 6.4) as the field's name, the label.
    struct Placeholder
    {
        std::optional<QString> placeholder;
        std::optional<QString> label;
    };

    void expectContext(const AXElementRef& field, const Placeholder& expected)
    {
        // Generous per call: a loaded desktop answers slowly; the caps are the unit tests' matter.
        const AXReadBudget budget(4, 48, 64, 2000, 2s);
        const std::optional<AXFocusContextOutcome> read = QCoro::waitFor(readContext(field, budget));
        ASSERT_TRUE(read);
        const AXFocusContextOutcome& outcome = *read;
        ASSERT_TRUE(outcome.isComplete()) << outcome.truncations().size();
        const AXFocusContext context = *outcome.context();
        EXPECT_EQ(context.role, QStringLiteral("AXTextField"));
        EXPECT_TRUE(context.isEditable);
        EXPECT_EQ(context.placeholder, expected.placeholder);
        EXPECT_EQ(context.label, expected.label);
        EXPECT_EQ(context.characterCount, text.size());
        EXPECT_EQ(context.caretRange, (AXRange{6, 3}));
        EXPECT_EQ(context.textBeforeCursor, QString::fromUtf8("Hi \xF0\x9F\x98\x80 "));
        EXPECT_EQ(context.selectedText, QStringLiteral("Ann"));
        EXPECT_EQ(context.textAfterCursor, QStringLiteral(", bye"));
        EXPECT_TRUE(context.surroundingLabels.contains(QStringLiteral("Recipient")))
            << context.surroundingLabels.join(u'|').toStdString();
    }

    // The outcome has no empty state to wait into.
    QCoro::Task<std::optional<AXFocusContextOutcome>> readContext(AXElementRef field, AXReadBudget budget)
    {
        const AXFocusContextOutcome outcome = co_await reader.readContext(field, budget, AXReadDeadline::after(10s));
        co_return outcome;
    }

    Bus::AtspiAccessibilityBus bus;
    AXLaneRegistry lanes{bus.executor(), fdn::mainExecutor(), fdn::SystemClock::instance()};
    AXElementCore core{bus, lanes, [] { return true; }};
    AXBoundedFocusContextReader reader{core};
};

TEST_F(AXFocusContextReaderDesktopTest, readsTheContextOfTheGtkAndQtFields)
{
    {
        SCOPED_TRACE("GTK3");
        TextTarget gtk;
        // Character offsets: the emoji is one.
        const std::optional<AXElementRef> field = start(gtk, QStringLiteral(VORELA_GTK_TEXT_TARGET), 5, 8);
        ASSERT_TRUE(field);
        expectContext(*field, {QStringLiteral("Say hello"), std::nullopt});
    }
    {
        SCOPED_TRACE("Qt 6");
        TextTarget qt;
        // UTF-16 offsets: the emoji is two.
        const std::optional<AXElementRef> field = start(qt, QStringLiteral(VORELA_QT_TEXT_TARGET), 6, 9);
        ASSERT_TRUE(field);
        expectContext(*field, {std::nullopt, QStringLiteral("Say hello")});
    }
}

// A range asks the application for the text up to the range's end only: a whole value above the
// transfer limit does not stand in the way of a window near its start.
TEST_F(AXFocusContextReaderDesktopTest, aGtkRangeConvertsThroughItsPrefix)
{
    TextTarget gtk;
    const std::optional<AXElementRef> field = start(gtk, QStringLiteral(VORELA_GTK_TEXT_TARGET), 5, 8);
    ASSERT_TRUE(field);
    Bus::Limits limits;
    limits.maxTextLength = text.size() - 2;
    Bus::AtspiAccessibilityBus limitedBus(limits);
    AXLaneRegistry limitedLanes{limitedBus.executor(), fdn::mainExecutor(), fdn::SystemClock::instance()};
    AXElementCore limitedCore{limitedBus, limitedLanes, [] { return true; }};
    auto before = [&limitedCore, element = *field]() {
        return limitedCore.parameterizedValue(QStringLiteral("AXStringForRange"), AXRange{0, 6}, element,
                                              AXAttributeKind::string, 2s);
    };
    auto reading = fdn::spawn(fdn::mainExecutor(), std::move(before));
    const AXResult<AXAttributeValue> read = QCoro::waitFor(reading.value());
    ASSERT_FALSE(failureOf(read)) << int(failureOf(read)->kind());
    EXPECT_EQ(std::get<AXAttributeValue>(read), AXAttributeValue(QString::fromUtf8("Hi \xF0\x9F\x98\x80 ")));
}

} // namespace
} // namespace AccessibilityKit
