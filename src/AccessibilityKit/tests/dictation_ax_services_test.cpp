#include "AccessibilityKit/dictation_ax_services.h"

#include "AccessibilityKit/ax_element_core.h"
#include "Foundation/testing/run.h"
#include "Platform/Accessibility/fake_accessibility_bus.h"

#include <gtest/gtest.h>

#include <deque>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
using Unavailable = DictationAXFieldValueUnavailability;
using Security = DictationAXSecurity;
using Kind = AXFailure::Kind;
namespace Bus = Platform::Accessibility;

const qint32 ownPid = 4242;
const qint32 editorPid = 310;
const qint32 browserPid = 320;

AXElementRef fieldOf(qint32 pid)
{
    return AXElementRef{Bus::ElementHandle{QStringLiteral(":1.%1").arg(pid), QStringLiteral("/field")}, pid, 7};
}

AXWriteTarget focusedTarget(std::optional<QString> bundleId, bool isEditable, AXSecureInputAssessment secureInput)
{
    AXWriteTarget target;
    target.element = fieldOf(editorPid);
    target.bundleId = std::move(bundleId);
    target.hadFocusedElement = true;
    target.isEditable = isEditable;
    target.secureInput = secureInput;
    return target;
}

class FakeTargets final : public DictationAXWriteTargetResolving
{
public:
    QCoro::Task<AXWriteTarget> resolveTarget() override
    {
        ++resolutions;
        AXWriteTarget resolved = target;
        co_return resolved;
    }
    AXWriteTarget target = DictationAXWriteTargetResolver::emptyTarget();
    int resolutions = 0;
};

class RecordingWriter final : public AXTextWriter
{
public:
    struct Call
    {
        QString text;
        AXWriteTarget target;
        AXWriteFallback fallback;
        AXPasteboardSensitivity sensitivity;
        bool hadPreparation;
    };
    explicit RecordingWriter(bool restores) : m_restores(restores) {}
    bool restoresClipboard() const override { return m_restores; }
    QCoro::Task<AXWriteReceipt> writeMarkup(QString text, QString, AXWriteTarget target,
                                            AXWriteFallback fallback) override
    {
        return write(std::move(text), std::move(target), fallback, AXPasteboardSensitivity::normal, std::nullopt);
    }
    QCoro::Task<AXWriteReceipt> write(QString text, AXWriteTarget target, AXWriteFallback fallback,
                                      AXPasteboardSensitivity sensitivity,
                                      std::optional<AXCapturePreparation> prepareCapture) override
    {
        calls.push_back(Call{text, target, fallback, sensitivity, prepareCapture.has_value()});
        if (prepareCapture)
            (*prepareCapture)(nullptr, target.bundleId);
        AXWriteReceipt answer = receipt;
        answer.fallback = fallback;
        co_return answer;
    }
    std::vector<Call> calls;
    AXWriteReceipt receipt;

private:
    bool m_restores;
};

class FakeValues final : public DictationAXFieldValueReading
{
public:
    QCoro::Task<AXResult<QString>> readValue(AXElementRef element) override
    {
        reads.push_back(element);
        AXResult<QString> answer = result;
        co_return answer;
    }
    AXResult<QString> result = QString();
    std::vector<AXElementRef> reads;
};

class FakeFocusContext final : public FocusContextReader
{
public:
    using FocusContextReader::readContext;
    QCoro::Task<AXFocusContextOutcome> readContext(AXElementRef element, AXReadBudget budget, AXReadDeadline) override
    {
        reads.push_back(element);
        budgets.push_back(budget);
        AXFocusContextOutcome answer = outcome;
        co_return answer;
    }
    AXFocusContextOutcome outcome = AXFocusContextOutcome::unavailable(AXFailure(AXFailure::Kind::noValue));
    std::vector<AXElementRef> reads;
    std::vector<AXReadBudget> budgets;
};

class FakeTrust final : public AccessibilityTrust
{
public:
    bool accessGranted() const override { return granted; }
    fdn::AsyncStream<bool> trustUpdates() override { return dispatcher.subscribe(granted); }
    void requestTrust() override {}
    void recheck() override
    {
        ++rechecks;
        if (grantOnRecheck)
            granted = *grantOnRecheck;
    }
    void openTrustSettings() override {}
    void noteSuspectedRevocation() override {}
    void noteObservedRevocation() override {}
    void setExpeditedRegrantWatch(bool) override {}

    bool granted = true;
    std::optional<bool> grantOnRecheck;
    int rechecks = 0;
    TrustChangeDispatcher dispatcher;
};

AXAppProfile profileRequiringEditableFocus(bool required)
{
    AXAppProfile profile;
    profile.verification.requiresEditableFocus = required;
    return profile;
}

class DictationServicesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LiveDictationAXServices::Parts parts;
        parts.targets = targets;
        parts.writer = writer;
        parts.transcriptRetainingWriter = retainingWriter;
        parts.values = values;
        parts.focusContext = focusContext;
        parts.trust = trust;
        parts.isSecureInputActive = [this] { return secureInputActive; };
        parts.profileForBundleIdentifier = [this](std::optional<QString> bundleId) {
            ++profileLookups;
            return profileRequiringEditableFocus(bundleId == QStringLiteral("org.example.Strict"));
        };
        services = std::make_unique<LiveDictationAXServices>(std::move(parts));
    }

    std::shared_ptr<FakeTargets> targets = std::make_shared<FakeTargets>();
    std::shared_ptr<RecordingWriter> writer = std::make_shared<RecordingWriter>(true);
    std::shared_ptr<RecordingWriter> retainingWriter = std::make_shared<RecordingWriter>(false);
    std::shared_ptr<FakeValues> values = std::make_shared<FakeValues>();
    std::shared_ptr<FakeFocusContext> focusContext = std::make_shared<FakeFocusContext>();
    std::shared_ptr<FakeTrust> trust = std::make_shared<FakeTrust>();
    bool secureInputActive = false;
    int profileLookups = 0;
    std::unique_ptr<LiveDictationAXServices> services;
};

TEST_F(DictationServicesTest, focusStateJudgesTheResolvedTarget)
{
    const auto notSecure = AXSecureInputAssessment::notSecure();
    struct Case
    {
        const char* name;
        AXWriteTarget target;
        DictationAXFocusState expected;
    };
    AXWriteTarget focusedWithoutElement = DictationAXWriteTargetResolver::targetFrom(
        AXFocusSnapshot{editorPid, QStringLiteral("org.example.Editor"), std::nullopt, true, true, notSecure, {}, {}});
    const std::vector<Case> cases = {
        {"no frontmost application",
         DictationAXWriteTargetResolver::emptyTarget(),
         {std::nullopt, false, false, Security::notSecure, false}},
        {"own editable field",
         AXWriteTarget::inProcess(QStringLiteral("vorela"), true, false),
         {QStringLiteral("vorela"), true, true, Security::notSecure, true}},
        {"own password field",
         AXWriteTarget::inProcess(QStringLiteral("vorela"), false, true),
         {QStringLiteral("vorela"), true, false, Security::secure, false}},
        {"read-only field, lenient application",
         focusedTarget(QStringLiteral("org.example.Editor"), false, notSecure),
         {QStringLiteral("org.example.Editor"), true, false, Security::notSecure, true}},
        {"read-only field, application requiring an editable focus",
         focusedTarget(QStringLiteral("org.example.Strict"), false, notSecure),
         {QStringLiteral("org.example.Strict"), true, false, Security::notSecure, false}},
        {"editable field, application requiring an editable focus",
         focusedTarget(QStringLiteral("org.example.Strict"), true, notSecure),
         {QStringLiteral("org.example.Strict"), true, true, Security::notSecure, true}},
        {"focus reported without its element",
         focusedWithoutElement,
         {QStringLiteral("org.example.Editor"), false, false, Security::undetermined, false}},
        {"undetermined field",
         focusedTarget(std::nullopt, true, AXSecureInputAssessment::undetermined()),
         {std::nullopt, true, true, Security::undetermined, false}},
        {"heuristically secure field",
         focusedTarget(std::nullopt, true, AXSecureInputAssessment::heuristicSecure()),
         {std::nullopt, true, true, Security::secure, false}},
        {"system secure input alone does not make the field secure",
         focusedTarget(std::nullopt, true, AXSecureInputAssessment::evaluated(false, true)),
         {std::nullopt, true, true, Security::notSecure, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        targets->target = c.target;
        EXPECT_EQ(fdn::testing::runTask(services->focusState()), c.expected);
    }
    EXPECT_EQ(targets->resolutions, static_cast<int>(cases.size()));
}

TEST_F(DictationServicesTest, focusReportedWithoutItsElementIsUndeterminedAndRefusesTheValue)
{
    const AXWriteTarget target = DictationAXWriteTargetResolver::targetFrom(AXFocusSnapshot{
        editorPid, std::nullopt, std::nullopt, true, true, AXSecureInputAssessment::notSecure(), {}, {}});
    EXPECT_EQ(target.secureInput, AXSecureInputAssessment::undetermined());
    targets->target = target;
    EXPECT_EQ(fdn::testing::runTask(services->focusState()).security, Security::undetermined);
    EXPECT_EQ(fdn::testing::runTask(services->fieldValue()).unavailability(), Unavailable::secureFieldRefused);
    EXPECT_TRUE(values->reads.empty());
}

TEST_F(DictationServicesTest, fieldValueChecksTrustSecureInputAndTheTargetBeforeReading)
{
    struct Case
    {
        const char* name;
        bool trustedAfterRecheck;
        bool secureInput;
        AXWriteTarget target;
        AXResult<QString> read;
        DictationAXFieldValue expected;
        int resolutions;
        bool reads;
    };
    const auto notSecure = AXSecureInputAssessment::notSecure();
    const AXWriteTarget field = focusedTarget(QStringLiteral("org.example.Editor"), true, notSecure);
    const std::vector<Case> cases = {
        {"trust revoked", false, false, field, QStringLiteral("x"),
         DictationAXFieldValue::unavailable(Unavailable::accessibilityNotTrusted), 0, false},
        {"system secure input", true, true, field, QStringLiteral("x"),
         DictationAXFieldValue::unavailable(Unavailable::secureFieldRefused), 0, false},
        {"secure field", true, false,
         focusedTarget(std::nullopt, true, AXSecureInputAssessment::evaluated(true, false)), QStringLiteral("x"),
         DictationAXFieldValue::unavailable(Unavailable::secureFieldRefused), 1, false},
        {"no frontmost application", true, false, DictationAXWriteTargetResolver::emptyTarget(), QStringLiteral("x"),
         DictationAXFieldValue::unavailable(Unavailable::noFocusedField), 1, false},
        {"own field (no element)", true, false, AXWriteTarget::inProcess(std::nullopt, true, false),
         QStringLiteral("x"), DictationAXFieldValue::unavailable(Unavailable::noFocusedField), 1, false},
        {"own password field", true, false, AXWriteTarget::inProcess(std::nullopt, false, true), QStringLiteral("x"),
         DictationAXFieldValue::unavailable(Unavailable::secureFieldRefused), 1, false},
        {"text", true, false, field, QStringLiteral("Hello"), DictationAXFieldValue::value(QStringLiteral("Hello")), 1,
         true},
        {"read fails", true, false, field, AXFailure(Kind::timedOut),
         DictationAXFieldValue::unavailable(Unavailable::readFailed), 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        targets->resolutions = 0;
        values->reads.clear();
        trust->rechecks = 0;
        trust->grantOnRecheck = c.trustedAfterRecheck;
        secureInputActive = c.secureInput;
        targets->target = c.target;
        values->result = c.read;
        EXPECT_EQ(fdn::testing::runTask(services->fieldValue()), c.expected);
        EXPECT_EQ(trust->rechecks, 1);
        EXPECT_EQ(targets->resolutions, c.resolutions);
        EXPECT_EQ(values->reads.size(), c.reads ? 1U : 0U);
        if (c.reads) {
            EXPECT_EQ(values->reads.front(), *c.target.element);
        }
    }
}

TEST_F(DictationServicesTest, fieldValueOfAnElementSkipsResolutionButNotTheChecks)
{
    const AXElementRef element = fieldOf(browserPid);
    values->result = QStringLiteral("draft");
    EXPECT_EQ(fdn::testing::runTask(services->fieldValue(element)),
              DictationAXFieldValue::value(QStringLiteral("draft")));
    EXPECT_EQ(values->reads, std::vector<AXElementRef>{element});

    trust->grantOnRecheck = false;
    EXPECT_EQ(fdn::testing::runTask(services->fieldValue(element)).unavailability(),
              Unavailable::accessibilityNotTrusted);
    trust->grantOnRecheck = true;
    secureInputActive = true;
    EXPECT_EQ(fdn::testing::runTask(services->fieldValue(element)).unavailability(), Unavailable::secureFieldRefused);
    EXPECT_EQ(values->reads.size(), 1U);
    EXPECT_EQ(targets->resolutions, 0);
}

// The character before the caret of the field a transcript will go into, read only where its
// value could be, through one bounded read that walks nothing; a read cut short says nothing.
TEST_F(DictationServicesTest, textBeforeCaretIsTheFieldsLastCharacterBeforeTheCaret)
{
    const auto atCaret = [](std::optional<AXRange> caret, QString before) {
        AXFocusContext context;
        context.caretRange = caret;
        context.textBeforeCursor = std::move(before);
        return context;
    };
    const AXFocusContext midway = atCaret(AXRange{12, 0}, QStringLiteral("t"));
    const AXReadTruncations clamped{AXReadTruncation::textWindowClamped(1)};
    struct Case
    {
        const char* name;
        bool secureInput;
        AXWriteTarget target;
        AXFocusContextOutcome read;
        std::optional<QString> expected;
        bool reads;
    };
    const AXWriteTarget field = focusedTarget(QStringLiteral("org.example.Editor"), true,
                                              AXSecureInputAssessment::notSecure());
    const std::vector<Case> cases = {
        {"after a word", false, field, AXFocusContextOutcome::partial({clamped, midway}), QStringLiteral("t"), true},
        {"at the start", false, field, AXFocusContextOutcome::complete(atCaret(AXRange{0, 0}, QString())), QString(),
         true},
        {"no caret", false, field, AXFocusContextOutcome::complete(atCaret(std::nullopt, QString())), std::nullopt,
         true},
        {"text unread", false, field,
         AXFocusContextOutcome::partial(
             {{AXReadTruncation::textUnavailable(AXFailure(Kind::timedOut))}, atCaret(AXRange{12, 0}, QString())}),
         std::nullopt, true},
        {"read fails", false, field, AXFocusContextOutcome::unavailable(AXFailure(Kind::timedOut)), std::nullopt, true},
        {"system secure input", true, field, AXFocusContextOutcome::complete(midway), std::nullopt, false},
        {"secure field", false, focusedTarget(std::nullopt, true, AXSecureInputAssessment::evaluated(true, false)),
         AXFocusContextOutcome::complete(midway), std::nullopt, false},
        {"own field (no element)", false, AXWriteTarget::inProcess(std::nullopt, true, false),
         AXFocusContextOutcome::complete(midway), std::nullopt, false},
        // The text goes to the clipboard, not there: nothing to join it to.
        {"a field that takes no text", false,
         focusedTarget(QStringLiteral("org.example.Editor"), false, AXSecureInputAssessment::notSecure()),
         AXFocusContextOutcome::complete(midway), QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        focusContext->reads.clear();
        focusContext->budgets.clear();
        secureInputActive = c.secureInput;
        targets->target = c.target;
        focusContext->outcome = c.read;
        EXPECT_EQ(fdn::testing::runTask(services->textBeforeCaret()), c.expected);
        ASSERT_EQ(focusContext->reads.size(), c.reads ? 1U : 0U);
        if (c.reads) {
            EXPECT_EQ(focusContext->reads.front(), *c.target.element);
            EXPECT_EQ(focusContext->budgets.front().contextWindow(), 1);
            EXPECT_FALSE(focusContext->budgets.front().allowsTreeWalk());
        }
    }
}

TEST(DictationFieldValueTest, readFailuresMapToReasons)
{
    const std::vector<std::pair<AXFailure, Unavailable>> cases = {
        {Kind::notTrusted, Unavailable::accessibilityNotTrusted},
        {Kind::apiDisabled, Unavailable::accessibilityNotTrusted},
        {Kind::invalidElement, Unavailable::noFocusedField},
        {Kind::staleReference, Unavailable::noFocusedField},
        {Kind::attributeUnsupported, Unavailable::fieldDoesNotExposeValue},
        {Kind::noValue, Unavailable::fieldDoesNotExposeValue},
        {Kind::cannotComplete, Unavailable::readFailed},
        {Kind::timedOut, Unavailable::readFailed},
        {Kind::illegalArgument, Unavailable::readFailed},
        {Kind::notImplemented, Unavailable::readFailed},
        {Kind::cancelled, Unavailable::readFailed},
        {AXFailure::unexpected(-25299), Unavailable::readFailed},
    };
    for (const auto& [failure, reason] : cases)
        EXPECT_EQ(LiveDictationAXServices::unavailabilityOf(failure), reason) << static_cast<int>(failure.kind());
}

TEST(DictationFieldValueTest, valuesAndRawValues)
{
    const DictationAXFieldValue text = DictationAXFieldValue::value(QStringLiteral("a"));
    EXPECT_EQ(text.text(), QStringLiteral("a"));
    EXPECT_EQ(text.unavailability(), std::nullopt);
    EXPECT_NE(text, DictationAXFieldValue::value(QStringLiteral("b")));
    EXPECT_NE(DictationAXFieldValue::unavailable(Unavailable::readFailed),
              DictationAXFieldValue::unavailable(Unavailable::noFocusedField));

    EXPECT_EQ(dictationAXSecurityFromRawValue(QStringLiteral("notSecure")), Security::notSecure);
    EXPECT_EQ(dictationAXSecurityFromRawValue(QStringLiteral("NotSecure")), std::nullopt);
    EXPECT_EQ(dictationAXSecurityFromRawValue(QStringLiteral("Secure")), std::nullopt);
    EXPECT_EQ(dictationAXFieldValueUnavailabilityFromRawValue(QStringLiteral("fieldDoesNotExposeValue")),
              Unavailable::fieldDoesNotExposeValue);
    EXPECT_EQ(dictationAXFieldValueUnavailabilityFromRawValue(QStringLiteral("readfailed")), std::nullopt);
}

TEST_F(DictationServicesTest, insertionGoesToTheWriterTheCallerChoseWithTheResolvedTarget)
{
    targets->target = focusedTarget(QStringLiteral("org.example.Editor"), true, AXSecureInputAssessment::notSecure());
    writer->receipt.outcome = AXWriteOutcome::verified(AXWriteVerificationTier::notification());
    retainingWriter->receipt.outcome = AXWriteOutcome::failed(AXWriteFailureReason::noEditableField);

    const AXWriteReceipt restored = fdn::testing::runTask(
        services->insert(QStringLiteral("one"), AXWriteFallback::abortAndReport, true));
    EXPECT_EQ(restored.outcome, writer->receipt.outcome);
    EXPECT_EQ(restored.fallback, AXWriteFallback::abortAndReport);
    ASSERT_EQ(writer->calls.size(), 1U);
    EXPECT_EQ(writer->calls[0].text, QStringLiteral("one"));
    EXPECT_EQ(writer->calls[0].target, targets->target);
    EXPECT_EQ(writer->calls[0].sensitivity, AXPasteboardSensitivity::normal);
    EXPECT_FALSE(writer->calls[0].hadPreparation);
    EXPECT_TRUE(retainingWriter->calls.empty());

    std::vector<std::optional<QString>> prepared;
    AXCapturePreparation prepare = [&prepared](AXCaptureTargetRef, std::optional<QString> bundleId) {
        prepared.push_back(bundleId);
    };
    const AXWriteReceipt retained = fdn::testing::runTask(
        services->insert(QStringLiteral("two"), AXWriteFallback::copyToClipboard, false, std::optional(prepare)));
    EXPECT_EQ(retained.outcome, retainingWriter->receipt.outcome);
    ASSERT_EQ(retainingWriter->calls.size(), 1U);
    EXPECT_TRUE(retainingWriter->calls[0].hadPreparation);
    EXPECT_EQ(retainingWriter->calls[0].fallback, AXWriteFallback::copyToClipboard);
    EXPECT_EQ(retainingWriter->calls[0].sensitivity, AXPasteboardSensitivity::normal);
    EXPECT_EQ(prepared, (std::vector<std::optional<QString>>{QStringLiteral("org.example.Editor")}));
    EXPECT_EQ(writer->calls.size(), 1U);
    // The writer makes its own checks: none here.
    EXPECT_EQ(trust->rechecks, 0);
}

TEST_F(DictationServicesTest, aStepBeforeTheWriteRunsFirst)
{
    std::vector<std::string> order;
    targets->target = DictationAXWriteTargetResolver::emptyTarget();
    DictationAXBeforeWrite step{[&order, this] { order.push_back("step:" + std::to_string(writer->calls.size())); }};
    fdn::testing::runTask(services->insert(QStringLiteral("t"), AXWriteFallback::abortAndReport, true, step));
    EXPECT_EQ(order, std::vector<std::string>{"step:0"});
    ASSERT_EQ(writer->calls.size(), 1U);
    EXPECT_FALSE(writer->calls[0].hadPreparation);
}

TEST_F(DictationServicesTest, trustIsRecheckedAndItsChangesStream)
{
    trust->granted = false;
    trust->grantOnRecheck = true;
    EXPECT_TRUE(fdn::testing::runTask(services->isAccessibilityTrusted()));
    EXPECT_EQ(trust->rechecks, 1);

    fdn::AsyncStream<bool> changes = services->accessibilityTrustChanges();
    trust->dispatcher.publish(false);
    auto take = [&changes]() -> QCoro::Task<std::vector<bool>> {
        std::vector<bool> seen;
        for (int i = 0; i < 2; ++i) {
            const std::optional<bool> value = co_await changes.next();
            if (!value)
                break;
            seen.push_back(*value);
        }
        co_return seen;
    };
    EXPECT_EQ(fdn::testing::runTask(take()), (std::vector<bool>{true, false}));
}

// The element core's read of a field's text, over the fake bus.
class CoreFieldValueTest : public ::testing::Test
{
protected:
    CoreFieldValueTest() { bus.addApplication(editorPid, editorBus); }
    ~CoreFieldValueTest() override
    {
        auto idle = [this] {
            const auto state = lanes.laneState(editorBus);
            return !state || state->inFlight == 0;
        };
        fdn::testing::detail::pumpUntil(idle, {});
    }

    const QString editorBus = QStringLiteral(":1.310");
    const AXElementRef field{Bus::ElementHandle{editorBus, QStringLiteral("/field")}, editorPid, 1};
    fdn::EventLoopThread busThread{QStringLiteral("ax-bus")};
    Bus::FakeAccessibilityBus bus{busThread.executor()};
    AXLaneRegistry lanes{busThread.executor(), fdn::mainExecutor(), fdn::SystemClock::instance()};
    AXElementCore core{bus, lanes, [] { return true; }};
    AXElementCoreFieldValueReader reader{core};
};

TEST_F(CoreFieldValueTest, readsTheValueAsTextAndAnythingElseAsNoValue)
{
    bus.setAttribute(field.element, QStringLiteral("AXValue"), QStringLiteral("Dear Sam"));
    EXPECT_EQ(fdn::testing::runTask(reader.readValue(field)), (AXResult<QString>(QStringLiteral("Dear Sam"))));

    bus.setAttribute(field.element, QStringLiteral("AXValue"), qint64(5));
    EXPECT_EQ(fdn::testing::runTask(reader.readValue(field)), (AXResult<QString>(AXFailure(Kind::noValue))));

    bus.setFailure(field.element, QStringLiteral("AXValue"), Bus::Status::cannotComplete);
    EXPECT_EQ(fdn::testing::runTask(reader.readValue(field)), (AXResult<QString>(AXFailure(Kind::noValue))));

    bus.removeApplication(editorBus);
    const AXResult<QString> gone = fdn::testing::runTask(reader.readValue(field));
    ASSERT_NE(failureOf(gone), nullptr);
    EXPECT_EQ(LiveDictationAXServices::unavailabilityOf(*failureOf(gone)), Unavailable::noFocusedField);
}

// The resolver over a scripted frontmost application, observation and wake.
class FakeObservation final : public DictationAXObservation
{
public:
    bool isObserving(qint32 pid) const override { return observed.contains(pid); }
    QCoro::Task<void> ensureObserver(qint32 pid, std::optional<QString> bundleId) override
    {
        ensured.push_back({pid, bundleId});
        observed.insert(pid);
        co_return;
    }
    QCoro::Task<AXFocusSnapshot> refreshFocus(qint32 pid) override
    {
        refreshed.push_back(pid);
        if (onRefresh)
            onRefresh();
        AXFocusSnapshot snapshot = snapshots.empty() ? AXFocusSnapshot::empty() : snapshots.front();
        if (!snapshots.empty())
            snapshots.pop_front();
        co_return snapshot;
    }
    QSet<qint32> observed;
    std::vector<std::pair<qint32, std::optional<QString>>> ensured;
    std::vector<qint32> refreshed;
    std::deque<AXFocusSnapshot> snapshots;
    std::function<void()> onRefresh;
};

class FakeWake final : public AXWakeRequesting
{
public:
    QCoro::Task<AXWakeReport> requestWake(qint32 pid, std::optional<QString> bundleId, AXWakeContext context) override
    {
        requests.push_back({pid, context});
        AXWakeReport report;
        report.pid = pid;
        report.bundleId = bundleId;
        co_return report;
    }
    QCoro::Task<void> forget(qint32) override { co_return; }
    std::vector<std::pair<qint32, AXWakeContext>> requests;
};

class ResolverTest : public ::testing::Test
{
protected:
    AXFocusSnapshot snapshotOf(qint32 pid) const
    {
        AXFocusSnapshot snapshot;
        snapshot.pid = pid;
        snapshot.bundleId = QStringLiteral("org.example.Editor");
        snapshot.element = fieldOf(pid);
        snapshot.hadFocusedElement = true;
        snapshot.isEditable = true;
        snapshot.secureInput = AXSecureInputAssessment::heuristicSecure();
        snapshot.focusedElementHash = QStringLiteral("0123456789abcdef");
        snapshot.electronAXEnablement = QStringLiteral("awake");
        return snapshot;
    }
    AXWriteTarget resolve() { return fdn::testing::runTask(resolver.resolveTarget()); }

    std::deque<std::optional<DictationAXFrontmostApplication>> frontmost;
    DictationOwnProcessFocus ownFocus;
    FakeObservation observation;
    FakeWake wake;
    int frontmostReads = 0;
    DictationAXWriteTargetResolver resolver{observation, wake,
                                            [this]() -> std::optional<DictationAXFrontmostApplication> {
                                                ++frontmostReads;
                                                if (frontmost.size() > 1) {
                                                    auto next = frontmost.front();
                                                    frontmost.pop_front();
                                                    return next;
                                                }
                                                return frontmost.empty() ? std::nullopt : frontmost.front();
                                            },
                                            [this] { return ownFocus; }, ownPid};
};

TEST_F(ResolverTest, noFrontmostApplicationGivesTheEmptyTargetWithoutAnyRead)
{
    EXPECT_EQ(resolve(), DictationAXWriteTargetResolver::emptyTarget());
    EXPECT_EQ(resolve().secureInput, AXSecureInputAssessment::evaluated(false, false));
    EXPECT_TRUE(wake.requests.empty());
    EXPECT_TRUE(observation.refreshed.empty());
}

TEST_F(ResolverTest, ourOwnWindowsAreJudgedByTheirFocusWithoutTheBus)
{
    frontmost = {DictationAXFrontmostApplication{ownPid, QStringLiteral("vorela")}};
    ownFocus = {true, false};
    EXPECT_EQ(resolve(), AXWriteTarget::inProcess(QStringLiteral("vorela"), true, false));
    ownFocus = {false, true};
    const AXWriteTarget secure = resolve();
    EXPECT_EQ(secure.secureInput,
              AXSecureInputAssessment::evaluated(true, false, AXSecureFieldAssessment::secureField));
    EXPECT_FALSE(secure.element);
    EXPECT_TRUE(wake.requests.empty());
    EXPECT_TRUE(observation.ensured.empty());
}

TEST_F(ResolverTest, anotherApplicationIsWokenObservedOnceAndReadFromTheCentersFocus)
{
    frontmost = {DictationAXFrontmostApplication{editorPid, QStringLiteral("org.example.Editor")}};
    observation.snapshots = {snapshotOf(editorPid), snapshotOf(editorPid)};
    const AXWriteTarget target = resolve();
    EXPECT_EQ(target.element, fieldOf(editorPid));
    EXPECT_EQ(target.bundleId, QStringLiteral("org.example.Editor"));
    EXPECT_TRUE(target.hadFocusedElement);
    EXPECT_TRUE(target.isEditable);
    EXPECT_EQ(target.secureInput, AXSecureInputAssessment::heuristicSecure());
    EXPECT_EQ(target.focusedElementHash, QStringLiteral("0123456789abcdef"));
    EXPECT_EQ(target.electronAXEnablement, QStringLiteral("awake"));
    resolve();
    EXPECT_EQ(wake.requests.size(), 2U);
    EXPECT_EQ(wake.requests[0], std::make_pair(editorPid, AXWakeContext::demand));
    EXPECT_EQ(observation.ensured.size(), 1U);
    EXPECT_EQ(observation.refreshed, (std::vector<qint32>{editorPid, editorPid}));
}

TEST_F(ResolverTest, aSnapshotWithoutAFocusedElementKeepsOnlyTheApplication)
{
    frontmost = {DictationAXFrontmostApplication{editorPid, QStringLiteral("org.example.Editor")}};
    AXFocusSnapshot none = snapshotOf(editorPid);
    none.element.reset();
    none.hadFocusedElement = false;
    observation.snapshots = {none};
    AXWriteTarget expected = DictationAXWriteTargetResolver::emptyTarget();
    expected.bundleId = QStringLiteral("org.example.Editor");
    expected.electronAXEnablement = QStringLiteral("awake");
    EXPECT_EQ(resolve(), expected);
}

TEST_F(ResolverTest, aFrontmostChangeDuringTheReadIsFollowedOnce)
{
    const DictationAXFrontmostApplication editor{editorPid, QStringLiteral("org.example.Editor")};
    const DictationAXFrontmostApplication browser{browserPid, QStringLiteral("org.example.Browser")};

    // The center's focus moved on to the browser while the editor was read: read the browser.
    frontmost = {editor, browser};
    observation.snapshots = {snapshotOf(browserPid), snapshotOf(browserPid)};
    EXPECT_EQ(resolve().element, fieldOf(browserPid));
    EXPECT_EQ(observation.refreshed, (std::vector<qint32>{editorPid, browserPid}));

    // A second change gives up.
    observation.refreshed.clear();
    frontmost = {editor, browser, editor};
    observation.snapshots = {snapshotOf(browserPid), snapshotOf(browserPid)};
    EXPECT_EQ(resolve(), DictationAXWriteTargetResolver::emptyTarget());
    EXPECT_EQ(observation.refreshed.size(), 2U);

    // Another process's focus while the frontmost application stayed: no retry.
    observation.refreshed.clear();
    frontmost = {editor};
    observation.snapshots = {snapshotOf(browserPid)};
    EXPECT_EQ(resolve(), DictationAXWriteTargetResolver::emptyTarget());
    EXPECT_EQ(observation.refreshed.size(), 1U);
}

TEST(DictationReceiptTest, theFactoryDecidesTheFallbackEffectWithoutTouchingTheClipboard)
{
    using Effect = AXWriteFallbackEffect;
    struct Case
    {
        AXWriteOutcome outcome;
        AXWriteFallback fallback;
        Effect effect;
    };
    const auto copy = AXWriteFallback::copyToClipboard;
    const auto report = AXWriteFallback::abortAndReport;
    const std::vector<Case> cases = {
        {AXWriteOutcome::verified(AXWriteVerificationTier::read(AXVerificationReadTier::textMarker)), copy,
         Effect::notNeeded},
        {AXWriteOutcome::failed(AXWriteFailureReason::secureFieldRefused), copy, Effect::suppressedForPrivacy},
        {AXWriteOutcome::failed(AXWriteFailureReason::secureFieldRefused), report, Effect::suppressedForPrivacy},
        {AXWriteOutcome::unverified(AXWriteUnverifiedReason::verificationWindowElapsed), copy, Effect::notNeeded},
        {AXWriteOutcome::unverified(AXWriteUnverifiedReason::targetElementDestroyed), report, Effect::notNeeded},
        {AXWriteOutcome::unverified(AXWriteUnverifiedReason::focusChangedDuringVerification), report,
         Effect::reportedWithoutRecovery},
        {AXWriteOutcome::failed(AXWriteFailureReason::noFocusedElement), report, Effect::reportedWithoutRecovery},
        {AXWriteOutcome::failed(AXWriteFailureReason::noFocusedElement), copy, Effect::textLeftOnClipboard},
        {AXWriteOutcome::unverified(AXWriteUnverifiedReason::clipboardNotPopulated), copy, Effect::textLeftOnClipboard},
    };
    const QList<AXWriteSuspicionSignal> signals = {AXWriteSuspicionSignal::focusChanged};
    for (const Case& c : cases) {
        const AXWriteReceipt receipt = DictationAXWriteReceiptFactory::makeReceipt(
            c.outcome, c.fallback, QStringLiteral("text"), signals, DictationAXWriteReceiptFactory::emptyTelemetry(),
            nullptr);
        EXPECT_EQ(receipt.fallbackEffect, c.effect) << static_cast<int>(c.outcome.kind());
        EXPECT_EQ(receipt.outcome, c.outcome);
        EXPECT_EQ(receipt.fallback, c.fallback);
        EXPECT_EQ(receipt.signals, signals);
    }
}

TEST(DictationReceiptTest, receiptMembers)
{
    AXWriteReceipt receipt = DictationAXWriteReceiptFactory::makeReceipt(
        AXWriteOutcome::verified(AXWriteVerificationTier::notification()), AXWriteFallback::abortAndReport,
        QStringLiteral("t"), {}, DictationAXWriteReceiptFactory::emptyTelemetry(), nullptr);
    EXPECT_EQ(receipt.failureMessage(), std::nullopt);
    EXPECT_FALSE(receipt.isSecureFieldRefusal());
    EXPECT_FALSE(receipt.focusedElementChanged());
    EXPECT_FALSE(receipt.accessibilityStoppedFunctioning());

    receipt.outcome = AXWriteOutcome::failed(AXWriteFailureReason::targetBusy);
    EXPECT_EQ(receipt.failureMessage(), QStringLiteral("target app did not answer accessibility reads"));
    receipt.outcome = AXWriteOutcome::failed(AXWriteFailureReason::secureFieldRefused);
    EXPECT_TRUE(receipt.isSecureFieldRefusal());
    EXPECT_EQ(receipt.failureMessage(), QStringLiteral("focused field is secure"));
    receipt.outcome = AXWriteOutcome::unverified(AXWriteUnverifiedReason::accessibilityPrivilegeLost);
    EXPECT_EQ(receipt.failureMessage(), std::nullopt);

    receipt.telemetry.environmentAfter.focusedElementHash = QStringLiteral("a");
    EXPECT_TRUE(receipt.focusedElementChanged());
    receipt.telemetry.environmentBefore.focusedElementHash = QStringLiteral("a");
    EXPECT_FALSE(receipt.focusedElementChanged());
    receipt.telemetry.environmentAfter.focusedElementHash = QStringLiteral("b");
    EXPECT_TRUE(receipt.focusedElementChanged());
    receipt.telemetry.environmentAfter.accessibilityIsFunctioning = false;
    EXPECT_TRUE(receipt.accessibilityStoppedFunctioning());

    const AXWriteTelemetry& empty = DictationAXWriteReceiptFactory::emptyTelemetry();
    EXPECT_EQ(empty.environmentBefore, AXWriteEnvironment{});
    EXPECT_TRUE(empty.environmentAfter.accessibilityIsFunctioning);
    EXPECT_FALSE(empty.capturePreparationRequested);
    EXPECT_EQ(empty.timeToPasteDispatch, std::nullopt);
}

TEST(PasteboardMarkersTest, markersFollowTheIntent)
{
    const auto types = [](const QList<PasteboardFlavor>& flavors) {
        QStringList names;
        for (const PasteboardFlavor& flavor : flavors)
            names.append(flavor.type);
        return names;
    };
    EXPECT_EQ(
        types(pasteboardMarkers(AXPasteboardIntent::durableFallback, false, QStringLiteral("vorela"))),
        (QStringList{QStringLiteral("org.nspasteboard.AutoGeneratedType"), QStringLiteral("org.nspasteboard.source")}));
    EXPECT_EQ(types(pasteboardMarkers(AXPasteboardIntent::transientPayload, true, std::nullopt)),
              (QStringList{QStringLiteral("org.nspasteboard.TransientType"),
                           QStringLiteral("org.nspasteboard.AutoGeneratedType"),
                           QStringLiteral("org.nspasteboard.ConcealedType")}));
    EXPECT_TRUE(pasteboardMarkers(AXPasteboardIntent::restore, true, QStringLiteral("vorela")).isEmpty());
}

} // namespace
} // namespace AccessibilityKit
