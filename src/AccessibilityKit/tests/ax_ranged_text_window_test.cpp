#include "AccessibilityKit/ax_ranged_text_window.h"

#include "ax_field_test_bus.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
namespace Bus = Platform::Accessibility;
using Slot = AXRangedTextSlot;
using Kind = AXFailure::Kind;

const QString editorBus = QStringLiteral(":1.10");
const AXElementRef field{{editorBus, QStringLiteral("/field")}, 100, 0};

TEST(AXRangedTextWindowPlanTest, asksForEachSideWithinTheWindow)
{
    struct Case
    {
        const char* name;
        qint64 location;
        qint64 length;
        std::optional<qint64> count;
        qint64 window;
        QList<AXRangedTextRequest> requests;
        AXReadTruncations truncations;
    };
    const AXReadTruncation clamped2000 = AXReadTruncation::textWindowClamped(2000);
    const AXReadTruncation noCount = AXReadTruncation::textUnavailable(Kind::noValue);
    const QList<Case> cases = {
        {"caret far inside",
         5000,
         0,
         9000,
         2000,
         {{Slot::before, {3000, 2000}}, {Slot::after, {5000, 2000}}},
         {clamped2000}},
        {"short text", 100, 0, 150, 2000, {{Slot::before, {0, 100}}, {Slot::after, {100, 50}}}, {}},
        {"caret at start", 0, 0, 10, 2000, {{Slot::after, {0, 10}}}, {}},
        {"before clamped only",
         3000,
         0,
         4000,
         2000,
         {{Slot::before, {1000, 2000}}, {Slot::after, {3000, 1000}}},
         {clamped2000}},
        {"long selection, recorded once", 0, 5000, 5000, 2000, {{Slot::selected, {0, 2000}}}, {clamped2000}},
        {"every side clamped",
         3000,
         3000,
         9000,
         2000,
         {{Slot::before, {1000, 2000}}, {Slot::selected, {3000, 2000}}, {Slot::after, {6000, 2000}}},
         {clamped2000}},
        {"no count", 10, 0, std::nullopt, 2000, {{Slot::before, {0, 10}}}, {noCount}},
        {"selection past the count", 8, 5, 10, 2000, {{Slot::before, {0, 8}}, {Slot::selected, {8, 5}}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [requests, truncations] = AXRangedTextWindow::plan(c.location, c.length, c.count, c.window);
        EXPECT_EQ(requests, c.requests);
        EXPECT_EQ(truncations, c.truncations);
    }
}

class AXRangedTextWindowTest : public fdn::testing::FakeClockTest
{
protected:
    void TearDown() override
    {
        // Reads left waiting on the clock end with their test, not as leaks or in the next one.
        fdn::testing::runUntilIdle(clock);
        clock.advance(std::chrono::hours(2));
        fdn::testing::runUntilIdle(clock);
    }

    AXRangedTextWindowTest()
    {
        bus.fake.addApplication(100, editorBus);
        bus.setText(field.element, text);
    }

    QHash<QString, AXAttributeValue> selection(qint64 location, qint64 length) const
    {
        QHash<QString, AXAttributeValue> values;
        values.insert(AXAttribute::numberOfCharacters, qint64(text.size()));
        values.insert(AXAttribute::selectedTextRange, AXRange{location, length});
        return values;
    }
    AXRangedTextWindow read(QHash<QString, AXAttributeValue> values, qint64 window,
                            fdn::Duration within = std::chrono::seconds(1))
    {
        const AXReadDeadline deadline = AXReadDeadline::after(within, clock);
        return fdn::testing::runTask(AXRangedTextWindow::read(field, std::move(values), window, deadline, 120ms, core),
                                     clock);
    }

    const QString text = QStringLiteral("The quick brown fox jumps over the lazy dog");
    bool trusted = true;
    testing::FieldTestBus bus{fdn::mainExecutor(), clock};
    AXLaneRegistry lanes{fdn::mainExecutor(), fdn::mainExecutor(), clock};
    AXElementCore core{bus, lanes, [this] { return trusted; }};
};

TEST_F(AXRangedTextWindowTest, readsTheTextAroundTheSelectionByRange)
{
    // "brown" selected, five characters on each side.
    const AXRangedTextWindow window = read(selection(10, 5), 5);
    EXPECT_EQ(window.before, QStringLiteral("uick "));
    EXPECT_EQ(window.selected, QStringLiteral("brown"));
    EXPECT_EQ(window.after, QStringLiteral(" fox "));
    EXPECT_EQ(window.characterCount, text.size());
    EXPECT_EQ(window.caretRange, (AXRange{10, 5}));
    EXPECT_EQ(window.truncations, AXReadTruncations{AXReadTruncation::textWindowClamped(5)});
    const QList<Bus::TextRange> asked = {{5, 5}, {10, 5}, {15, 5}};
    EXPECT_EQ(bus.askedRanges(), asked);
}

TEST_F(AXRangedTextWindowTest, returnsEarlyWithoutAUsableSelectionOrWindow)
{
    struct Case
    {
        const char* name;
        QHash<QString, AXAttributeValue> values;
        qint64 window;
        std::optional<AXRange> caret;
        AXReadTruncations truncations;
    };
    QHash<QString, AXAttributeValue> noSelection;
    noSelection.insert(AXAttribute::numberOfCharacters, qint64(text.size()));
    QHash<QString, AXAttributeValue> notARange = noSelection;
    notARange.insert(AXAttribute::selectedTextRange, qint64(3));
    const AXReadTruncation unavailable = AXReadTruncation::textUnavailable(Kind::noValue);
    const AXReadTruncation clamped0 = AXReadTruncation::textWindowClamped(0);
    const QList<Case> cases = {
        {"no selection", noSelection, 2000, std::nullopt, {unavailable}},
        {"selection of another kind", notARange, 2000, std::nullopt, {unavailable}},
        {"no selection, no window", noSelection, 0, std::nullopt, {clamped0}},
        {"no window", selection(4, 0), 0, AXRange{4, 0}, {clamped0}},
        {"negative window", selection(4, 0), -5, AXRange{4, 0}, {clamped0}},
        {"negative location", selection(-1, 0), 2000, AXRange{-1, 0}, {unavailable}},
        {"negative length", selection(4, -2), 2000, AXRange{4, -2}, {unavailable}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AXRangedTextWindow window = read(c.values, c.window);
        EXPECT_EQ(window.caretRange, c.caret);
        EXPECT_EQ(window.characterCount, text.size());
        EXPECT_EQ(window.truncations, c.truncations);
        EXPECT_TRUE(window.before.isEmpty() && window.selected.isEmpty() && window.after.isEmpty());
    }
    EXPECT_TRUE(bus.askedRanges().isEmpty());
}

TEST_F(AXRangedTextWindowTest, stopsReadingOnceTheDeadlineHasPassed)
{
    // The machine sleeps through the deadline while the first range is read.
    bus.afterCall = [this] { clock.simulateSystemSleep(2s); };
    const AXRangedTextWindow window = read(selection(10, 5), 2000);
    EXPECT_EQ(window.before, QStringLiteral("The quick "));
    EXPECT_TRUE(window.selected.isEmpty());
    EXPECT_TRUE(window.after.isEmpty());
    EXPECT_EQ(window.truncations, AXReadTruncations{AXReadTruncation::deadlineExpired()});
    EXPECT_EQ(bus.askedRanges().size(), 1);
}

TEST_F(AXRangedTextWindowTest, failedRangesBecomeTruncationsAndReadingGoesOn)
{
    bus.failRanges(field.element, Bus::Status::attributeUnsupported);
    // After the first range the application stops answering.
    bus.afterCall = [this] { bus.fake.setHung(editorBus, true); };
    const AXRangedTextWindow window = read(selection(10, 0), 2000, 50ms);
    EXPECT_TRUE(window.before.isEmpty());
    EXPECT_TRUE(window.after.isEmpty());
    const AXReadTruncations expected = {AXReadTruncation::textUnavailable(Kind::attributeUnsupported),
                                        AXReadTruncation::transportFailed(Kind::timedOut)};
    EXPECT_EQ(window.truncations, expected);
    EXPECT_EQ(bus.askedRanges().size(), 2);
}

TEST_F(AXRangedTextWindowTest, anUntrustedProgramRecordsOneTransportFailure)
{
    trusted = false;
    const AXRangedTextWindow window = read(selection(10, 5), 2000);
    EXPECT_EQ(window.truncations, AXReadTruncations{AXReadTruncation::transportFailed(Kind::notTrusted)});
    EXPECT_TRUE(bus.askedRanges().isEmpty());
}

TEST_F(AXRangedTextWindowTest, noSideAsksForMoreThanAMillionUnits)
{
    const QString huge(3'000'000, QLatin1Char('x'));
    bus.setText(field.element, huge);
    QHash<QString, AXAttributeValue> values;
    values.insert(AXAttribute::numberOfCharacters, qint64(huge.size()));
    values.insert(AXAttribute::selectedTextRange, AXRange{1'500'000, 0});
    const AXRangedTextWindow window = read(values, 5'000'000);
    const QList<Bus::TextRange> asked = {{500'000, 1'000'000}, {1'500'000, 1'000'000}};
    EXPECT_EQ(bus.askedRanges(), asked);
    EXPECT_EQ(window.before.size(), 1'000'000);
    EXPECT_EQ(window.truncations, AXReadTruncations{AXReadTruncation::textWindowClamped(1'000'000)});
}

} // namespace
} // namespace AccessibilityKit
