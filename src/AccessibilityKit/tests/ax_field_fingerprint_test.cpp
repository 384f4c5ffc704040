#include "AccessibilityKit/ax_field_fingerprint.h"
#include "AccessibilityKit/tests/ax_field_test_fixture.h"

namespace AccessibilityKit {
namespace {

using namespace testing;
using Ownership = AXCaptureFocusOwnership;

const AXElementRef field = pageElement(QStringLiteral("/field"));
const AXElementRef window = pageElement(QStringLiteral("/window"));
const AXElementRef candidate = pageElement(QStringLiteral("/replacement"), 7);

// A labelled text field in a window, 200 × 40 at (100, 100).
class LogicalFieldFingerprintTest : public FieldAccessTest
{
protected:
    LogicalFieldFingerprintTest()
    {
        describe(field);
        describe(candidate);
    }
    void describe(const AXElementRef& element)
    {
        set(element, "AXRole", QStringLiteral("AXTextField"));
        set(element, "AXSubrole", QStringLiteral("AXSearchField"));
        fail(element, "AXIdentifier", Bus::Status::attributeUnsupported);
        set(element, "AXDescription", QStringLiteral("Search mail"));
        set(element, "AXPosition", Bus::Point{100, 100});
        set(element, "AXSize", Bus::Size{200, 40});
        set(element, "AXWindow", window.element);
    }
    LogicalFieldFingerprint fingerprint()
    {
        const std::optional<LogicalFieldFingerprint> made = LogicalFieldFingerprint::make(field, std::nullopt, access);
        if (!made) {
            ADD_FAILURE() << "no fingerprint";
            std::abort();
        }
        return *made;
    }
};

TEST_F(LogicalFieldFingerprintTest, recordsWhatIdentifiesTheField)
{
    const LogicalFieldFingerprint made = fingerprint();
    EXPECT_EQ(made.pid(), pagePid);
    EXPECT_EQ(made.role(), QStringLiteral("AXTextField"));
    EXPECT_EQ(made.subrole(), QStringLiteral("AXSearchField"));
    EXPECT_EQ(made.identifier(), std::nullopt);
    EXPECT_EQ(made.description(), QStringLiteral("Search mail"));
    EXPECT_EQ(made.frame(), (AXRect{{100, 100}, {200, 40}}));
    ASSERT_TRUE(made.container());
    EXPECT_TRUE(made.container()->isSameElement(window));

    // Facts spare the role, subrole and identifier reads.
    AXFocusedElementFacts facts;
    facts.role = QStringLiteral("AXTextArea");
    facts.identifier = QStringLiteral("body");
    const std::optional<LogicalFieldFingerprint> fromFacts = LogicalFieldFingerprint::make(field, facts, access);
    ASSERT_TRUE(fromFacts);
    EXPECT_EQ(fromFacts->role(), QStringLiteral("AXTextArea"));
    EXPECT_EQ(fromFacts->identifier(), QStringLiteral("body"));
}

TEST_F(LogicalFieldFingerprintTest, onlyTextFieldsWithAFrameHaveOne)
{
    const struct
    {
        const char* name;
        std::function<void(LogicalFieldFingerprintTest&)> change;
    } cases[] =
        {
            {"web area", [](auto& t) { t.set(field, "AXRole", QStringLiteral("AXWebArea")); }},
            {"no role", [](auto& t) { t.fail(field, "AXRole", Bus::Status::noValue); }},
            {"no frame", [](auto& t) { t.fail(field, "AXSize", Bus::Status::cannotComplete); }},
            {"no width",
             [](auto& t) {
        t.set(field, "AXSize", Bus::Size{0, 40});
             }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        describe(field);
        c.change(*this);
        EXPECT_EQ(LogicalFieldFingerprint::make(field, std::nullopt, access), std::nullopt);
    }
    // Without a window the top-level element stands in; without both there is no container.
    describe(field);
    fail(field, "AXWindow", Bus::Status::attributeUnsupported);
    set(field, "AXTopLevelUIElement", window.element);
    EXPECT_TRUE(fingerprint().container());
    fail(field, "AXTopLevelUIElement", Bus::Status::attributeUnsupported);
    EXPECT_EQ(fingerprint().container(), std::nullopt);
}

TEST_F(LogicalFieldFingerprintTest, judgesAReplacementElementByWhatItShows)
{
    const LogicalFieldFingerprint stored = fingerprint();
    const struct
    {
        const char* name;
        std::function<void(LogicalFieldFingerprintTest&)> change;
        Ownership expected;
    } cases[] =
        {
            {"same field, new element", [](auto&) {}, Ownership::confirmed},
            {"shifted by half its width",
             [](auto& t) {
        t.set(candidate, "AXPosition", Bus::Point{200, 100});
             },
             Ownership::confirmed},
            {"shifted a little further",
             [](auto& t) {
        t.set(candidate, "AXPosition", Bus::Point{201, 100});
             },
             Ownership::changed},
      {"inside a much larger frame",
       [](auto& t) {
        t.set(candidate, "AXSize", Bus::Size{20, 10});
       },
       Ownership::confirmed},
        {"no width",
         [](auto& t) {
        t.set(candidate, "AXSize", Bus::Size{0, 40});
         },
         Ownership::changed},
        {"another role", [](auto& t) { t.set(candidate, "AXRole", QStringLiteral("AXTextArea")); }, Ownership::changed},
        {"role unreadable", [](auto& t) { t.fail(candidate, "AXRole", Bus::Status::cannotComplete); },
         Ownership::unobserved},
        {"subrole missing", [](auto& t) { t.fail(candidate, "AXSubrole", Bus::Status::noValue); },
         Ownership::unobserved},
        {"subrole unreadable", [](auto& t) { t.fail(candidate, "AXSubrole", Bus::Status::cannotComplete); },
         Ownership::unobserved},
        {"identifier where none was", [](auto& t) { t.set(candidate, "AXIdentifier", QStringLiteral("q")); },
         Ownership::changed},
        {"another description", [](auto& t) { t.set(candidate, "AXDescription", QStringLiteral("To")); },
         Ownership::changed},
        {"frame unreadable", [](auto& t) { t.fail(candidate, "AXPosition", Bus::Status::cannotComplete); },
         Ownership::unobserved},
        {"another window",
         [](auto& t) {
        t.set(candidate, "AXWindow", Bus::ElementHandle{pageBus, QStringLiteral("/other")});
         },
         Ownership::changed},
        {"window unreadable",
         [](auto& t) {
        t.fail(candidate, "AXWindow", Bus::Status::cannotComplete);
        t.fail(candidate, "AXTopLevelUIElement", Bus::Status::cannotComplete);
         },
         Ownership::confirmed},
        };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        describe(candidate);
        c.change(*this);
        EXPECT_EQ(stored.ownership(candidate, access), c.expected);
    }
}

TEST_F(LogicalFieldFingerprintTest, aFieldWithoutSubroleRejectsACandidateWithOne)
{
    fail(field, "AXSubrole", Bus::Status::noValue);
    const LogicalFieldFingerprint stored = fingerprint();
    EXPECT_EQ(stored.ownership(candidate, access), Ownership::changed);
    fail(candidate, "AXSubrole", Bus::Status::noValue);
    EXPECT_EQ(stored.ownership(candidate, access), Ownership::confirmed);
}

TEST_F(LogicalFieldFingerprintTest, aCandidateOfAnotherProcessChangedWithoutARead)
{
    const LogicalFieldFingerprint stored = fingerprint();
    const AXElementRef foreign{{otherBus, QStringLiteral("/field")}, otherPid, 9};
    const qsizetype before = callCount();
    EXPECT_EQ(stored.ownership(foreign, access), Ownership::changed);
    EXPECT_EQ(callCount(), before);
}

} // namespace
} // namespace AccessibilityKit
