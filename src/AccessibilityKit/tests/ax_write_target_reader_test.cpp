#include "AccessibilityKit/ax_write_target_reader.h"

#include "Foundation/testing/run.h"
#include "Platform/Accessibility/fake_accessibility_bus.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
namespace Bus = Platform::Accessibility;
using Tier = AXVerificationReadTier;
using Timing = AXWriteReadTiming;
using Kind = AXFailure::Kind;

const QString editorBus = QStringLiteral(":1.10");
const QString hungBus = QStringLiteral(":1.11");
const AXElementRef field{{editorBus, QStringLiteral("/field")}, 100, 1};
const AXElementRef hungField{{hungBus, QStringLiteral("/field")}, 101, 1};

QStringList names(const QList<AXAttributeRequest>& requests)
{
    QStringList names;
    for (const AXAttributeRequest& request : requests)
        names.append(request.attribute);
    return names;
}

TEST(AXWriteTargetReaderRequestsTest, requestsFollowTiersAndTiming)
{
    const QString value = QStringLiteral("AXValue");
    const QString range = QStringLiteral("AXSelectedTextRange");
    const QString selected = QStringLiteral("AXSelectedText");
    const QStringList facts{QStringLiteral("AXRole"), QStringLiteral("AXSubrole"), QStringLiteral("AXIsEditable"),
                            QStringLiteral("AXIdentifier"), QStringLiteral("AXPlaceholderValue")};
    struct Case
    {
        const char* name;
        QList<Tier> tiers;
        Timing timing;
        QStringList expected;
    };
    const Case cases[] = {
        {"containment", {Tier::containment}, Timing::verificationWindow, {value, range}},
        {"adjacency", {Tier::selectedTextAdjacency}, Timing::verificationWindow, {value, range, selected}},
        {"anchored",
         {Tier::locationAnchoredValue, Tier::containment},
         Timing::verificationWindow,
         {value, range, selected}},
        {"marker and containment", {Tier::textMarker, Tier::containment}, Timing::verificationWindow, {value, range}},
        {"pre-write", {Tier::containment}, Timing::preWrite, QStringList{value, range} + facts},
        {"pre-write adjacency",
         {Tier::selectedTextAdjacency},
         Timing::preWrite,
         QStringList{value, range, selected} + facts},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(names(AXSystemWriteTargetReader::requests(c.tiers, c.timing)), c.expected);
    }
    const QList<AXAttributeRequest> preWrite = AXSystemWriteTargetReader::requests({}, Timing::preWrite);
    EXPECT_EQ(preWrite[1].kind, AXAttributeKind::range);
    EXPECT_EQ(preWrite[4].kind, AXAttributeKind::boolean);
}

TEST(AXWriteTargetSnapshotTest, derivedSelectionValues)
{
    AXWriteTargetSnapshot none;
    EXPECT_EQ(none.selectionLength(), std::nullopt);
    EXPECT_FALSE(none.hasSelection());
    EXPECT_EQ(none.selectedTextOfSelection(), QString());
    EXPECT_FALSE(none.selectionMatchesSelectedText());

    AXWriteTargetSnapshot caret{QStringLiteral("abc"), AXRange{3, 0}, QStringLiteral("stale"), std::nullopt,
                                std::nullopt};
    EXPECT_EQ(caret.selectionLocation(), 3);
    EXPECT_FALSE(caret.hasSelection());
    EXPECT_EQ(caret.selectedTextOfSelection(), QString());
    EXPECT_FALSE(caret.selectionMatchesSelectedText());

    // "😀b" is three UTF-16 units.
    AXWriteTargetSnapshot selection{QStringLiteral("a😀b"), AXRange{1, 3}, QStringLiteral("😀b"), std::nullopt,
                                    std::nullopt};
    EXPECT_TRUE(selection.hasSelection());
    EXPECT_EQ(selection.selectedTextOfSelection(), QStringLiteral("😀b"));
    EXPECT_TRUE(selection.selectionMatchesSelectedText());
    EXPECT_EQ(selection.focusedElementFacts, std::nullopt);
}

class AXWriteTargetReaderTest : public fdn::testing::FakeClockTest
{
protected:
    AXWriteTargetReaderTest()
    {
        bus.addApplication(100, editorBus);
        bus.addApplication(101, hungBus);
        bus.setHung(hungBus, true);
        set(QStringLiteral("AXValue"), QStringLiteral("hello world"));
        set(QStringLiteral("AXSelectedTextRange"), Bus::TextRange{6, 5});
        set(QStringLiteral("AXSelectedText"), QStringLiteral("world"));
        set(QStringLiteral("AXRole"), QStringLiteral("AXTextField"));
        set(QStringLiteral("AXIsEditable"), true);
        set(QStringLiteral("AXPlaceholderValue"), QStringLiteral("Name"));
        bus.setFailure(field.element, QStringLiteral("AXSubrole"), Bus::Status::noValue);
        const Bus::TextPositionRange markers{{field.element, 6}, {field.element, 11}};
        set(QStringLiteral("AXSelectedTextMarkerRange"), markers);
        set(QStringLiteral("AXStringForTextMarkerRange"), QStringLiteral("world"));
    }
    void set(const QString& attribute, Bus::RawValue value) { bus.setAttribute(field.element, attribute, value); }

    // Without a timing: the verification read's shorthand.
    AXResult<AXWriteTargetSnapshot> read(AXElementRef element, QList<Tier> tiers, std::optional<Timing> timing)
    {
        auto body = [this, element, tiers, timing]() {
            return timing ? reader.snapshot(element, tiers, *timing) : reader.snapshot(element, tiers);
        };
        auto handle = fdn::spawn(fdn::mainExecutor(), std::move(body));
        for (int i = 0; i < 10 && !handle.isFinished(); ++i) {
            fdn::testing::runUntilIdle(clock);
            clock.advance(50ms);
        }
        EXPECT_TRUE(handle.isFinished());
        auto value =
            [](fdn::TaskHandle<AXResult<AXWriteTargetSnapshot>> h) -> QCoro::Task<AXResult<AXWriteTargetSnapshot>> {
            co_return co_await h.value();
        };
        return fdn::testing::runTask(value(handle), clock);
    }
    QStringList operations() const
    {
        QStringList operations;
        for (const Bus::FakeAccessibilityBus::Call& call : bus.calls())
            operations.append(call.operation + u':' + call.name);
        return operations;
    }

    bool trusted = true;
    Bus::FakeAccessibilityBus bus{fdn::mainExecutor(), clock};
    AXLaneRegistry lanes{fdn::mainExecutor(), fdn::mainExecutor(), clock};
    AXSystemWriteTargetReader reader{bus, lanes, [this] { return trusted; }};
};

TEST_F(AXWriteTargetReaderTest, preWriteReadsValueSelectionAndFactsInOneCall)
{
    const AXResult<AXWriteTargetSnapshot> result = read(field, {Tier::locationAnchoredValue, Tier::containment},
                                                        Timing::preWrite);
    ASSERT_FALSE(failureOf(result));
    const AXWriteTargetSnapshot& snapshot = std::get<AXWriteTargetSnapshot>(result);
    EXPECT_EQ(snapshot.value, QStringLiteral("hello world"));
    EXPECT_EQ(snapshot.selectionRange, (AXRange{6, 5}));
    EXPECT_EQ(snapshot.selectedText, QStringLiteral("world"));
    EXPECT_EQ(snapshot.markerText, std::nullopt);
    AXFocusedElementFacts facts;
    facts.role = QStringLiteral("AXTextField");
    facts.editableFlag = true;
    facts.placeholder = QStringLiteral("Name");
    EXPECT_EQ(snapshot.focusedElementFacts, facts);
    ASSERT_EQ(bus.calls().size(), 1);
    EXPECT_EQ(bus.calls()[0].timeout, 250ms);
}

TEST_F(AXWriteTargetReaderTest, verificationReadIsQuickAndHasNoFacts)
{
    const AXResult<AXWriteTargetSnapshot> result = read(field, {Tier::containment}, std::nullopt);
    ASSERT_FALSE(failureOf(result));
    const AXWriteTargetSnapshot& snapshot = std::get<AXWriteTargetSnapshot>(result);
    EXPECT_EQ(snapshot.focusedElementFacts, std::nullopt);
    EXPECT_EQ(snapshot.selectedText, std::nullopt); // present in the field, not asked for
    EXPECT_EQ(bus.calls().last().timeout, 20ms);
}

TEST_F(AXWriteTargetReaderTest, markerTierReadsTheMarkerTextInASecondLaneJob)
{
    const AXResult<AXWriteTargetSnapshot> result = read(field, {Tier::textMarker, Tier::containment},
                                                        Timing::verificationWindow);
    ASSERT_FALSE(failureOf(result));
    const AXWriteTargetSnapshot& snapshot = std::get<AXWriteTargetSnapshot>(result);
    EXPECT_EQ(snapshot.markerText, QStringLiteral("world"));
    EXPECT_EQ(snapshot.selectedText, std::nullopt);
    EXPECT_EQ(operations(),
              (QStringList{QStringLiteral("copyMultipleAttributeValues:AXValue,AXSelectedTextRange"),
                           QStringLiteral("copyAttributeValue:AXSelectedTextMarkerRange"),
                           QStringLiteral("copyParameterizedAttributeValue:AXStringForTextMarkerRange")}));
}

// A browser's editable block: one U+FFFC per paragraph, the words in the paragraphs.
TEST_F(AXWriteTargetReaderTest, aBlockValueIsRebuiltFromTheParagraphsItEmbeds)
{
    const QString object(QChar(0xFFFC));
    const AXElementRef first{{editorBus, QStringLiteral("/field/p1")}, 100, 1};
    const AXElementRef second{{editorBus, QStringLiteral("/field/p2")}, 100, 1};
    set(QStringLiteral("AXValue"), object + object);
    set(QStringLiteral("AXChildren"), QList<Bus::ElementHandle>{first.element, second.element});
    bus.setAttribute(first.element, QStringLiteral("AXRole"), QStringLiteral("AXGroup"));
    bus.setAttribute(first.element, QStringLiteral("AXValue"), QStringLiteral("First line"));
    bus.setAttribute(second.element, QStringLiteral("AXRole"), QStringLiteral("AXGroup"));
    bus.setAttribute(second.element, QStringLiteral("AXValue"), QStringLiteral("Then call Ann"));
    const AXResult<AXWriteTargetSnapshot> result = read(field, {Tier::containment}, Timing::verificationWindow);
    ASSERT_FALSE(failureOf(result));
    EXPECT_EQ(std::get<AXWriteTargetSnapshot>(result).value, QStringLiteral("First line\nThen call Ann"));

    // Children that do not line up leave the value as read.
    set(QStringLiteral("AXChildren"), QList<Bus::ElementHandle>{first.element});
    const AXResult<AXWriteTargetSnapshot> unmatched = read(field, {Tier::containment}, Timing::verificationWindow);
    ASSERT_FALSE(failureOf(unmatched));
    EXPECT_EQ(std::get<AXWriteTargetSnapshot>(unmatched).value, object + object);
}

TEST_F(AXWriteTargetReaderTest, markerTextIsAbsentWhenTheFieldHasNoMarkersOrAnotherKindOfAnswer)
{
    struct Case
    {
        const char* name;
        std::function<void()> script;
    };
    const Case cases[] =
        {
            {"no marker range",
             [this] {
        bus.setFailure(field.element, QStringLiteral("AXSelectedTextMarkerRange"), Bus::Status::noValue);
             }},
            {"not a string", [this] { set(QStringLiteral("AXStringForTextMarkerRange"), qint64(5)); }},
            {"string read fails",
             [this] {
        bus.setFailure(field.element, QStringLiteral("AXStringForTextMarkerRange"), Bus::Status::cannotComplete);
             }},
               };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.script();
        const AXResult<AXWriteTargetSnapshot> result = read(field, {Tier::textMarker}, Timing::verificationWindow);
        ASSERT_FALSE(failureOf(result));
        EXPECT_EQ(std::get<AXWriteTargetSnapshot>(result).markerText, std::nullopt);
        EXPECT_EQ(std::get<AXWriteTargetSnapshot>(result).value, QStringLiteral("hello world"));
    }
}

TEST_F(AXWriteTargetReaderTest, aValueOfAnotherKindLeavesOnlyThatFieldAbsent)
{
    set(QStringLiteral("AXValue"), qint64(42));
    bus.setFailure(field.element, QStringLiteral("AXSelectedText"), Bus::Status::attributeUnsupported);
    const AXResult<AXWriteTargetSnapshot> result = read(field, {Tier::selectedTextAdjacency}, Timing::preWrite);
    ASSERT_FALSE(failureOf(result));
    const AXWriteTargetSnapshot& snapshot = std::get<AXWriteTargetSnapshot>(result);
    EXPECT_EQ(snapshot.value, std::nullopt);
    EXPECT_EQ(snapshot.selectedText, std::nullopt);
    EXPECT_EQ(snapshot.selectionRange, (AXRange{6, 5}));
}

TEST_F(AXWriteTargetReaderTest, transportFailuresFailTheReadFirstByAttributeName)
{
    bus.setFailure(field.element, QStringLiteral("AXValue"), Bus::Status::apiDisabled);
    bus.setFailure(field.element, QStringLiteral("AXSelectedTextRange"), Bus::Status::cannotComplete);
    const AXResult<AXWriteTargetSnapshot> result = read(field, {Tier::containment}, Timing::verificationWindow);
    ASSERT_TRUE(failureOf(result));
    EXPECT_EQ(*failureOf(result), AXFailure(Kind::cannotComplete));
}

TEST_F(AXWriteTargetReaderTest, batchedReadFailuresAreTheSnapshotsFailure)
{
    // The quick messaging time-out ends the call before the lane's budget.
    const AXResult<AXWriteTargetSnapshot> hung = read(hungField, {Tier::containment}, Timing::verificationWindow);
    ASSERT_TRUE(failureOf(hung));
    EXPECT_EQ(*failureOf(hung), AXFailure(Kind::cannotComplete));

    trusted = false;
    const AXResult<AXWriteTargetSnapshot> untrusted = read(field, {Tier::containment}, Timing::preWrite);
    ASSERT_TRUE(failureOf(untrusted));
    EXPECT_EQ(*failureOf(untrusted), AXFailure(Kind::notTrusted));
}

} // namespace
} // namespace AccessibilityKit
