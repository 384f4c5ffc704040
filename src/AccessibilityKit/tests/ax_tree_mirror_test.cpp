#include "AccessibilityKit/ax_tree_mirror.h"

#include "AccessibilityKit/ax_element_core.h"
#include "Foundation/testing/run.h"
#include "Platform/Accessibility/fake_accessibility_bus.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
namespace Bus = Platform::Accessibility;
using Kind = AXFailure::Kind;

const QString editorBus = QStringLiteral(":1.20");
const AXElementRef field{{editorBus, QStringLiteral("/field")}, 100, 7};

AXValueStorage storage(std::initializer_list<std::pair<const char*, AXAttributeValue>> entries)
{
    AXValueStorage values;
    for (const auto& [name, value] : entries)
        values.insert(QString::fromLatin1(name), value);
    return values;
}

const AXRange selection{3, 2};

TEST(AXMirroredNodeTest, protectedNodesKeepEverythingButTheirText)
{
    struct Case
    {
        const char* name;
        AXValueStorage values;
        bool secureInput;
        bool keepsText;
    };
    const QString role = QStringLiteral("AXTextField");
    const QString text = QStringLiteral("hello");
    const QList<Case> cases = {
        {"plain", storage({{"AXRole", role}, {"AXValue", text}, {"AXNumberOfCharacters", qint64(5)}}), false, true},
        {"identifier names a card code",
         storage({{"AXRole", role}, {"AXIdentifier", QStringLiteral("card-CVV")}, {"AXValue", text}}), false, false},
        {"placeholder names a secret",
         storage({{"AXRole", role}, {"AXPlaceholderValue", QStringLiteral("Your Password")}, {"AXValue", text}}), false,
         false},
        {"secure subrole",
         storage({{"AXRole", role}, {"AXSubrole", QStringLiteral("AXSecureTextField")}, {"AXValue", text}}), false,
         false},
        {"secure role", storage({{"AXRole", QStringLiteral("AXSecureTextField")}, {"AXValue", text}}), false, false},
        {"secure input", storage({{"AXRole", role}, {"AXValue", text}}), true, false},
        {"no role", storage({{"AXValue", text}}), false, false},
        {"role of another type", storage({{"AXRole", true}, {"AXValue", text}}), false, false},
    };
    for (const Case& c : cases) {
        AXValueStorage values = c.values;
        values.insert(QStringLiteral("AXSelectedTextRange"), selection);
        const AXMirroredNode node(field, 0, values, c.secureInput);
        EXPECT_EQ(node.text.has_value(), c.keepsText) << c.name;
        EXPECT_EQ(node.selectedRange, selection) << c.name;
        if (!c.keepsText) {
            EXPECT_EQ(node.characterCount, std::nullopt) << c.name;
        }
    }
}

TEST(AXMirroredNodeTest, valuesOfAnotherTypeOrNoValuesLeaveFieldsAbsent)
{
    const AXMirroredNode node(field, 0, storage({{"AXRole", QStringLiteral("AXTextArea")}, {"AXValue", qint64(4)}}),
                              false);
    EXPECT_EQ(node.role, QStringLiteral("AXTextArea"));
    EXPECT_EQ(node.text, std::nullopt);

    AXMirroredNode bare;
    bare.element = field;
    bare.depth = 1;
    EXPECT_EQ(AXMirroredNode(field, 1, {}, false), bare);
}

TEST(AXMirroredNodeTest, mergingReplacesOnlyTheReReadGroupsUnlessTheNodeBecameProtected)
{
    const AXMirroredNode node(field, 0,
                              storage({{"AXRole", QStringLiteral("AXTextField")},
                                       {"AXIsEditable", true},
                                       {"AXValue", QStringLiteral("draft")},
                                       {"AXNumberOfCharacters", qint64(5)},
                                       {"AXSelectedTextRange", AXRange{0, 0}}}),
                              false);

    const AXMirroredNode moved = node.merging(storage({{"AXSelectedTextRange", selection}}), AXInterest::selection,
                                              false);
    EXPECT_EQ(moved.text, QStringLiteral("draft"));
    EXPECT_EQ(moved.selectedRange, selection);

    const AXMirroredNode nowSecret = node.merging(
        storage({{"AXSelectedTextRange", selection}, {"AXIdentifier", QStringLiteral("pincode")}}),
        AXInterest::selection, false);
    EXPECT_EQ(nowSecret.identifier, QStringLiteral("pincode"));
    EXPECT_EQ(nowSecret.text, std::nullopt);
    EXPECT_EQ(nowSecret.characterCount, std::nullopt);

    const AXMirroredNode reRole = node.merging(storage({{"AXRole", QStringLiteral("AXTextArea")}}), AXInterest::role,
                                               false);
    EXPECT_EQ(reRole.role, QStringLiteral("AXTextArea"));
    EXPECT_EQ(reRole.isEditable, std::nullopt);
    EXPECT_EQ(reRole.text, QStringLiteral("draft"));
}

TEST(AXMirroredNodeTest, nodesDifferingOnlyInGenerationAreEquivalentButNotEqual)
{
    const AXValueStorage values = storage({{"AXRole", QStringLiteral("AXTextField")}});
    AXElementRef again = field;
    again.generation = 99;
    const AXMirroredNode first(field, 0, values, false);
    const AXMirroredNode second(again, 0, values, false);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.isEquivalent(second));
    AXElementRef other = field;
    other.element.path = QStringLiteral("/other");
    EXPECT_FALSE(first.isEquivalent(AXMirroredNode(other, 0, values, false)));

    const AXTreeMirror mirror{QUuid::createUuid(), 100, AXInterest::value, 0, first, {}};
    EXPECT_EQ(mirror.nodeCount(), 1);
    EXPECT_EQ(mirror.nodes(), QList<AXMirroredNode>{first});
}

TEST(AXTrackedWriteInputsTest, takesValuesOfTheirTypesOnly)
{
    const AXTrackedWriteInputs inputs(field,
                                      storage({{"AXValue", QStringLiteral("typed")},
                                               {"AXSelectedTextRange", selection},
                                               {"AXNumberOfCharacters", QStringLiteral("5")}}));
    EXPECT_EQ(inputs.text, QStringLiteral("typed"));
    EXPECT_EQ(inputs.selectedRange, selection);
    EXPECT_EQ(inputs.characterCount, std::nullopt);
    EXPECT_EQ(AXTrackedWriteInputs::writeInputRequests().size(), 3);
}

class AXTreeWalkerTest : public fdn::testing::FakeClockTest
{
protected:
    AXTreeWalkerTest()
    {
        bus.addApplication(100, editorBus);
        bus.setAttribute(field.element, QStringLiteral("AXRole"), QStringLiteral("AXTextField"));
        bus.setAttribute(field.element, QStringLiteral("AXValue"), QStringLiteral("draft"));
        bus.setAttribute(field.element, QStringLiteral("AXSelectedTextRange"), Bus::TextRange{1, 0});
    }

    AXMirroredNode rootNode(bool secureInput = false)
    {
        AXValueStorage values = storage(
            {{"AXRole", QStringLiteral("AXTextField")}, {"AXValue", QStringLiteral("old")}});
        return AXMirroredNode(field, 0, values, secureInput);
    }

    template<typename T>
    T run(QCoro::Task<T> task)
    {
        return fdn::testing::runTask(std::move(task), clock);
    }

    bool trusted = true;
    Bus::FakeAccessibilityBus bus{fdn::mainExecutor(), clock};
    AXLaneRegistry lanes{fdn::mainExecutor(), fdn::mainExecutor(), clock};
    AXElementCore core{bus, lanes, [this] { return trusted; }, 100ms};
    AXTreeWalker walker{&core, 16};
};

TEST_F(AXTreeWalkerTest, readsOnlyTheGivenFields)
{
    const AXResult<AXMirroredNode> read = run(walker.readNode(rootNode(), AXInterest::selection, false));
    ASSERT_TRUE(std::holds_alternative<AXMirroredNode>(read));
    EXPECT_EQ(std::get<AXMirroredNode>(read).text, QStringLiteral("old"));
    EXPECT_EQ(std::get<AXMirroredNode>(read).selectedRange, (AXRange{1, 0}));
    ASSERT_EQ(bus.calls().size(), 1);
    EXPECT_EQ(bus.calls().first().name, QStringLiteral("AXSelectedTextRange"));
}

TEST_F(AXTreeWalkerTest, anInterestWithoutAttributesReadsNothingButAppliesSecureInput)
{
    trusted = false;
    const AXResult<AXMirroredNode> read = run(walker.readNode(rootNode(), AXInterest::children, true));
    ASSERT_TRUE(std::holds_alternative<AXMirroredNode>(read));
    EXPECT_EQ(std::get<AXMirroredNode>(read).text, std::nullopt);
    EXPECT_TRUE(bus.calls().isEmpty());
}

TEST_F(AXTreeWalkerTest, aFailedReadAnswersTheFailure)
{
    trusted = false;
    EXPECT_EQ(std::get<AXFailure>(run(walker.readNode(rootNode(), AXInterest::value, false))), Kind::notTrusted);
    trusted = true;
    AXMirroredNode gone = rootNode();
    gone.element.element.path = QStringLiteral("/gone");
    EXPECT_EQ(std::get<AXFailure>(run(walker.readNode(gone, AXInterest::value, false))), Kind::invalidElement);
}

TEST_F(AXTreeWalkerTest, readsTheFirstChildrenInOrderAndLeavesOutUnreadableOnes)
{
    QList<Bus::ElementHandle> children;
    for (int i = 0; i < 20; ++i) {
        const Bus::ElementHandle child{editorBus, QStringLiteral("/child/%1").arg(i)};
        children.append(child);
        if (i != 2)
            bus.setAttribute(child, QStringLiteral("AXRole"), QStringLiteral("AXStaticText"));
    }
    bus.setAttribute(field.element, QStringLiteral("AXChildren"), children);
    const QList<AXAttributeRequest> requests = AXInterest::role.attributeRequests();

    const QList<AXMirroredNode> nodes = run(walker.readChildren(field, requests, false));
    ASSERT_EQ(nodes.size(), 15);
    QStringList paths;
    for (const AXMirroredNode& node : nodes) {
        EXPECT_EQ(node.depth, 1);
        EXPECT_EQ(node.role, QStringLiteral("AXStaticText"));
        paths.append(node.element.element.path);
    }
    EXPECT_EQ(paths.first(), QStringLiteral("/child/0"));
    EXPECT_EQ(paths.at(2), QStringLiteral("/child/3"));
    EXPECT_EQ(paths.last(), QStringLiteral("/child/15"));

    const AXTreeWalker none{&core, 0};
    EXPECT_TRUE(run(none.readChildren(field, requests, false)).isEmpty());
}

TEST_F(AXTreeWalkerTest, anUnreadableChildrenListGivesNoChildren)
{
    bus.setFailure(field.element, QStringLiteral("AXChildren"), Bus::Status::cannotComplete);
    EXPECT_TRUE(run(walker.readChildren(field, AXInterest::role.attributeRequests(), false)).isEmpty());
}

} // namespace
} // namespace AccessibilityKit
