#include "AccessibilityKit/ax_surrounding_labels.h"

#include "ax_field_test_bus.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
namespace Bus = Platform::Accessibility;
using Kind = AXFailure::Kind;

const QString editorBus = QStringLiteral(":1.10");

AXElementRef ref(const QString& path)
{
    return {{editorBus, path}, 100, 0};
}

const AXElementRef focused = ref(QStringLiteral("/field"));
const AXReadBudget wide(4, 48, 64, 2000);

class AXSurroundingLabelsTest : public fdn::testing::FakeClockTest
{
protected:
    void TearDown() override
    {
        // Reads left waiting on the clock end with their test, not as leaks or in the next one.
        fdn::testing::runUntilIdle(clock);
        clock.advance(std::chrono::hours(2));
        fdn::testing::runUntilIdle(clock);
    }

    AXSurroundingLabelsTest() { bus.fake.addApplication(100, editorBus); }

    // A node with its role, title and children (their parent set to it); a description when given.
    void node(const QString& path, const QString& role, const std::optional<QString>& title,
              const QStringList& children = {}, const std::optional<QString>& description = {})
    {
        const Bus::ElementHandle element{editorBus, path};
        bus.fake.setAttribute(element, QStringLiteral("AXRole"), role);
        if (title)
            bus.fake.setAttribute(element, QStringLiteral("AXTitle"), *title);
        else
            bus.fake.setFailure(element, QStringLiteral("AXTitle"), Bus::Status::noValue);
        if (description)
            bus.fake.setAttribute(element, QStringLiteral("AXDescription"), *description);
        QList<Bus::ElementHandle> handles;
        for (const QString& child : children) {
            handles.append({editorBus, child});
            bus.fake.setAttribute({editorBus, child}, QStringLiteral("AXParent"), element);
        }
        if (children.isEmpty())
            bus.fake.setFailure(element, QStringLiteral("AXChildren"), Bus::Status::noValue);
        else
            bus.fake.setAttribute(element, QStringLiteral("AXChildren"), handles);
    }
    // A node with `count` untitled leaf children named /<path>/<i>.
    QStringList leaves(const QString& parent, int count, const QString& titlePrefix = {})
    {
        QStringList paths;
        for (int i = 0; i < count; ++i)
            paths.append(parent + u'/' + QString::number(i));
        node(parent, QStringLiteral("AXGroup"), std::nullopt, paths);
        for (int i = 0; i < count; ++i) {
            const std::optional<QString> title = titlePrefix.isEmpty()
                ? std::nullopt
                : std::optional<QString>(titlePrefix + QString::number(i));
            node(paths[i], QStringLiteral("AXStaticText"), title);
        }
        return paths;
    }

    AXSurroundingLabels collect(const AXReadBudget& budget, fdn::Duration within = 1s)
    {
        const AXReadDeadline deadline = AXReadDeadline::after(within, clock);
        return fdn::testing::runTask(collectSurroundingLabels(focused, budget, deadline, core), clock);
    }
    AXBoundedTreeWalker::Walk walk(const AXReadBudget& budget, const QString& root, fdn::Duration within = 1s)
    {
        const AXReadDeadline deadline = AXReadDeadline::after(within, clock);
        const AXBoundedTreeWalker walker(core, budget);
        auto visit = [this](const AXElementRef& element, const AXAttributeValues&) {
            visited.append(element.element.path);
        };
        // The role is read anyway: asking for it again adds nothing.
        const QList<AXAttributeRequest> requests = {{QStringLiteral("AXTitle"), AXAttributeKind::string},
                                                    {QStringLiteral("AXRole"), AXAttributeKind::string}};
        return fdn::testing::runTask(walker.walk(ref(root), requests, deadline, std::move(visit)), clock);
    }
    qsizetype readCount() const
    {
        qsizetype count = 0;
        for (const auto& call : bus.fake.calls())
            count += call.operation == QStringLiteral("copyMultipleAttributeValues") ? 1 : 0;
        return count;
    }

    testing::FieldTestBus bus{fdn::mainExecutor(), clock};
    AXLaneRegistry lanes{fdn::mainExecutor(), fdn::mainExecutor(), clock};
    AXElementCore core{bus, lanes, [] { return true; }};
    QStringList visited;
};

TEST_F(AXSurroundingLabelsTest, collectsTheDistinctLabelsAroundTheFocusedElement)
{
    node(QStringLiteral("/form"), QStringLiteral("AXGroup"), QStringLiteral("Billing"),
         {QStringLiteral("/name"), QStringLiteral("/field"), QStringLiteral("/tools"), QStringLiteral("/street"),
          QStringLiteral("/space"), QStringLiteral("/again")});
    node(QStringLiteral("/name"), QStringLiteral("AXStaticText"), QStringLiteral("Name"));
    node(QStringLiteral("/field"), QStringLiteral("AXTextField"), QStringLiteral("Own title"));
    node(QStringLiteral("/tools"), QStringLiteral("AXToolbar"), QStringLiteral("Tools"), {QStringLiteral("/bold")});
    node(QStringLiteral("/bold"), QStringLiteral("AXButton"), QStringLiteral("Bold"));
    node(QStringLiteral("/street"), QStringLiteral("AXStaticText"), QString(), {}, QStringLiteral("Street"));
    node(QStringLiteral("/space"), QStringLiteral("AXStaticText"), QStringLiteral(" "));
    node(QStringLiteral("/again"), QStringLiteral("AXStaticText"), QStringLiteral("Name"));

    const AXSurroundingLabels labels = collect(wide);
    // The parent's title counts, the focused element's own does not; the toolbar is counted but
    // neither labelled nor expanded; a title of one space is a label.
    EXPECT_EQ(labels.labels,
              QStringList(
                  {QStringLiteral("Billing"), QStringLiteral("Name"), QStringLiteral("Street"), QStringLiteral(" ")}));
    EXPECT_TRUE(labels.truncations.isEmpty());
    EXPECT_EQ(readCount(), 7);
}

TEST_F(AXSurroundingLabelsTest, keepsSixteenLabels)
{
    leaves(QStringLiteral("/form"), 20, QStringLiteral("Label "));
    bus.fake.setAttribute(focused.element, QStringLiteral("AXParent"),
                          Bus::ElementHandle{editorBus, QStringLiteral("/form")});
    const AXSurroundingLabels labels = collect(wide);
    ASSERT_EQ(labels.labels.size(), 16);
    EXPECT_EQ(labels.labels.first(), QStringLiteral("Label 0"));
    EXPECT_EQ(labels.labels.last(), QStringLiteral("Label 15"));
    EXPECT_TRUE(labels.truncations.isEmpty());
}

TEST_F(AXSurroundingLabelsTest, withoutAReadableParentTheFocusedElementIsTheRoot)
{
    node(QStringLiteral("/field"), QStringLiteral("AXTextField"), QStringLiteral("Own title"),
         {QStringLiteral("/hint")});
    node(QStringLiteral("/hint"), QStringLiteral("AXStaticText"), QStringLiteral("Hint"));
    bus.fake.setFailure(focused.element, QStringLiteral("AXParent"), Bus::Status::noValue);
    const AXSurroundingLabels labels = collect(wide);
    EXPECT_EQ(labels.labels, QStringList{QStringLiteral("Hint")});
    EXPECT_TRUE(labels.truncations.isEmpty());
}

TEST_F(AXSurroundingLabelsTest, aBudgetWithoutTreeWalkReadsNothing)
{
    node(QStringLiteral("/form"), QStringLiteral("AXGroup"), QStringLiteral("Billing"), {QStringLiteral("/field")});
    const AXSurroundingLabels labels = collect(AXReadBudget::forFamily(AXAppFamily::terminal));
    EXPECT_TRUE(labels.labels.isEmpty());
    EXPECT_TRUE(labels.truncations.isEmpty());
    EXPECT_TRUE(bus.fake.calls().isEmpty());
}

TEST_F(AXSurroundingLabelsTest, anExpiredDeadlineReadsNothing)
{
    const AXSurroundingLabels labels = collect(wide, 0ms);
    EXPECT_EQ(labels.truncations, AXReadTruncations{AXReadTruncation::deadlineExpired()});
    EXPECT_TRUE(bus.fake.calls().isEmpty());
}

TEST_F(AXSurroundingLabelsTest, theWalkStopsAtEachCap)
{
    struct Case
    {
        const char* name;
        AXReadBudget budget;
        int children;
        qint64 visited;
        qint64 deepest;
        AXReadTruncations truncations;
    };
    const QList<Case> cases = {
        {"depth 0", AXReadBudget(0, 48, 64, 2000), 3, 1, 0, {AXReadTruncation::depthCapReached(0)}},
        {"browser preset, 30 children",
         AXReadBudget::forFamily(AXAppFamily::chromiumBrowser),
         30,
         25,
         1,
         {AXReadTruncation::childCapReached(24)}},
        {"one node", AXReadBudget(4, 48, 1, 2000), 3, 1, 0, {AXReadTruncation::nodeCapReached(1)}},
        {"no children kept", AXReadBudget(4, 0, 64, 2000), 3, 1, 0, {AXReadTruncation::childCapReached(0)}},
        {"no nodes", AXReadBudget(4, 48, 0, 2000), 3, 0, 0, {AXReadTruncation::nodeCapReached(0)}},
        {"within every cap", wide, 3, 4, 1, {}},
        {"leaves at the depth cap", AXReadBudget(1, 48, 64, 2000), 3, 4, 1, {AXReadTruncation::depthCapReached(1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        visited.clear();
        const QStringList children = leaves(QStringLiteral("/root"), c.children);
        const AXBoundedTreeWalker::Walk result = walk(c.budget, QStringLiteral("/root"));
        EXPECT_EQ(result.visited, c.visited);
        EXPECT_EQ(result.deepest, c.deepest);
        EXPECT_EQ(result.truncations, c.truncations);
        EXPECT_EQ(visited.size(), c.visited);
        if (c.visited > 1) {
            EXPECT_EQ(visited.mid(1), children.mid(0, c.visited - 1));
        }
    }
}

TEST_F(AXSurroundingLabelsTest, aNodeCutByTheDeadlineEndsTheWalk)
{
    leaves(QStringLiteral("/root"), 3);
    bus.fake.setHung(editorBus, true);
    const AXBoundedTreeWalker::Walk result = walk(wide, QStringLiteral("/root"), 50ms);
    const AXReadTruncations expected = {AXReadTruncation::deadlineExpired(),
                                        AXReadTruncation::transportFailed(Kind::timedOut)};
    EXPECT_EQ(result.truncations, expected);
    EXPECT_EQ(result.visited, 0);
    EXPECT_EQ(readCount(), 1);
}

TEST_F(AXSurroundingLabelsTest, theTransportFailureOfOneAttributeIsRecordedAndTheNodeCounted)
{
    leaves(QStringLiteral("/root"), 3, QStringLiteral("Leaf "));
    bus.fake.setFailure({editorBus, QStringLiteral("/root/1")}, QStringLiteral("AXTitle"), Bus::Status::cannotComplete);
    const AXBoundedTreeWalker::Walk result = walk(wide, QStringLiteral("/root"));
    // The node is read, so it counts; its failed attribute is reported once.
    EXPECT_EQ(result.visited, 4);
    EXPECT_EQ(bus.fake.calls().first().name, QStringLiteral("AXRole,AXTitle"));
    EXPECT_EQ(result.truncations, AXReadTruncations{AXReadTruncation::transportFailed(Kind::cannotComplete)});
}

} // namespace
} // namespace AccessibilityKit
