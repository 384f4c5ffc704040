#include "AccessibilityKit/ax_focus_reader.h"
#include "AccessibilityKit/ax_observation_center_system.h"
#include "AccessibilityKit/tests/ax_test_support.h"

#include "Foundation/testing/run.h"
#include "Platform/Accessibility/fake_accessibility_bus.h"
#include "Platform/Accessibility/fake_accessibility_events.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using testing::taskValue;
using namespace std::chrono_literals;
namespace Bus = Platform::Accessibility;
using Kind = AXFailure::Kind;
using Assessment = AXSecureInputAssessment;

const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString editorBus = QStringLiteral(":1.10");
const qint32 editorPid = 4123;
const Bus::ElementHandle editorApp{editorBus, rootPath};
const Bus::ElementHandle editorField{editorBus, QStringLiteral("/field")};
const QString ownBus = QStringLiteral(":own");

QCoro::Task<bool> hold(fdn::Duration duration, fdn::Clock& clock)
{
    co_await clock.sleep(duration);
    co_return true;
}

// Applications on a fake bus served on the test's thread; lanes and budgets on the fake clock.
class AXFocusReaderTest : public fdn::testing::FakeClockTest
{
protected:
    AXFocusReaderTest()
    {
        bus.addApplication(editorPid, editorBus);
        bus.setAttribute(editorApp, QStringLiteral("AXFocusedUIElement"), editorField);
        bus.setAttribute(editorField, QStringLiteral("AXRole"), QStringLiteral("AXTextArea"));
        ownProcessBus.addApplication(ownProcessIdentifier(), ownBus);
    }
    ~AXFocusReaderTest() override { settle(); }

    // Lets every job still on a lane finish.
    void settle()
    {
        fdn::testing::runUntilIdle(clock);
        clock.advance(10s);
        fdn::testing::runUntilIdle(clock);
    }
    AXFocusReadOutcome read(AXFocusReadRequest request, const SystemAXFocusReader& with)
    {
        return fdn::testing::runTask(with.read(std::move(request)), clock);
    }
    AXFocusReadOutcome read(AXFocusReadRequest request = {editorPid, std::nullopt})
    {
        return read(std::move(request), reader);
    }
    AXFocusSnapshot focusedSnapshot(AXFocusReadRequest request = {editorPid, std::nullopt})
    {
        const AXFocusReadOutcome outcome = read(std::move(request));
        EXPECT_EQ(outcome.kind(), AXFocusReadOutcome::Kind::focused) << int(outcome.failure()->kind());
        return outcome.snapshot() ? *outcome.snapshot() : AXFocusSnapshot();
    }
    int callCount(const QString& operation, const QString& name = {}) const
    {
        int count = 0;
        for (const Bus::FakeAccessibilityBus::Call& call : bus.calls())
            count += call.operation == operation && (name.isEmpty() || call.name == name) ? 1 : 0;
        return count;
    }
    // Keeps `application`'s lane busy for `duration`.
    void jamLane(const QString& application, fdn::Duration duration)
    {
        AXLaneRegistry::Work<bool> work = [this, duration]() { return hold(duration, clock); };
        jams.push_back(fdn::spawn(fdn::mainExecutor(), [this, application, work]() {
            return lanes.run<bool>(AXCallTarget::Lane{application}, 1h, work);
        }));
        fdn::testing::runUntilIdle(clock);
    }
    fdn::ContinuousInstant now() const { return clock.continuousNow(); }

    Bus::FakeAccessibilityBus bus{fdn::mainExecutor(), clock};
    Bus::FakeAccessibilityBus ownProcessBus{fdn::mainExecutor(), clock};
    AXLaneRegistry lanes{fdn::mainExecutor(), fdn::mainExecutor(), clock};
    AXWakeOutcomeLedger wakeOutcomes;
    SystemAXFocusReader reader{bus, lanes, ownProcessBus, wakeOutcomes, 0.5F, 750ms, clock};
    std::vector<fdn::TaskHandle<std::optional<bool>>> jams;
};

TEST_F(AXFocusReaderTest, judgesTheFocusedElementByItsRoleSubroleFlagAndSettability)
{
    using Script = std::function<void(Bus::FakeAccessibilityBus&, const Bus::ElementHandle&)>;
    struct Case
    {
        const char* name;
        Script script;
        bool isEditable;
        Assessment secureInput;
        bool hasHash;
        bool probed;
    };
    const auto set = [](const char* attribute, Bus::RawValue value) {
        return [attribute, value](Bus::FakeAccessibilityBus& fake, const Bus::ElementHandle& field) {
            fake.setAttribute(field, QString::fromLatin1(attribute), value);
        };
    };
    const auto all = [](std::initializer_list<Script> scripts) {
        return [list = QList<Script>(scripts)](Bus::FakeAccessibilityBus& fake, const Bus::ElementHandle& field) {
            for (const Script& script : list)
                script(fake, field);
        };
    };
    const auto settable = [](const char* attribute) {
        return [attribute](Bus::FakeAccessibilityBus& fake, const Bus::ElementHandle& field) {
            fake.setSettable(field, QString::fromLatin1(attribute), true);
        };
    };
    const auto fails = [](const char* attribute, std::int32_t status) {
        return [attribute, status](Bus::FakeAccessibilityBus& fake, const Bus::ElementHandle& field) {
            fake.setFailure(field, QString::fromLatin1(attribute), status);
        };
    };
    const Assessment secureField = Assessment::evaluated(true, false, AXSecureFieldAssessment::secureField);
    const Assessment plain = Assessment::evaluated(false, false);
    const QList<Case> cases = {
        {"secure text field by role", set("AXRole", QStringLiteral("AXSecureTextField")), true, secureField, true,
         false},
        {"password entry: text field with the secure subrole",
         all({set("AXRole", QStringLiteral("AXTextField")), set("AXSubrole", QStringLiteral("AXSecureTextField")),
              set("AXIsEditable", true)}),
         true, secureField, true, false},
        {"placeholder asks for a PIN code",
         all({set("AXRole", QStringLiteral("AXTextField")), set("AXIsEditable", true),
              set("AXPlaceholderValue", QStringLiteral("Enter PIN code"))}),
         true, Assessment::heuristicSecure(), true, false},
        {"identifier names a card's cvv",
         all({set("AXRole", QStringLiteral("AXTextField")), set("AXIdentifier", QStringLiteral("card-CVV2"))}), true,
         Assessment::heuristicSecure(), true, false},
        {"button", all({set("AXRole", QStringLiteral("AXButton")), set("AXIsEditable", false)}), false, plain, true,
         true},
        {"a settable selection outweighs a false flag",
         all({set("AXRole", QStringLiteral("AXStaticText")), set("AXIsEditable", false), settable("AXSelectedText")}),
         true, plain, true, true},
        {"settable value holding text",
         all({set("AXRole", QStringLiteral("AXGroup")), settable("AXValue"), set("AXValue", QString())}), true, plain,
         true, true},
        {"settable value without a value",
         all({set("AXRole", QStringLiteral("AXGroup")), settable("AXValue"), fails("AXValue", Bus::Status::noValue)}),
         true, plain, true, true},
        {"settable value of another kind",
         all({set("AXRole", QStringLiteral("AXGroup")), settable("AXValue"), set("AXValue", qint64(3))}), false, plain,
         true, true},
        {"settable value that cannot be read",
         all({set("AXRole", QStringLiteral("AXGroup")), settable("AXValue"),
              fails("AXValue", Bus::Status::cannotComplete)}),
         false, plain, true, true},
        {"a true flag needs no probe", all({set("AXRole", QStringLiteral("AXGroup")), set("AXIsEditable", true)}), true,
         plain, true, false},
        {"a false flag outweighs an editable role",
         all({set("AXRole", QStringLiteral("AXTextField")), set("AXIsEditable", false)}), false, plain, true, true},
        {"search field by subrole", set("AXSubrole", QStringLiteral("AXSearchField")), true, Assessment::undetermined(),
         true, false},
        {"nothing identifying", set("AXTitle", QStringLiteral("x")), false, Assessment::undetermined(), false, true},
        {"nothing identifying but a password placeholder", set("AXPlaceholderValue", QStringLiteral("Your Password")),
         false, Assessment::heuristicSecure(), false, true},
        {"identifier alone names the kind", set("AXIdentifier", QStringLiteral("login-pin")), false,
         Assessment::undetermined(), true, true},
        {"values of another kind count as absent",
         all({set("AXRole", qint64(5)), set("AXIsEditable", QStringLiteral("yes"))}), false, Assessment::undetermined(),
         false, true},
    };
    int index = 0;
    for (const Case& c : cases) {
        const Bus::ElementHandle field{editorBus, QStringLiteral("/case/%1").arg(index++)};
        bus.setAttribute(editorApp, QStringLiteral("AXFocusedUIElement"), field);
        c.script(bus, field);
        const int probesBefore = callCount(QStringLiteral("isAttributeSettable"));
        const AXFocusSnapshot snapshot = focusedSnapshot();
        EXPECT_TRUE(snapshot.hadFocusedElement) << c.name;
        ASSERT_TRUE(snapshot.element) << c.name;
        EXPECT_EQ(snapshot.element->element, field) << c.name;
        EXPECT_EQ(snapshot.element->pid, editorPid) << c.name;
        EXPECT_EQ(snapshot.isEditable, c.isEditable) << c.name;
        EXPECT_EQ(snapshot.secureInput, c.secureInput) << c.name;
        EXPECT_EQ(snapshot.focusedElementHash.has_value(), c.hasHash) << c.name;
        EXPECT_EQ(callCount(QStringLiteral("isAttributeSettable")) > probesBefore, c.probed) << c.name;
    }
    // One multiple-attribute read per element, each call bounded by the element time-out.
    EXPECT_EQ(callCount(QStringLiteral("copyMultipleAttributeValues")), cases.size());
    for (const Bus::FakeAccessibilityBus::Call& call : bus.calls())
        EXPECT_EQ(call.timeout, 500ms) << call.operation.toStdString();
}

TEST_F(AXFocusReaderTest, theFingerprintIsTheStartOfTheSha256OfPidRoleSubroleAndIdentifier)
{
    struct Case
    {
        AXFocusedElementFacts facts;
        std::optional<QString> hash;
    };
    // Expected values computed with sha256sum over the joined text.
    const QList<Case> cases = {
        {{QStringLiteral("AXTextArea"), {}, {}, {}, {}}, QStringLiteral("1813f93e251e301c")},
        {{QStringLiteral("AXTextArea"), {}, true, {}, QStringLiteral("placeholder")},
         QStringLiteral("1813f93e251e301c")},
        {{QStringLiteral("AXTextField"), QStringLiteral("AXSecureTextField"), {}, {}, {}},
         QStringLiteral("19fe1d72681e9fd2")},
        {{{}, {}, {}, QStringLiteral("login-pin"), {}}, QStringLiteral("76a878d836f80cc3")},
        {{{}, {}, true, {}, QStringLiteral("Password")}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SystemAXFocusReader::focusedElementHash(4123, c.facts), c.hash)
            << c.hash.value_or(QStringLiteral("none")).toStdString();

    // A second read of the same element: the same fingerprint, a new generation.
    const AXFocusSnapshot first = focusedSnapshot();
    const AXFocusSnapshot second = focusedSnapshot();
    EXPECT_EQ(first.focusedElementHash, QStringLiteral("1813f93e251e301c"));
    EXPECT_EQ(second.focusedElementHash, first.focusedElementHash);
    EXPECT_NE(second.element->generation, first.element->generation);
}

TEST_F(AXFocusReaderTest, onlyAFailureToReachTheApplicationMakesTheFocusUnreadable)
{
    struct Case
    {
        const char* name;
        std::optional<std::int32_t> status;
        Bus::RawValue value;
        std::optional<AXFailure> failure;
    };
    const QList<Case> cases = {
        {"no value", Bus::Status::noValue, {}, std::nullopt},
        {"attribute unsupported", Bus::Status::attributeUnsupported, {}, std::nullopt},
        {"invalid element", Bus::Status::invalidElement, {}, std::nullopt},
        {"illegal argument", Bus::Status::illegalArgument, {}, std::nullopt},
        {"not implemented", Bus::Status::notImplemented, {}, std::nullopt},
        {"unexpected code", Bus::Status::failure, {}, std::nullopt},
        {"a value that is no element", std::nullopt, QStringLiteral("text"), std::nullopt},
        {"an empty value", std::nullopt, std::monostate(), std::nullopt},
        {"accessibility switched off", Bus::Status::apiDisabled, {}, AXFailure(Kind::apiDisabled)},
        {"cannot complete", Bus::Status::cannotComplete, {}, AXFailure(Kind::cannotComplete)},
    };
    for (const Case& c : cases) {
        if (c.status)
            bus.setFailure(editorApp, QStringLiteral("AXFocusedUIElement"), *c.status);
        else
            bus.setAttribute(editorApp, QStringLiteral("AXFocusedUIElement"), c.value);
        const AXFocusReadOutcome outcome = read({editorPid, QStringLiteral("org.gnome.TextEditor")});
        if (c.failure) {
            EXPECT_EQ(outcome, AXFocusReadOutcome::unreadable(*c.failure)) << c.name;
            continue;
        }
        AXFocusSnapshot expected;
        expected.pid = editorPid;
        expected.bundleId = QStringLiteral("org.gnome.TextEditor");
        EXPECT_EQ(outcome, AXFocusReadOutcome::focused(expected)) << c.name;
    }
    EXPECT_EQ(callCount(QStringLiteral("copyMultipleAttributeValues")), 0);

    // A process the bus does not know has nothing focused.
    AXFocusSnapshot unknown;
    unknown.pid = 999;
    EXPECT_EQ(read({999, std::nullopt}), AXFocusReadOutcome::focused(unknown));

    // A hung application answers nothing before its messaging time-out.
    bus.setAttribute(editorApp, QStringLiteral("AXFocusedUIElement"), editorField);
    bus.setHung(editorBus, true);
    const fdn::ContinuousInstant start = now();
    EXPECT_EQ(read(), AXFocusReadOutcome::unreadable(Kind::cannotComplete));
    EXPECT_EQ(now() - start, 500ms);

    // None of these took a generation.
    bus.setHung(editorBus, false);
    EXPECT_EQ(focusedSnapshot().element->generation, 1u);
}

TEST_F(AXFocusReaderTest, aReadThatOutlastsItsBudgetIsTimedOut)
{
    struct Case
    {
        const char* name;
        std::function<void()> script;
    };
    const QList<Case> cases =
        {
            // Each call within the messaging time-out, the two together beyond the budget.
            {"slow application", [this]() { bus.setLatency(editorBus, 400ms); }},
            {"its lane busy with earlier work", [this]() { jamLane(editorBus, 2s); }},
            {"the registry's lane busy", [this]() { jamLane(bus.systemWideElement().busName, 2s); }},
            // The look-up and the application's own calls share one budget.
            {"a slow look-up leaves too little for the application",
             [this]() {
        jamLane(bus.systemWideElement().busName, 500ms);
        bus.setLatency(editorBus, 200ms);
             }},
    };
    for (const Case& c : cases) {
        c.script();
        const fdn::ContinuousInstant start = now();
        EXPECT_EQ(read(), AXFocusReadOutcome::unreadable(Kind::timedOut)) << c.name;
        EXPECT_EQ(now() - start, 750ms) << c.name;
        bus.setLatency(editorBus, 0ms);
        settle();
    }
    EXPECT_EQ(focusedSnapshot().element->generation, 1u);
}

TEST_F(AXFocusReaderTest, numbersEveryFocusedElementItReturnsAcrossCopies)
{
    EXPECT_EQ(focusedSnapshot().element->generation, 1u);
    EXPECT_EQ(focusedSnapshot().element->generation, 2u);
    EXPECT_FALSE(focusedSnapshot({999, std::nullopt}).element);

    const SystemAXFocusReader copy = reader;
    const AXFocusReadOutcome fromCopy = read({editorPid, std::nullopt}, copy);
    ASSERT_TRUE(fromCopy.snapshot());
    EXPECT_EQ(fromCopy.snapshot()->element->generation, 3u);

    const SystemAXFocusReader another{bus, lanes, ownProcessBus, wakeOutcomes, 0.5F, 750ms, clock};
    const AXFocusReadOutcome fromAnother = read({editorPid, std::nullopt}, another);
    ASSERT_TRUE(fromAnother.snapshot());
    EXPECT_EQ(fromAnother.snapshot()->element->generation, 1u);

    // Reads running at the same time still get numbers of their own.
    bus.setLatency(editorBus, 10ms);
    auto first = fdn::spawn(fdn::mainExecutor(), [this]() { return reader.read({editorPid, std::nullopt}); });
    auto second = fdn::spawn(fdn::mainExecutor(), [this]() { return reader.read({editorPid, std::nullopt}); });
    settle();
    ASSERT_TRUE(first.isFinished() && second.isFinished());
    QSet<quint64> generations;
    for (auto* handle : {&first, &second}) {
        const AXFocusReadOutcome outcome = fdn::testing::runTask(taskValue(*handle), clock);
        ASSERT_TRUE(outcome.snapshot());
        generations.insert(outcome.snapshot()->element->generation);
    }
    EXPECT_EQ(generations, (QSet<quint64>{4, 5}));
}

TEST_F(AXFocusReaderTest, carriesTheLastWakeOutcomeOfTheBundle)
{
    const QString browser = QStringLiteral("org.chromium.Chromium");
    wakeOutcomes.record(QStringLiteral("awakeWithoutMaterializedTree"), browser);

    EXPECT_EQ(focusedSnapshot({editorPid, browser}).electronAXEnablement,
              QStringLiteral("awakeWithoutMaterializedTree"));
    // Also when nothing has the focus.
    bus.setFailure(editorApp, QStringLiteral("AXFocusedUIElement"), Bus::Status::noValue);
    EXPECT_EQ(focusedSnapshot({editorPid, browser}).electronAXEnablement,
              QStringLiteral("awakeWithoutMaterializedTree"));
    EXPECT_EQ(focusedSnapshot({editorPid, QStringLiteral("org.gnome.TextEditor")}).electronAXEnablement, std::nullopt);
    EXPECT_EQ(focusedSnapshot({editorPid, std::nullopt}).electronAXEnablement, std::nullopt);

    // The label travels into the write target.
    bus.setAttribute(editorApp, QStringLiteral("AXFocusedUIElement"), editorField);
    wakeOutcomes.record(QStringLiteral("awake"), browser);
    EXPECT_EQ(focusedSnapshot({editorPid, browser}).writeTarget().electronAXEnablement, QStringLiteral("awake"));
}

TEST_F(AXFocusReaderTest, ourOwnProcessIsReadInProcessOnTheMainThread)
{
    const Bus::ElementHandle ownApp{ownBus, rootPath};
    const Bus::ElementHandle ownField{ownBus, QStringLiteral("/own/field")};
    ownProcessBus.setAttribute(ownApp, QStringLiteral("AXFocusedUIElement"), ownField);
    ownProcessBus.setAttribute(ownField, QStringLiteral("AXRole"), QStringLiteral("AXTextField"));
    ownProcessBus.setAttribute(ownField, QStringLiteral("AXSubrole"), QStringLiteral("AXSecureTextField"));

    const AXFocusSnapshot snapshot = focusedSnapshot({ownProcessIdentifier(), std::nullopt});
    ASSERT_TRUE(snapshot.element);
    EXPECT_EQ(snapshot.element->element, ownField);
    EXPECT_EQ(snapshot.secureInput, Assessment::evaluated(true, false, AXSecureFieldAssessment::secureField));
    EXPECT_TRUE(bus.calls().isEmpty());
    EXPECT_FALSE(lanes.laneState(ownBus).has_value());

    // Main-thread work that outlasts the budget.
    ownProcessBus.setLatency(ownBus, 400ms);
    const fdn::ContinuousInstant start = now();
    EXPECT_EQ(read({ownProcessIdentifier(), std::nullopt}), AXFocusReadOutcome::unreadable(Kind::timedOut));
    EXPECT_EQ(now() - start, 750ms);
}

TEST_F(AXFocusReaderTest, confirmsTheLastReportedFocusBeforeSearching)
{
    const Bus::ElementHandle reportedField{editorBus, QStringLiteral("/reported")};
    bus.setAttribute(reportedField, QStringLiteral("AXRole"), QStringLiteral("AXTextField"));
    std::optional<Bus::ElementHandle> reported = reportedField;
    const SystemAXFocusReader following = reader.withLastReportedFocus(
        [&reported](qint32 pid) { return pid == editorPid ? reported : std::nullopt; });
    const auto readFocus = [&]() {
        const AXFocusReadOutcome outcome = read({editorPid, std::nullopt}, following);
        return outcome.snapshot() && outcome.snapshot()->element ? outcome.snapshot()->element->element
                                                                 : Bus::ElementHandle();
    };

    bus.setAttribute(reportedField, QStringLiteral("AXFocused"), true);
    EXPECT_EQ(readFocus(), reportedField);
    EXPECT_EQ(callCount(QStringLiteral("copyAttributeValue"), QStringLiteral("AXFocusedUIElement")), 0);

    // No longer focused: the application is searched.
    bus.setAttribute(reportedField, QStringLiteral("AXFocused"), false);
    EXPECT_EQ(readFocus(), editorField);
    EXPECT_EQ(callCount(QStringLiteral("copyAttributeValue"), QStringLiteral("AXFocusedUIElement")), 1);

    // An element of another application is not asked at all.
    reported = Bus::ElementHandle{QStringLiteral(":1.99"), QStringLiteral("/reported")};
    const int confirmations = callCount(QStringLiteral("copyAttributeValue"), QStringLiteral("AXFocused"));
    EXPECT_EQ(readFocus(), editorField);
    EXPECT_EQ(callCount(QStringLiteral("copyAttributeValue"), QStringLiteral("AXFocused")), confirmations);
}

// A busy browser given back its window reports its page's group focused, its editor's event still
// queued: the application's own answer stands where it names another element; where it names the
// same one, that one is read as it is.
TEST_F(AXFocusReaderTest, aReportedFocusThatTakesNoTextGivesWayToTheApplicationsFocusedElement)
{
    const Bus::ElementHandle group{editorBus, QStringLiteral("/group")};
    bus.setAttribute(group, QStringLiteral("AXRole"), QStringLiteral("AXGroup"));
    bus.setAttribute(group, QStringLiteral("AXFocused"), true);
    bus.setAttribute(group, QStringLiteral("AXIsEditable"), false);
    const SystemAXFocusReader following = reader.withLastReportedFocus(
        [&group](qint32 pid) { return pid == editorPid ? std::optional(group) : std::nullopt; });

    const AXFocusReadOutcome first = read({editorPid, std::nullopt}, following);
    ASSERT_TRUE(first.snapshot() && first.snapshot()->element);
    const AXFocusSnapshot atTheEditor = *first.snapshot();
    EXPECT_EQ(atTheEditor.element->element, editorField);
    EXPECT_TRUE(atTheEditor.isEditable);

    bus.setAttribute(editorApp, QStringLiteral("AXFocusedUIElement"), group);
    const AXFocusReadOutcome second = read({editorPid, std::nullopt}, following);
    ASSERT_TRUE(second.snapshot() && second.snapshot()->element);
    const AXFocusSnapshot atTheGroup = *second.snapshot();
    EXPECT_EQ(atTheGroup.element->element, group);
    EXPECT_FALSE(atTheGroup.isEditable);
}

// Chromium marks both the page and its textarea focused; the page's event may come last.
TEST_F(AXFocusReaderTest, aFocusedPageGivesWayToItsWindowsFocusedElementOfTheSameProcess)
{
    const Bus::ElementHandle page{editorBus, QStringLiteral("/page")};
    const Bus::ElementHandle window{editorBus, QStringLiteral("/window")};
    const Bus::ElementHandle elsewhere{QStringLiteral(":1.99"), QStringLiteral("/elsewhere")};
    bus.addApplication(4999, elsewhere.busName);
    bus.setAttribute(page, QStringLiteral("AXRole"), QStringLiteral("AXWebArea"));
    bus.setAttribute(page, QStringLiteral("AXFocused"), true);
    bus.setAttribute(editorApp, QStringLiteral("AXFocusedWindow"), window);
    bus.setAttribute(elsewhere, QStringLiteral("AXRole"), QStringLiteral("AXTextArea"));
    const SystemAXFocusReader following = reader.withLastReportedFocus(
        [&page](qint32 pid) { return pid == editorPid ? std::optional(page) : std::nullopt; });
    struct Case
    {
        const char* name;
        bool reported;
        std::optional<Bus::ElementHandle> inWindow;
        Bus::ElementHandle expected;
        bool isEditable;
    };
    const QList<Case> cases = {
        {"the reported page gives the window's text area", true, editorField, editorField, true},
        {"the searched page gives the window's text area", false, editorField, editorField, true},
        {"a window that names nothing leaves the page", true, std::nullopt, page, false},
        {"another process's element leaves the page", true, elsewhere, page, false},
    };
    for (const Case& c : cases) {
        bus.setAttribute(editorApp, QStringLiteral("AXFocusedUIElement"), page);
        if (c.inWindow)
            bus.setAttribute(window, QStringLiteral("AXFocusedUIElement"), *c.inWindow);
        else
            bus.setFailure(window, QStringLiteral("AXFocusedUIElement"), Bus::Status::noValue);
        const AXFocusReadOutcome outcome = read({editorPid, std::nullopt}, c.reported ? following : reader);
        ASSERT_TRUE(outcome.snapshot() && outcome.snapshot()->element) << c.name;
        EXPECT_EQ(outcome.snapshot()->element->element, c.expected) << c.name;
        EXPECT_EQ(outcome.snapshot()->isEditable, c.isEditable) << c.name;
    }
}

// A write reads the focus twice (resolving its target, then confirming it after the commit):
// the second read confirms the field the first one found instead of searching again.
TEST_F(AXFocusReaderTest, theObservationCentersReaderConfirmsTheFieldItLastFound)
{
    Bus::FakeAccessibilityEventSource events{fdn::mainExecutor()};
    const AXObservationCenter::Dependencies deps = systemObservationDependencies(
        bus, events, lanes, nullptr, nullptr, std::make_shared<AXWakeOutcomeLedger>());
    const auto readFocus = [&]() {
        const AXFocusReadOutcome outcome = fdn::testing::runTask(deps.focusReader({editorPid, std::nullopt}), clock);
        return outcome.snapshot() && outcome.snapshot()->element ? outcome.snapshot()->element->element
                                                                 : Bus::ElementHandle();
    };
    const auto searches = [&]() {
        return callCount(QStringLiteral("copyAttributeValue"), QStringLiteral("AXFocusedUIElement"));
    };
    bus.setAttribute(editorField, QStringLiteral("AXFocused"), true);

    EXPECT_EQ(readFocus(), editorField);
    EXPECT_EQ(searches(), 1);
    EXPECT_EQ(readFocus(), editorField);
    EXPECT_EQ(searches(), 1);

    // The focus moved without an event: the old field is no longer focused, so it is searched.
    const Bus::ElementHandle otherField{editorBus, QStringLiteral("/other")};
    bus.setAttribute(otherField, QStringLiteral("AXRole"), QStringLiteral("AXTextField"));
    bus.setAttribute(otherField, QStringLiteral("AXFocused"), true);
    bus.setAttribute(editorField, QStringLiteral("AXFocused"), false);
    bus.setAttribute(editorApp, QStringLiteral("AXFocusedUIElement"), otherField);
    EXPECT_EQ(readFocus(), otherField);
    EXPECT_EQ(searches(), 2);
    EXPECT_EQ(readFocus(), otherField);
    EXPECT_EQ(searches(), 2);
}

TEST_F(AXFocusReaderTest, aSnapshotBecomesTheWriteTarget)
{
    AXFocusSnapshot focused;
    focused.pid = editorPid;
    focused.bundleId = QStringLiteral("org.gnome.TextEditor");
    focused.element = AXElementRef{editorField, editorPid, 7};
    focused.hadFocusedElement = true;
    focused.isEditable = true;
    focused.secureInput = Assessment::heuristicSecure();
    focused.focusedElementHash = QStringLiteral("1813f93e251e301c");
    focused.electronAXEnablement = QStringLiteral("awake");

    AXWriteTarget withElement;
    withElement.element = focused.element;
    withElement.bundleId = focused.bundleId;
    withElement.hadFocusedElement = true;
    withElement.isEditable = true;
    withElement.secureInput = Assessment::heuristicSecure();
    withElement.focusedElementHash = focused.focusedElementHash;
    withElement.electronAXEnablement = QStringLiteral("awake");
    EXPECT_EQ(focused.writeTarget(), withElement);

    // Without an element: nothing of it is carried, and a focus that was there but is gone is
    // not known to be harmless.
    AXFocusSnapshot lost = focused;
    lost.element.reset();
    AXWriteTarget withoutElement;
    withoutElement.bundleId = focused.bundleId;
    withoutElement.electronAXEnablement = QStringLiteral("awake");
    withoutElement.secureInput = Assessment::undetermined();
    EXPECT_EQ(lost.writeTarget(), withoutElement);
    lost.hadFocusedElement = false;
    withoutElement.secureInput = Assessment::evaluated(false, false);
    EXPECT_EQ(lost.writeTarget(), withoutElement);

    const AXFocusSnapshot empty = AXFocusSnapshot::empty();
    EXPECT_EQ(empty.pid, 0);
    EXPECT_FALSE(empty.hadFocusedElement || empty.isEditable || empty.element || empty.focusedElementHash);
    EXPECT_EQ(empty.secureInput, Assessment::evaluated(false, false));
}

TEST_F(AXFocusReaderTest, possiblySecureUnlessEvaluatedAsAnOrdinaryField)
{
    const QList<std::pair<Assessment, bool>> cases = {
        {Assessment::evaluated(true, false, AXSecureFieldAssessment::secureField), true},
        {Assessment::evaluated(false, false), false},
        {Assessment::undetermined(), true},
        {Assessment::heuristicSecure(), true},
    };
    for (const auto& [assessment, secure] : cases) {
        AXFocusSnapshot snapshot;
        snapshot.secureInput = assessment;
        EXPECT_EQ(snapshot.isPossiblySecure(), secure) << assessment.assessmentLabel().toStdString();
    }
}

} // namespace
} // namespace AccessibilityKit
