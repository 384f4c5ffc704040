#include "AccessibilityKit/ax_immediate_element_access.h"
#include "AccessibilityKit/ax_keystroke_writer.h"
#include "AccessibilityKit/ax_write_environment_fakes.h"
#include "AccessibilityKit/tests/ax_test_support.h"

#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"
#include "Platform/Accessibility/fake_accessibility_bus.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <thread>

namespace AccessibilityKit {
namespace {

using testing::pumpUntil;
using namespace std::chrono_literals;
namespace Bus = Platform::Accessibility;
using Kind = AXFailure::Kind;
using Probe = AXImmediateAttributeProbe;

const QString editorBus = QStringLiteral(":1.10");
const QString hungBus = QStringLiteral(":1.11");
const AXElementRef editorApp{{editorBus, QStringLiteral("/org/a11y/atspi/accessible/root")}, 100, 1};
const AXElementRef editorField{{editorBus, QStringLiteral("/field")}, 100, 2};
const AXElementRef hungField{{hungBus, QStringLiteral("/field")}, 101, 3};

fdn::Duration since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::steady_clock::now() - start;
}

// Other applications on the fake bus, served on a bus thread of their own as in the product,
// so that the main thread really blocks while it waits. The hung application answers nothing
// until its messaging time-out (250 ms) has passed.
class AXImmediateElementAccessTest : public ::testing::Test
{
protected:
    AXImmediateElementAccessTest()
    {
        bus.addApplication(100, editorBus);
        bus.addApplication(101, hungBus);
        bus.setHung(hungBus, true);
        bus.setAttribute(editorApp.element, QStringLiteral("AXFocusedUIElement"), editorField.element);
        bus.setAttribute(editorField.element, QStringLiteral("AXRole"), QStringLiteral("AXTextField"));
        bus.setAttribute(editorField.element, QStringLiteral("AXValue"), QString());
        bus.setAttribute(editorField.element, QStringLiteral("AXNumberOfCharacters"), qint64(5));
        bus.setAttribute(editorField.element, QStringLiteral("AXPosition"), Bus::Point{10, 20});
        bus.setAttribute(editorField.element, QStringLiteral("AXSize"), Bus::Size{30, 40});
        bus.setFailure(editorField.element, QStringLiteral("AXTitle"), Bus::Status::noValue);
        bus.setFailure(editorField.element, QStringLiteral("AXHelp"), Bus::Status::cannotComplete);
        const QList<Bus::ElementHandle> children = {{editorBus, QStringLiteral("/a")},
                                                    {editorBus, QStringLiteral("/b")}};
        bus.setAttribute(editorField.element, QStringLiteral("AXChildren"), children);
        bus.setSettable(editorField.element, QStringLiteral("AXValue"), true);
    }
    ~AXImmediateElementAccessTest() override { waitForLanesToDrain(); }

    void waitForLanesToDrain()
    {
        auto idle = [this] {
            for (const QString& app : {editorBus, hungBus}) {
                const std::optional<AXLaneRegistry::LaneState> state = lanes.laneState(app);
                if (state && state->inFlight > 0)
                    return false;
            }
            return true;
        };
        EXPECT_TRUE(pumpUntil(idle));
    }
    QList<Bus::FakeAccessibilityBus::Call> callsTo(const QString& busName)
    {
        waitForLanesToDrain();
        QList<Bus::FakeAccessibilityBus::Call> calls;
        for (const Bus::FakeAccessibilityBus::Call& call : bus.calls()) {
            if (call.element.busName == busName)
                calls.append(call);
        }
        return calls;
    }

    fdn::EventLoopThread busThread{QStringLiteral("ax-bus")};
    Bus::FakeAccessibilityBus bus{busThread.executor()};
    AXLaneRegistry lanes{busThread.executor(), fdn::mainExecutor(), fdn::SystemClock::instance()};
    AXElementCore core{bus, lanes, [] { return true; }};
    std::shared_ptr<fdn::testing::CapturedLogLines> trace = std::make_shared<fdn::testing::CapturedLogLines>();
    // The budget's own tests use `budgeted`; the others test what a read gives, with a budget a
    // loaded machine (the sanitizer runs) never spends before the fake bus answers.
    AXImmediateElementAccess budgeted{AXCallSite{&bus, 0.25F}, core, lanes,
                                      fdn::Logger(QStringLiteral("AccessibilityKit.Lane"),
                                                  std::make_shared<fdn::testing::CapturingLogHandler>(trace))};
    AXImmediateElementAccess immediate{AXCallSite{&bus, 0.25F}, core, lanes,
                                       fdn::Logger(QStringLiteral("AccessibilityKit.Lane"),
                                                   std::make_shared<fdn::testing::CapturingLogHandler>(trace)),
                                       std::chrono::seconds(10)};
};

TEST_F(AXImmediateElementAccessTest, readsAnotherApplicationOnItsLane)
{
    EXPECT_EQ(immediate.stringAttributeResult(QStringLiteral("AXRole"), editorField),
              (AXResult<std::optional<QString>>(QStringLiteral("AXTextField"))));
    EXPECT_EQ(immediate.stringAttributeResult(QStringLiteral("AXTitle"), editorField),
              (AXResult<std::optional<QString>>(AXFailure(Kind::noValue))));
    EXPECT_EQ(immediate.stringAttribute(QStringLiteral("AXTitle"), editorField), std::nullopt);
    EXPECT_EQ(immediate.intAttribute(QStringLiteral("AXNumberOfCharacters"), editorField), 5);
    EXPECT_EQ(immediate.elementFrame(editorField), (AXRect{{10, 20}, {30, 40}}));
    EXPECT_TRUE(immediate.canSetAttribute(QStringLiteral("AXValue"), editorField));
    EXPECT_FALSE(immediate.canSetAttribute(QStringLiteral("AXTitle"), editorField));

    const QList<AXElementRef> children = immediate.children(editorField);
    ASSERT_EQ(children.size(), 2);
    EXPECT_EQ(children[0].element.path, QStringLiteral("/a"));
    EXPECT_EQ(children[0].pid, 100);
    EXPECT_NE(children[0].generation, children[1].generation);

    const std::optional<AXElementRef> focused = immediate.elementRefAttribute(QStringLiteral("AXFocusedUIElement"),
                                                                              editorApp);
    ASSERT_TRUE(focused);
    EXPECT_TRUE(focused->isSameElement(editorField));
}

// A slow application answers a run of reads within one budget that the same reads one after
// the other would spend several times over; each answer comes back in its place, a failed
// read (or one of a hung application) as nothing beside the others.
TEST_F(AXImmediateElementAccessTest, parameterizedReadsOfARunAreInFlightTogether)
{
    constexpr int words = 12;
    std::vector<AXImmediateElementAccess::ParameterizedRead> reads;
    for (int i = 0; i < words; ++i) {
        const AXElementRef word{{editorBus, QStringLiteral("/word/%1").arg(i)}, 100, quint64(10 + i)};
        if (i != 5)
            bus.setAttribute(word.element, QStringLiteral("AXBoundsForRange"),
                             Bus::Rect{{double(10 * i), 20}, {8, 12}});
        reads.emplace_back(word, AXRange{0, 1});
    }
    reads.insert(reads.begin() + 3, {hungField, AXRange{0, 1}});
    bus.setLatency(editorBus, 150ms);
    // Twelve reads one by one would take 1.8 s.
    const AXImmediateElementAccess access{AXCallSite{&bus, 1.0F}, core, lanes, fdn::Logger(QStringLiteral("t")), 1s};

    const std::vector<std::optional<AXAttributeValue>> values = access.parameterizedValues(
        QStringLiteral("AXBoundsForRange"), reads, AXAttributeKind::rect);

    ASSERT_EQ(values.size(), reads.size());
    EXPECT_EQ(values[3], std::nullopt) << "the hung application's read";
    for (int i = 0; i < words; ++i) {
        const std::optional<AXAttributeValue>& value = values[size_t(i < 3 ? i : i + 1)];
        if (i == 5) {
            EXPECT_EQ(value, std::nullopt);
            continue;
        }
        ASSERT_TRUE(value) << "word " << i;
        EXPECT_EQ(std::get<AXRect>(*value), (AXRect{{double(10 * i), 20}, {8, 12}})) << "word " << i;
    }
}

// An element's text attributes go out together: eight reads of a slow application come back
// within one budget they would spend one after the other, each in its place, nothing where the
// read failed or gave another kind.
TEST_F(AXImmediateElementAccessTest, textAttributesOfAnElementAreInFlightTogether)
{
    for (const char* name : {"AXDescription", "AXIdentifier", "AXPlaceholderValue", "AXRoleDescription"})
        bus.setAttribute(editorField.element, QString::fromLatin1(name), QString::fromLatin1(name).toLower());
    bus.setLatency(editorBus, 150ms);
    // Eight reads one by one would take 1.2 s.
    const AXImmediateElementAccess access{AXCallSite{&bus, 1.0F}, core, lanes, fdn::Logger(QStringLiteral("t")), 1s};

    const std::vector<std::optional<QString>> values = access.stringAttributes(
        {QStringLiteral("AXRole"), QStringLiteral("AXTitle"), QStringLiteral("AXDescription"), QStringLiteral("AXHelp"),
         QStringLiteral("AXNumberOfCharacters"), QStringLiteral("AXIdentifier"), QStringLiteral("AXPlaceholderValue"),
         QStringLiteral("AXRoleDescription")},
        editorField);

    const std::vector<std::optional<QString>> expected = {QStringLiteral("AXTextField"),
                                                          std::nullopt,
                                                          QStringLiteral("axdescription"),
                                                          std::nullopt,
                                                          std::nullopt,
                                                          QStringLiteral("axidentifier"),
                                                          QStringLiteral("axplaceholdervalue"),
                                                          QStringLiteral("axroledescription")};
    EXPECT_EQ(values, expected);
    EXPECT_TRUE(access.stringAttributes({}, editorField).empty());
}

// Attributes of mixed kinds go to the host as one batch: each decoded as its request's kind, a
// failed one as its failure beside the others; a hung application's batch is timedOut within
// the budget.
TEST_F(AXImmediateElementAccessTest, attributesOfMixedKindsGoOutAsOneBatch)
{
    bus.setAttribute(editorField.element, QStringLiteral("AXValue"), QStringLiteral("some text"));
    bus.setAttribute(editorField.element, QStringLiteral("AXSelectedTextRange"), Bus::TextRange{5, 4});
    const QList<AXAttributeRequest> requests{{QStringLiteral("AXValue"), AXAttributeKind::string},
                                             {QStringLiteral("AXSelectedTextRange"), AXAttributeKind::range},
                                             {QStringLiteral("AXNumberOfCharacters"), AXAttributeKind::integer},
                                             {QStringLiteral("AXHelp"), AXAttributeKind::string}};

    const AXResult<AXAttributeValues> read = immediate.attributeValues(requests, editorField);

    ASSERT_FALSE(failureOf(read));
    const AXAttributeValues& values = std::get<AXAttributeValues>(read);
    EXPECT_EQ(values.string(QStringLiteral("AXValue")), QStringLiteral("some text"));
    EXPECT_EQ(values.range(QStringLiteral("AXSelectedTextRange")), (AXRange{5, 4}));
    EXPECT_EQ(values.integer(QStringLiteral("AXNumberOfCharacters")), 5);
    EXPECT_EQ(values.failure(QStringLiteral("AXHelp")), AXFailure(Kind::cannotComplete));
    const QList<Bus::FakeAccessibilityBus::Call> calls = callsTo(editorBus);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].operation, QStringLiteral("copyMultipleAttributeValues"));

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(budgeted.attributeValues(requests, hungField), AXResult<AXAttributeValues>(AXFailure(Kind::timedOut)));
    EXPECT_LT(since(start), 140ms);
}

// Parameterized reads whose parameters are known go out with the batch: a slow application answers
// them all within a budget that a read after the batch would overrun; the batch's values stand as
// on their own, each parameterized answer in its place, nothing where one failed.
TEST_F(AXImmediateElementAccessTest, parameterizedReadsGoOutWithTheBatch)
{
    bus.setAttribute(editorField.element, QStringLiteral("AXValue"), QStringLiteral("some text"));
    bus.setAttribute(editorField.element, QStringLiteral("AXBoundsForRange"), Bus::Rect{{10, 20}, {8, 12}});
    bus.setLatency(editorBus, 400ms);
    // The batch and then the bounds would take 800 ms.
    const AXImmediateElementAccess access{AXCallSite{&bus, 1.0F}, core, lanes, fdn::Logger(QStringLiteral("t")), 700ms};
    const AXParameterValue firstWord(AXRange{0, 4});

    const AXImmediateElementAccess::BatchWithParameterized read = access.attributeValues(
        {{QStringLiteral("AXValue"), AXAttributeKind::string}},
        {{QStringLiteral("AXBoundsForRange"), firstWord, AXAttributeKind::rect},
         {QStringLiteral("AXLineForIndex"), firstWord, AXAttributeKind::integer}},
        editorField);

    ASSERT_FALSE(failureOf(read.values));
    EXPECT_EQ(std::get<AXAttributeValues>(read.values).string(QStringLiteral("AXValue")), QStringLiteral("some text"));
    ASSERT_EQ(read.parameterized.size(), 2U);
    EXPECT_EQ(read.parameterized[0], AXAttributeValue(AXRect{{10, 20}, {8, 12}}));
    EXPECT_EQ(read.parameterized[1], std::nullopt);
}

TEST_F(AXImmediateElementAccessTest, probesClassifyWhatTheReadGave)
{
    const struct
    {
        const char* attribute;
        Probe expected;
    } cases[] = {
        {"AXRole", Probe::string(QStringLiteral("AXTextField"))},
        {"AXValue", Probe::string(QString())},
        {"AXNumberOfCharacters", Probe::otherType()},
        {"AXFocusedUIElement", Probe::missing()},
        {"AXTitle", Probe::missing()},
        {"AXUnknownAttribute", Probe::missing()},
        {"AXHelp", Probe::unreadable()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attribute);
        EXPECT_EQ(immediate.probeStringAttribute(QString::fromLatin1(c.attribute), editorField), c.expected);
    }
    EXPECT_EQ(immediate.probeStringAttribute(QStringLiteral("AXFocusedUIElement"), editorApp), Probe::otherType());
    EXPECT_EQ(immediate.probeStringAttribute(QStringLiteral("AXRole"), hungField), Probe::unreadable());
}

TEST_F(AXImmediateElementAccessTest, aHungApplicationCostsTheMainThreadItsBudgetAndNoMore)
{
    const auto start = std::chrono::steady_clock::now();
    const AXResult<std::optional<QString>> first = budgeted.stringAttributeResult(QStringLiteral("AXRole"), hungField);
    const fdn::Duration firstWait = since(start);
    EXPECT_EQ(first, (AXResult<std::optional<QString>>(AXFailure(Kind::timedOut))));
    EXPECT_GE(firstWait, 95ms);
    EXPECT_LT(firstWait, 140ms);

    // Queued behind the hung call: it waits its own budget, and its work never reaches the bus.
    const auto second = std::chrono::steady_clock::now();
    EXPECT_FALSE(budgeted.setAttributeValue(QStringLiteral("x"), QStringLiteral("AXValue"), hungField));
    EXPECT_LT(since(second), 140ms);

    // Another application is not held up by the hung one.
    const auto other = std::chrono::steady_clock::now();
    EXPECT_EQ(budgeted.stringAttribute(QStringLiteral("AXRole"), editorField), QStringLiteral("AXTextField"));
    EXPECT_LT(since(other), 50ms);

    const QList<Bus::FakeAccessibilityBus::Call> calls = callsTo(hungBus);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].operation, QStringLiteral("copyAttributeValue"));
}

TEST_F(AXImmediateElementAccessTest, aMainThreadWaitOnALaneIsTracedAndOtherThreadsAreNot)
{
    EXPECT_TRUE(immediate.stringAttribute(QStringLiteral("AXRole"), editorField));
    const QStringList onMain = trace->lines();
    ASSERT_EQ(onMain.size(), 2);
    EXPECT_TRUE(onMain[0].contains(QStringLiteral("MainThreadLaneWait")));
    EXPECT_TRUE(onMain[0].contains(QStringLiteral("interval=begin")));
    EXPECT_TRUE(onMain[1].contains(QStringLiteral("MainThreadLaneWait")));
    EXPECT_TRUE(onMain[1].contains(QStringLiteral("interval=end")));

    std::optional<QString> read;
    std::thread worker([&] { read = immediate.stringAttribute(QStringLiteral("AXRole"), editorField); });
    worker.join();
    EXPECT_EQ(read, QStringLiteral("AXTextField"));
    EXPECT_EQ(trace->lines().size(), 2);
}

TEST_F(AXImmediateElementAccessTest, aSpentCollectiveDeadlineMakesNoCallExceptForTheFixedBudgetOperations)
{
    fdn::FakeClock clock;
    const AXImmediateElementAccess bounded = immediate.withCollectiveDeadline(30ms, clock);
    EXPECT_EQ(bounded.currentBudget(), 30ms);
    clock.advance(40ms);
    EXPECT_EQ(bounded.currentBudget(), fdn::Duration::zero());

    EXPECT_EQ(bounded.stringAttributeResult(QStringLiteral("AXRole"), editorField),
              (AXResult<std::optional<QString>>(AXFailure(Kind::timedOut))));
    EXPECT_EQ(bounded.stringAttribute(QStringLiteral("AXRole"), editorField), std::nullopt);
    EXPECT_TRUE(bounded.children(editorField).isEmpty());
    EXPECT_EQ(bounded.probeStringAttribute(QStringLiteral("AXRole"), editorField), Probe::unreadable());
    EXPECT_EQ(bounded.secureInputAssessment(editorApp), AXSecureInputAssessment::undetermined());
    EXPECT_TRUE(callsTo(editorBus).isEmpty());

    EXPECT_TRUE(bounded.setAttributeValue(QStringLiteral("typed"), QStringLiteral("AXValue"), editorField));
    EXPECT_EQ(callsTo(editorBus).size(), 1);
}

TEST_F(AXImmediateElementAccessTest, aCollectiveDeadlineOnlyEverMovesCloser)
{
    fdn::FakeClock clock;
    const AXImmediateElementAccess fifty = immediate.withCollectiveDeadline(50ms, clock);
    EXPECT_EQ(fifty.withCollectiveDeadline(100ms).collectiveDeadline(), fifty.collectiveDeadline());
    clock.advance(10ms);
    const AXImmediateElementAccess twenty = fifty.withCollectiveDeadline(20ms);
    EXPECT_EQ(twenty.collectiveDeadline()->instant(), clock.continuousNow() + 20ms);
    EXPECT_EQ(fifty.currentBudget(), 40ms);
    // With much time left, one call still waits at most its own budget.
    EXPECT_EQ(budgeted.withCollectiveDeadline(10s).currentBudget(), 100ms);
    EXPECT_EQ(budgeted.collectiveDeadline(), std::nullopt);
}

// A host that answers its write after the call budget: the blocking write gives up on it though
// it lands, the awaited one waits for the answer with the main thread running on meanwhile, and
// an answered refusal stays a refusal.
TEST_F(AXImmediateElementAccessTest, anAwaitedWriteWaitsForALateAnswerWithoutHoldingTheMainThread)
{
    bus.setLatency(editorBus, 200ms);
    bus.setSettable(editorField.element, QStringLiteral("AXSelectedText"), true);
    const AXImmediateElementAccess access{AXCallSite{&bus, 1.0F}, core, lanes, fdn::Logger(QStringLiteral("t"))};
    EXPECT_EQ(access.setAttributeValueResult(QStringLiteral("blocked"), QStringLiteral("AXSelectedText"), editorField),
              AXResult<AXSuccess>(AXFailure(Kind::timedOut)));
    waitForLanesToDrain();
    EXPECT_EQ(bus.writtenValue(editorField.element, QStringLiteral("AXSelectedText")),
              Bus::RawValue(QStringLiteral("blocked")));

    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(10ms);
    const AXResult<AXSuccess> written = fdn::testing::runTask(access.setAttributeValueAwaited(
        QStringLiteral("awaited"), QStringLiteral("AXSelectedText"), editorField, 100ms));
    ticker.stop();
    EXPECT_EQ(written, AXResult<AXSuccess>(AXSuccess()));
    EXPECT_EQ(bus.writtenValue(editorField.element, QStringLiteral("AXSelectedText")),
              Bus::RawValue(QStringLiteral("awaited")));
    EXPECT_GT(ticks, 0) << "the main thread ran while the write was out";

    EXPECT_EQ(fdn::testing::runTask(access.setAttributeValueAwaited(QStringLiteral("refused"),
                                                                    QStringLiteral("AXTitle"), editorField, 100ms)),
              AXResult<AXSuccess>(AXFailure(Kind::attributeUnsupported)));
}

// Queued behind a hung call past its start budget, the write is timedOut and never reaches the bus.
TEST_F(AXImmediateElementAccessTest, anAwaitedWriteNotStartedWithinItsBudgetIsNeverMade)
{
    EXPECT_EQ(budgeted.stringAttribute(QStringLiteral("AXRole"), hungField), std::nullopt);
    EXPECT_EQ(fdn::testing::runTask(budgeted.setAttributeValueAwaited(QStringLiteral("late"), QStringLiteral("AXValue"),
                                                                      hungField, 50ms)),
              AXResult<AXSuccess>(AXFailure(Kind::timedOut)));
    const QList<Bus::FakeAccessibilityBus::Call> calls = callsTo(hungBus);
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].operation, QStringLiteral("copyAttributeValue"));
}

TEST_F(AXImmediateElementAccessTest, valuesThatCannotBeWrittenMakeNoCall)
{
    EXPECT_FALSE(immediate.setAttributeValue(AXPoint{1, 2}, QStringLiteral("AXPosition"), editorField));
    const AXOpaqueValueRef foreign{Bus::TextPosition{{hungBus, QStringLiteral("/t")}, 3}, 101, 1};
    EXPECT_FALSE(immediate.setAttributeValue(foreign, QStringLiteral("AXSelectedTextMarkerRange"), editorField));
    EXPECT_TRUE(callsTo(editorBus).isEmpty());
}

struct AssessmentCase
{
    const char* name;
    std::optional<QString> role;
    std::optional<QString> subrole;
    std::optional<QString> identifier;
    std::optional<QString> placeholder;
    AXSecureInputAssessment expected;
};

TEST_F(AXImmediateElementAccessTest, secureInputAssessmentJudgesTheFocusedElementsFacts)
{
    using A = AXSecureInputAssessment;
    const QString field = QStringLiteral("AXTextField");
    const AssessmentCase cases[] = {
        {"secure role", QStringLiteral("AXSecureTextField"), std::nullopt, std::nullopt, std::nullopt,
         A::evaluated(true, false, AXSecureFieldAssessment::secureField)},
        {"secure subrole", field, QStringLiteral("AXSecureTextField"), std::nullopt, std::nullopt,
         A::evaluated(true, false, AXSecureFieldAssessment::secureField)},
        {"identifier hint in capitals", field, std::nullopt, QStringLiteral("LOGIN_PASSWORD"), std::nullopt,
         A::heuristicSecure()},
        {"placeholder hint", field, std::nullopt, QStringLiteral("code"), QStringLiteral("Your PIN code"),
         A::heuristicSecure()},
        {"plain field", field, std::nullopt, QStringLiteral("name"), QStringLiteral("Your name"), A::notSecure()},
        {"no role", std::nullopt, std::nullopt, std::nullopt, std::nullopt, A::undetermined()},
    };
    int index = 0;
    for (const AssessmentCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bus::ElementHandle app{editorBus, QStringLiteral("/app%1").arg(index)};
        const Bus::ElementHandle focused{editorBus, QStringLiteral("/focused%1").arg(index++)};
        bus.setAttribute(app, QStringLiteral("AXFocusedUIElement"), focused);
        bus.setAttribute(focused, QStringLiteral("AXIsEditable"), true);
        const std::pair<const char*, std::optional<QString>> facts[] = {{"AXRole", c.role},
                                                                        {"AXSubrole", c.subrole},
                                                                        {"AXIdentifier", c.identifier},
                                                                        {"AXPlaceholderValue", c.placeholder}};
        for (const auto& [name, value] : facts) {
            if (value)
                bus.setAttribute(focused, QString::fromLatin1(name), *value);
        }
        EXPECT_EQ(immediate.secureInputAssessment(AXElementRef{app, 100, 1}), c.expected);
    }
    // By process: the application element is looked up first.
    EXPECT_EQ(immediate.secureInputAssessment(100), AXSecureInputAssessment::notSecure());
    EXPECT_EQ(immediate.secureInputAssessment(4242), AXSecureInputAssessment::undetermined());
    // A page found before the password field inside it: the window's field decides.
    const AXElementRef page{{editorBus, QStringLiteral("/page")}, 100, 1};
    const Bus::ElementHandle window{editorBus, QStringLiteral("/window")};
    const AXElementRef pageApp{{editorBus, QStringLiteral("/pageApp")}, 100, 1};
    bus.setAttribute(pageApp.element, QStringLiteral("AXFocusedUIElement"), page.element);
    bus.setAttribute(pageApp.element, QStringLiteral("AXFocusedWindow"), window);
    bus.setAttribute(page.element, QStringLiteral("AXRole"), QStringLiteral("AXWebArea"));
    bus.setAttribute(window, QStringLiteral("AXFocusedUIElement"), editorField.element);
    bus.setAttribute(editorField.element, QStringLiteral("AXRole"), QStringLiteral("AXSecureTextField"));
    EXPECT_EQ(immediate.secureInputAssessment(pageApp),
              AXSecureInputAssessment::evaluated(true, false, AXSecureFieldAssessment::secureField));
    bus.setFailure(window, QStringLiteral("AXFocusedUIElement"), Bus::Status::noValue);
    EXPECT_EQ(immediate.secureInputAssessment(pageApp), AXSecureInputAssessment::notSecure());
    const AXElementRef withoutFocus{{editorBus, QStringLiteral("/empty")}, 100, 1};
    bus.setAttribute(withoutFocus.element, QStringLiteral("AXRole"), QStringLiteral("AXApplication"));
    EXPECT_EQ(immediate.secureInputAssessment(withoutFocus), AXSecureInputAssessment::undetermined());
}

class CountingKeySink final : public AXKeyEventSink
{
public:
    QCoro::Task<bool> post(QList<AXKeyEvent> events) override
    {
        posted += int(events.size());
        co_return true;
    }
    int posted = 0;
};

TEST_F(AXImmediateElementAccessTest, typingAsksTheFrontmostApplicationsFocusedFieldWhetherItTakesSecrets)
{
    auto sink = std::make_shared<CountingKeySink>();
    std::optional<qint32> front = 100;
    AXKeystrokeWriter writer{sink, std::make_shared<FakeHeldModifierProbe>(),
                             frontmostFocusedSecureInput(immediate, [&front] { return front; })};
    struct Case
    {
        const char* name;
        std::optional<qint32> front;
        QString role;
        bool typed;
    };
    const Case cases[] = {
        {"a plain field in front is typed into", 100, QStringLiteral("AXTextField"), true},
        {"a password field in front is refused", 100, QStringLiteral("AXSecureTextField"), false},
        {"nothing in front is refused", std::nullopt, QStringLiteral("AXTextField"), false},
        {"an application that is not on the bus is refused", 4242, QStringLiteral("AXTextField"), false},
    };
    for (const Case& c : cases) {
        front = c.front;
        bus.setAttribute(editorField.element, QStringLiteral("AXRole"), c.role);
        sink->posted = 0;
        EXPECT_EQ(fdn::testing::runTask(writer.typeText(QStringLiteral("hello"))), c.typed) << c.name;
        EXPECT_EQ(sink->posted > 0, c.typed) << c.name;
    }
}

TEST(AXSynchronousGateTest, aResultDeliveredAfterTheWaitTimedOutButBeforeItIsTakenIsReturned)
{
    AXSynchronousGate<int> gate;
    EXPECT_EQ(gate.wait(1ms), std::nullopt);
    // The wait above gave up: its gate is abandoned and takes nothing more.
    gate.deliver(7);
    EXPECT_EQ(gate.take(), std::nullopt);
    EXPECT_FALSE(gate.isPending());

    AXSynchronousGate<int> late;
    late.deliver(5);
    EXPECT_EQ(late.wait(fdn::Duration::zero()), 5);
}

} // namespace
} // namespace AccessibilityKit
