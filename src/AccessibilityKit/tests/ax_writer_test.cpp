#include "AccessibilityKit/ax_writer.h"

#include "AccessibilityKit/ax_failure.h"
#include "AccessibilityKit/ax_observation_center.h"
#include "AccessibilityKit/tests/ax_field_test_fixture.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
using Failure = AXWriteFailureReason;
using Unverified = AXWriteUnverifiedReason;
using Signal = AXWriteSuspicionSignal;
using Effect = AXWriteFallbackEffect;

const AXElementRef field{{QStringLiteral(":1.10"), QStringLiteral("/field")}, 100, 1};
const AXElementRef otherField{{QStringLiteral(":1.10"), QStringLiteral("/other")}, 100, 1};
const QString editorId = QStringLiteral("org.example.Editor");
const QString terminalId = QStringLiteral("org.example.Terminal");
const qint32 ownPid = 4242;

} // namespace

void PrintTo(const PasteboardFlavor& flavor, std::ostream* out)
{
    *out << flavor.type.toStdString() << ":" << flavor.data.size() << " bytes";
}

namespace {

QString textOf(const PasteboardItem& item)
{
    for (const PasteboardFlavor& flavor : item) {
        if (PasteboardFlavor::textTypes().contains(flavor.type))
            return QString::fromUtf8(flavor.data);
    }
    return {};
}

bool hasType(const PasteboardItem& item, const QString& type)
{
    for (const PasteboardFlavor& flavor : item) {
        if (flavor.type == type)
            return true;
    }
    return false;
}

// The clipboard: one owner at a time, every write a change unless it is stalled.
class FakePasteboard final : public AXPasteboard
{
public:
    qint64 changeCount() override { return count; }
    QCoro::Task<QList<PasteboardItem>> readItems() override
    {
        // A copy: `co_return member;` moves from the member.
        QList<PasteboardItem> read = items;
        co_return read;
    }
    QCoro::Task<qint64> writeItems(QList<PasteboardItem> written) override
    {
        ++writes;
        if (stalled || writes == stalledWrite)
            co_return count;
        if (ignores)
            co_return ++count;
        items = std::move(written);
        if (fetches)
            fetches = 0;
        co_return ++count;
    }
    std::optional<qint64> ownTextFetches() override { return fetches; }
    // The focused application serves a paste late: it fetches what the clipboard holds.
    QString fetchText()
    {
        if (fetches)
            ++*fetches;
        return text();
    }
    QCoro::Task<Platform::Clipboard::GuardOutcome> guardItems(QList<PasteboardItem>) override
    {
        ++guards;
        Platform::Clipboard::GuardOutcome outcome;
        outcome.keeperUnavailable = keeperUnavailable;
        co_return outcome;
    }
    // Another application copies.
    void userCopies(QList<PasteboardItem> copied)
    {
        items = std::move(copied);
        ++count;
    }
    QString text() const { return items.isEmpty() ? QString() : textOf(items.first()); }

    QList<PasteboardItem> items;
    qint64 count = 10;
    int writes = 0;
    bool stalled = false;
    // The one write (counted from 1) that is not taken.
    int stalledWrite = 0;
    // Writes look done and change nothing, as GNOME's while no window of ours has the keyboard.
    bool ignores = false;
    int guards = 0;
    // No keeper can start to guard the user's item, as on a machine out of processes.
    bool keeperUnavailable = false;
    // Fetches of our last write's text, where the clipboard tells them.
    std::optional<qint64> fetches;
};

// The focused application's fields: a paste inserts the clipboard's text at the end of the
// field that has the focus, when the target takes it.
struct FakeDesktop
{
    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    QMap<QString, QString> values{{field.element.path, QStringLiteral("ab ")}, {otherField.element.path, QString()}};
    QString focusedPath = field.element.path;
    bool pasteLands = true;
    int pastes = 0;
    QList<AXKeyEvent> lastPaste;
    std::function<void()> afterPaste;

    void paste(const QList<AXKeyEvent>& events)
    {
        ++pastes;
        lastPaste = events;
        if (pasteLands)
            values[focusedPath] += pasteboard->text();
        if (afterPaste)
            afterPaste();
    }
};

class FakeSink final : public AXKeyEventSink
{
public:
    explicit FakeSink(FakeDesktop& desktop) : m_desktop(desktop) {}
    QCoro::Task<bool> post(QList<AXKeyEvent> events) override
    {
        if (!posts)
            co_return false;
        m_desktop.paste(events);
        co_return true;
    }
    bool posts = true;

private:
    FakeDesktop& m_desktop;
};

class NoModifiers final : public AXHeldModifierProbing
{
public:
    QList<AXWriteModifierKey> heldModifiers() override { return {}; }
};

class FieldReader final : public AXWriteTargetReading
{
public:
    explicit FieldReader(FakeDesktop& desktop) : m_desktop(desktop) {}
    using AXWriteTargetReading::snapshot;
    QCoro::Task<AXResult<AXWriteTargetSnapshot>> snapshot(AXElementRef element, QList<AXVerificationReadTier>,
                                                          AXWriteReadTiming timing) override
    {
        reads.append(timing);
        if (failure && timing == AXWriteReadTiming::verificationWindow)
            co_return *failure;
        if (preWriteFailure && timing == AXWriteReadTiming::preWrite)
            co_return *preWriteFailure;
        AXWriteTargetSnapshot snapshot;
        snapshot.value = m_desktop.values.value(element.element.path);
        snapshot.selectionRange = AXRange{snapshot.value->size() - selected, selected};
        co_return snapshot;
    }
    QList<AXWriteReadTiming> reads;
    std::optional<AXFailure> failure;
    std::optional<AXFailure> preWriteFailure;
    // How much of the field's end is selected.
    qsizetype selected = 0;

private:
    FakeDesktop& m_desktop;
};

class PasteboardProbe final : public AXWriteEnvironmentProbing
{
public:
    explicit PasteboardProbe(FakeDesktop& desktop) : m_desktop(desktop) {}
    AXWriteEnvironment probe(const std::optional<QString>& focusedElementHash) override
    {
        AXWriteEnvironment environment;
        environment.clipboardLength = m_desktop.pasteboard->text().size();
        environment.clipboardChangeCount = m_desktop.pasteboard->count;
        environment.focusedElementHash = focusedElementHash;
        return environment;
    }

private:
    FakeDesktop& m_desktop;
};

// Notifications never come: the verifier reads the field back.
class FakeObservation final : public AXWriteObserving
{
public:
    std::shared_ptr<AXWaitTicket> expectNotification(const AXElementRef&, const QSet<AXNotificationKind>&,
                                                     fdn::Duration) override
    {
        auto ticket = AXWaitTicket::create();
        ticket->resolve(std::nullopt);
        return ticket;
    }
    AXOwnWriteToken beginOwnWrite(const AXElementRef& element, std::optional<fdn::Duration> lifetime) override
    {
        begun.append(element);
        lifetimes.append(lifetime);
        return AXOwnWriteToken{QUuid::createUuid(), {}, 1};
    }
    void endOwnWrite(const AXOwnWriteToken&) override { ++ended; }
    QList<AXElementRef> begun;
    QList<std::optional<fdn::Duration>> lifetimes;
    int ended = 0;
};

AXAppProfile profileFor(std::optional<QString> bundleId)
{
    AXAppProfile profile;
    profile.family = bundleId == terminalId ? AXAppFamily::terminal : AXAppFamily::nativeAppKit;
    profile.verification.window = 100ms;
    profile.verification.requiresEditableFocus = true;
    profile.verification.readTiers = {AXVerificationReadTier::containment};
    return profile;
}

AXWriteTarget editorTarget()
{
    AXWriteTarget target;
    target.element = field;
    target.bundleId = editorId;
    target.hadFocusedElement = true;
    target.isEditable = true;
    target.secureInput = AXSecureInputAssessment::notSecure();
    target.focusedElementHash = QStringLiteral("00000000000000f1");
    return target;
}

AXFocusSnapshot focusOn(const AXElementRef& element, const QString& bundleId, const QString& hash)
{
    AXFocusSnapshot snapshot;
    snapshot.pid = element.pid;
    snapshot.bundleId = bundleId;
    snapshot.element = element;
    snapshot.hadFocusedElement = true;
    snapshot.isEditable = true;
    snapshot.focusedElementHash = hash;
    return snapshot;
}

const QList<PasteboardItem> userClipboard()
{
    PasteboardItem image;
    image.append(PasteboardFlavor{QStringLiteral("image/png"), QByteArray("\x89PNG\r\n\x1a\n\0\1", 10), {}, 8});
    return {image};
}

// The field fixture's fake bus and access make real capture targets; its clock runs the writes.
class AXWriterTest : public testing::FieldAccessTest
{
protected:
    void SetUp() override { desktop.pasteboard->items = userClipboard(); }
    // The test's writers are gone: the expiry a fallback copy left sleeping on the fake clock runs
    // out and finds its writer gone; left waiting, its frame would outlive the test.
    void TearDown() override
    {
        fdn::testing::runUntilIdle(clock);
        clock.advance(AXWriter::replacedClipboardLifetime);
        fdn::testing::runUntilIdle(clock);
    }

    std::shared_ptr<AXWriter> makeWriter(bool restoresClipboard)
    {
        AXWriter::Parts parts;
        parts.settings.observation = &observation;
        parts.settings.profileForBundleId = &profileFor;
        parts.settings.frontmostBundleId = [this] { return frontmostBundle; };
        parts.settings.frontmostProcessIdentifier = [this] { return frontmostPid; };
        parts.settings.nothingInFront = [this] { return nothingInFront; };
        parts.settings.assessFocus = [this](qint32 pid) -> QCoro::Task<AXFocusRefreshAssessment> {
            assessedPids.append(pid);
            const bool first = assessedPids.size() == 1;
            if (assessmentDelay > fdn::Duration{})
                co_await clock.sleep(assessmentDelay);
            while (first && assessFocusHold && assessFocusHold())
                co_await clock.sleep(10ms);
            // A copy: `co_return member;` in a lambda coroutine miscompiles.
            AXFocusRefreshAssessment answer = assessment;
            co_return answer;
        };
        parts.settings.isTrusted = [this] { return trusted; };
        parts.settings.isSecureInputActive = [] { return false; };
        parts.settings.restoresClipboard = restoresClipboard;
        parts.clipboard = AXClipboardManager::create(
            desktop.pasteboard, std::make_shared<SleepingRestoreScheduler>(clock),
            ClipboardSnapshot::defaultMaxBytesPerFlavor, QStringLiteral("com.vorela.test"),
            std::make_shared<AXNoOpClipboardTelemetry>(), false, nullptr, clock);
        parts.keystrokes = std::make_shared<AXKeystrokeWriter>(sink, std::make_shared<NoModifiers>(),
                                                               [] { return AXSecureInputAssessment::notSecure(); });
        parts.reader = reader;
        parts.environment = std::make_shared<PasteboardProbe>(desktop);
        parts.captureTargetResolver = [this](const AXElementRef&, const std::optional<QString>&,
                                             const std::optional<AXWriteTargetSnapshot>&) { return captureTarget; };
        parts.captureFocusOwnershipResolver = [this](const AXCaptureTarget&, const std::optional<QString>&) {
            return ownership;
        };
        parts.directWrite = directWrite;
        parts.ownProcessIdentifier = ownPid;
        parts.clock = &clock;
        return std::make_shared<AXWriter>(std::move(parts));
    }

    AXWriteReceipt write(AXWriter& writer, QString text, AXWriteTarget target,
                         AXWriteFallback fallback = AXWriteFallback::abortAndReport,
                         std::optional<AXCapturePreparation> prepare = std::nullopt)
    {
        AXWriteReceipt receipt = fdn::testing::runTask(writer.write(std::move(text), std::move(target), fallback,
                                                                    AXPasteboardSensitivity::normal,
                                                                    std::move(prepare)),
                                                       clock);
        // Lets a restore the write scheduled run.
        fdn::testing::runUntilIdle(clock);
        clock.advance(AXWriter::restoreDelay);
        fdn::testing::runUntilIdle(clock);
        return receipt;
    }

    FakeDesktop desktop;
    std::shared_ptr<FakeSink> sink = std::make_shared<FakeSink>(desktop);
    std::shared_ptr<FieldReader> reader = std::make_shared<FieldReader>(desktop);
    FakeObservation observation;
    std::optional<QString> frontmostBundle = editorId;
    std::optional<qint32> frontmostPid = field.pid;
    // What the desktop tells of a window in front.
    bool nothingInFront = false;
    AXFocusRefreshAssessment assessment = AXFocusRefreshAssessment::refreshed(
        focusOn(field, editorId, QStringLiteral("00000000000000f1")));
    fdn::Duration assessmentDelay{};
    // While it answers true, the first focus check waits.
    std::function<bool()> assessFocusHold;
    QList<qint32> assessedPids;
    bool trusted = true;
    AXCaptureTargetRef captureTarget;
    AXCaptureFocusOwnership ownership = AXCaptureFocusOwnership::confirmed;
    AXWriter::DirectWrite directWrite;
};

TEST_F(AXWriterTest, aPasteIsVerifiedConcealedAndTheClipboardComesBackByteExact)
{
    const auto writer = makeWriter(true);
    const AXWriteReceipt receipt = write(*writer, QStringLiteral("hello"), editorTarget());

    EXPECT_TRUE(receipt.outcome.isVerified());
    EXPECT_EQ(receipt.fallbackEffect, Effect::notNeeded);
    EXPECT_EQ(desktop.values.value(field.element.path), QStringLiteral("ab hello"));
    EXPECT_EQ(desktop.pastes, 1);
    EXPECT_EQ(observation.begun, QList<AXElementRef>{field});
    EXPECT_EQ(observation.ended, 1);
    EXPECT_EQ(receipt.telemetry.targetBundleId, editorId);
    EXPECT_EQ(receipt.telemetry.preCaretPosition, 3);
    EXPECT_FALSE(writer->insertionInFlight());
    // The restore waited the restore delay; the user's image is back, byte for byte.
    EXPECT_EQ(desktop.pasteboard->items, userClipboard());
    EXPECT_GE(clock.continuousNow() - fdn::ContinuousInstant{}, AXWriter::restoreDelay);
}

// A paste the verification could not see land may still be served: its text stays until the
// application fetched it, so the paste never gets the user's item. A verified one waits for no fetch.
TEST_F(AXWriterTest, anUnverifiedPasteKeepsItsTextUntilTheApplicationFetchesIt)
{
    struct Case
    {
        const char* name;
        bool pasteLands;
        bool userClipboardBackAtTheDelay;
    };
    for (const Case& c : {Case{"unverified", false, false}, Case{"verified", true, true}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        desktop.pasteboard->fetches = 0;
        desktop.pasteLands = c.pasteLands;
        const auto writer = makeWriter(true);
        const AXWriteReceipt receipt = fdn::testing::runTask(
            writer->write(QStringLiteral("hello"), editorTarget(), AXWriteFallback::abortAndReport,
                          AXPasteboardSensitivity::normal, std::nullopt),
            clock);
        EXPECT_EQ(receipt.outcome.isVerified(), c.pasteLands) << receipt.outcome.label().toStdString();
        fdn::testing::runUntilIdle(clock);
        clock.advance(AXWriter::restoreDelay);
        fdn::testing::runUntilIdle(clock);
        EXPECT_EQ(desktop.pasteboard->items == userClipboard(), c.userClipboardBackAtTheDelay);
        if (!c.userClipboardBackAtTheDelay) {
            clock.advance(2s);
            fdn::testing::runUntilIdle(clock);
            EXPECT_EQ(desktop.pasteboard->fetchText(), QStringLiteral("hello"));
            clock.advance(100ms);
            fdn::testing::runUntilIdle(clock);
            EXPECT_EQ(desktop.pasteboard->items, userClipboard());
        }
    }
}

TEST_F(AXWriterTest, thePayloadIsConcealedAndTransient)
{
    const auto writer = makeWriter(false);
    write(*writer, QStringLiteral("hello"), editorTarget());

    ASSERT_EQ(desktop.pasteboard->items.size(), 1);
    const PasteboardItem& payload = desktop.pasteboard->items.first();
    EXPECT_EQ(textOf(payload), QStringLiteral("hello"));
    for (const QString& type : {PasteboardType::transient, PasteboardType::concealed,
                                PasteboardType::passwordManagerHint, PasteboardType::source})
        EXPECT_TRUE(hasType(payload, type)) << type.toStdString();
}

TEST_F(AXWriterTest, theRetainingWriterLeavesTheText)
{
    const auto retaining = makeWriter(false);
    write(*retaining, QStringLiteral("kept"), editorTarget());
    EXPECT_EQ(desktop.pasteboard->text(), QStringLiteral("kept"));
}

TEST_F(AXWriterTest, aRestoreYieldsToWhatTheUserCopiedMeanwhile)
{
    const QList<PasteboardItem> copied = {PasteboardFlavor::textFlavors(QStringLiteral("user's copy"))};
    const auto restoring = makeWriter(true);
    const AXWriteReceipt receipt = fdn::testing::runTask(
        restoring->write(QStringLiteral("hello"), editorTarget(), AXWriteFallback::abortAndReport,
                         AXPasteboardSensitivity::normal, std::nullopt),
        clock);
    EXPECT_TRUE(receipt.outcome.isVerified())
        << receipt.outcome.label().toStdString() << desktop.values.value(field.element.path).toStdString()
        << desktop.pastes;
    fdn::testing::runUntilIdle(clock);
    desktop.pasteboard->userCopies(copied);
    clock.advance(AXWriter::restoreDelay);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(desktop.pasteboard->items, copied);
}

// The application's own copy of its selection, read for its HTML: the copy chord posted, the
// HTML it copied answered, and the user's clipboard given back byte for byte whatever it copied.
struct CopyCase
{
    const char* name;
    // What the application puts on the clipboard at the chord; none: nothing.
    std::optional<PasteboardItem> copied;
    std::optional<QString> html;
};

TEST_F(AXWriterTest, aCopiedSelectionsMarkupIsReadAndTheClipboardComesBackByteExact)
{
    PasteboardItem withMarkup = PasteboardFlavor::textFlavors(QStringLiteral("red word"));
    withMarkup.append(
        PasteboardFlavor{QStringLiteral("text/html"), QByteArrayLiteral("<span class=\"hl\">red</span> word"), {}, 8});
    const QList<CopyCase> cases{
        {"markup copied", withMarkup, QStringLiteral("<span class=\"hl\">red</span> word")},
        {"plain text copied", PasteboardFlavor::textFlavors(QStringLiteral("red word")), std::nullopt},
        {"nothing copied", std::nullopt, std::nullopt},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.pasteboard->items = userClipboard();
        desktop.pasteLands = false;
        desktop.afterPaste = [&] {
            if (c.copied)
                desktop.pasteboard->userCopies({*c.copied});
        };
        const auto writer = makeWriter(true);
        const std::optional<QString> html = fdn::testing::runTask(writer->copySelectionMarkup(), clock);
        fdn::testing::runUntilIdle(clock);

        EXPECT_EQ(html, c.html);
        EXPECT_EQ(desktop.pasteboard->items, userClipboard());
        EXPECT_EQ(desktop.values.value(field.element.path), QStringLiteral("ab ")) << "the field was written";
        const auto chord = std::find_if(desktop.lastPaste.begin(), desktop.lastPaste.end(),
                                        [](const AXKeyEvent& event) {
            return event.isKeyDown && event.keyCode == AXKeyCodes::c && event.flags == AXKeyFlags::control;
        });
        EXPECT_NE(chord, desktop.lastPaste.end()) << "no copy chord was posted";
    }
}

struct PreflightCase
{
    const char* name;
    QString text;
    std::function<void(AXWriteTarget&, bool& trusted)> change;
    Failure reason;
    Effect effect;
};

TEST_F(AXWriterTest, preflightEndsBeforeTheClipboardIsTouched)
{
    const PreflightCase cases[] =
        {
            {"only line breaks into a terminal", QStringLiteral("\n\n"),
             [](AXWriteTarget& target, bool&) { target.bundleId = terminalId; }, Failure::emptyText,
             Effect::reportedWithoutRecovery},
            {"not trusted", QStringLiteral("hi"), [](AXWriteTarget&, bool& trusted) { trusted = false; },
             Failure::accessibilityNotTrusted, Effect::textLeftOnClipboard},
            {"password field", QStringLiteral("hi"),
             [](AXWriteTarget& target, bool&) { target.secureInput = AXSecureInputAssessment::heuristicSecure(); },
             Failure::secureFieldRefused, Effect::suppressedForPrivacy},
            {"undetermined without element", QStringLiteral("hi"),
             [](AXWriteTarget& target, bool&) {
        target.element.reset();
        target.secureInput = AXSecureInputAssessment::undetermined();
             },
             Failure::targetBusy, Effect::textLeftOnClipboard},
            {"not editable", QStringLiteral("hi"), [](AXWriteTarget& target, bool&) { target.isEditable = false; },
             Failure::noEditableField, Effect::textLeftOnClipboard},
            // The bare desktop: no window, so a paste would land nowhere.
            {"no application in front", QStringLiteral("hi"),
             [this](AXWriteTarget& target, bool&) {
        target = AXWriteTarget{};
        target.secureInput = AXSecureInputAssessment::notSecure();
        frontmostBundle.reset();
        frontmostPid.reset();
        nothingInFront = true;
             },
             Failure::noFocusedElement, Effect::textLeftOnClipboard},
                        // The desktop's word outweighs an application still remembered in front from before
                        // its window went away.
        {"no window in front, an application remembered", QStringLiteral("hi"),
         [this](AXWriteTarget& target, bool&) {
        target = AXWriteTarget{};
        target.secureInput = AXSecureInputAssessment::notSecure();
        nothingInFront = true;
         },
         Failure::noFocusedElement, Effect::textLeftOnClipboard},
        };
    for (const PreflightCase& preflight : cases) {
        SCOPED_TRACE(preflight.name);
        frontmostBundle = editorId;
        frontmostPid = field.pid;
        nothingInFront = false;
        desktop.pasteboard->items = userClipboard();
        desktop.pasteboard->writes = 0;
        AXWriteTarget target = editorTarget();
        trusted = true;
        preflight.change(target, trusted);
        const auto writer = makeWriter(true);
        const AXWriteReceipt receipt = write(*writer, preflight.text, target, AXWriteFallback::copyToClipboard,
                                             AXCapturePreparation([](auto, auto) {}));

        EXPECT_EQ(receipt.outcome, AXWriteOutcome::failed(preflight.reason));
        EXPECT_EQ(receipt.fallback, AXWriteFallback::copyToClipboard);
        EXPECT_EQ(receipt.fallbackEffect, preflight.effect);
        EXPECT_TRUE(receipt.signals.isEmpty());
        EXPECT_TRUE(receipt.telemetry.capturePreparationRequested);
        EXPECT_EQ(receipt.telemetry.pasteExecution, fdn::Duration{});
        EXPECT_EQ(desktop.pastes, 0);
        EXPECT_FALSE(writer->insertionInFlight());
        if (preflight.effect == Effect::textLeftOnClipboard) {
            // The fallback copy only: no payload was written.
            EXPECT_EQ(desktop.pasteboard->writes, 1);
            EXPECT_EQ(desktop.pasteboard->text(), QStringLiteral("hi"));
            EXPECT_FALSE(hasType(desktop.pasteboard->items.first(), PasteboardType::transient));
        } else {
            EXPECT_EQ(desktop.pasteboard->writes, 0);
            EXPECT_EQ(desktop.pasteboard->items, userClipboard());
        }
    }
}

// Where no keeper can start to hold the user's item past our end, the paste's road is not taken:
// the clipboard stays the user's, the text is left for the caller to offer as Copy (never put on
// the clipboard), and a field that takes a direct write still gets it.
TEST_F(AXWriterTest, withoutAKeeperTheClipboardIsLeftAloneAndTheTextOffered)
{
    desktop.pasteboard->keeperUnavailable = true;
    const auto writer = makeWriter(true);
    const AXWriteReceipt receipt = write(*writer, QStringLiteral("hello"), editorTarget(),
                                         AXWriteFallback::copyToClipboard);

    EXPECT_EQ(receipt.outcome, AXWriteOutcome::failed(Failure::clipboardWriteFailed));
    EXPECT_EQ(receipt.fallbackEffect, Effect::reportedWithoutRecovery);
    EXPECT_TRUE(receipt.requiresUserNotice());
    EXPECT_EQ(desktop.pasteboard->guards, 1);
    EXPECT_EQ(desktop.pasteboard->writes, 0);
    EXPECT_EQ(desktop.pastes, 0);
    EXPECT_EQ(desktop.pasteboard->items, userClipboard());
    EXPECT_EQ(desktop.values.value(field.element.path), QStringLiteral("ab "));
    EXPECT_FALSE(writer->insertionInFlight());

    directWrite = [this](AXElementRef element, QString text) -> QCoro::Task<AXResult<AXSuccess>> {
        desktop.values[element.element.path] += text;
        co_return AXSuccess();
    };
    const AXWriteReceipt direct = write(*makeWriter(true), QStringLiteral("hello"), editorTarget(),
                                        AXWriteFallback::copyToClipboard);
    EXPECT_TRUE(direct.outcome.isVerified());
    EXPECT_EQ(desktop.values.value(field.element.path), QStringLiteral("ab hello"));
    EXPECT_EQ(desktop.pasteboard->writes, 0);
    EXPECT_EQ(desktop.pasteboard->items, userClipboard());
}

TEST_F(AXWriterTest, aPayloadThatDoesNotCommitIsNeverPasted)
{
    desktop.pasteboard->stalled = true;
    const auto writer = makeWriter(true);
    const AXWriteReceipt receipt = write(*writer, QStringLiteral("hello"), editorTarget());

    EXPECT_EQ(receipt.outcome, AXWriteOutcome::failed(Failure::clipboardWriteFailed));
    EXPECT_EQ(desktop.pastes, 0);
    EXPECT_GE(receipt.telemetry.clipboardWrite, 100ms);
    EXPECT_LT(receipt.telemetry.clipboardWrite, 120ms);
}

TEST_F(AXWriterTest, ourOwnWindowInFrontEndsTheWriteBeforeThePaste)
{
    frontmostPid = ownPid;
    const auto writer = makeWriter(true);
    const AXWriteReceipt receipt = write(*writer, QStringLiteral("hello"), editorTarget());

    EXPECT_EQ(receipt.outcome, AXWriteOutcome::failed(Failure::focusStolenBeforeWrite));
    EXPECT_EQ(desktop.pastes, 0);
    // The payload was written: it goes, the user's clipboard comes back.
    EXPECT_EQ(desktop.pasteboard->items, userClipboard());
}

TEST_F(AXWriterTest, focusThatMovedToAnotherFieldIsFollowed)
{
    // Same application, a different field got the focus between commit and paste.
    assessment = AXFocusRefreshAssessment::refreshed(focusOn(otherField, editorId, QStringLiteral("00000000000000f2")));
    desktop.focusedPath = otherField.element.path;
    const auto writer = makeWriter(true);
    const AXWriteReceipt receipt = write(*writer, QStringLiteral("hello"), editorTarget());

    EXPECT_TRUE(receipt.outcome.isVerified());
    ASSERT_FALSE(receipt.signals.isEmpty());
    EXPECT_EQ(receipt.signals.first(), Signal::focusChanged);
    EXPECT_EQ(receipt.telemetry.targetElementIdentifier, otherField.elementHash());
    EXPECT_EQ(observation.begun, QList<AXElementRef>{otherField});
    EXPECT_EQ(desktop.values.value(otherField.element.path), QStringLiteral("hello"));
    EXPECT_EQ(desktop.pasteboard->items, userClipboard());
}

TEST_F(AXWriterTest, aMoveIntoATerminalRewritesThePayloadShapedForIt)
{
    const AXElementRef terminal{{QStringLiteral(":1.20"), QStringLiteral("/term")}, 200, 1};
    desktop.values[terminal.element.path] = QString();
    desktop.focusedPath = terminal.element.path;
    assessment = AXFocusRefreshAssessment::refreshed(focusOn(terminal, terminalId, QStringLiteral("00000000000000a1")));
    frontmostBundle = terminalId;
    frontmostPid = terminal.pid;
    const auto writer = makeWriter(false);
    const AXWriteReceipt receipt = write(*writer, QStringLiteral("one\ntwo"), editorTarget());

    EXPECT_EQ(assessedPids, QList<qint32>{terminal.pid});
    EXPECT_EQ(desktop.pasteboard->writes, 2);
    EXPECT_EQ(desktop.values.value(terminal.element.path), QStringLiteral("one two"));
    EXPECT_EQ(receipt.telemetry.targetBundleId, terminalId);
    EXPECT_EQ(receipt.signals.first(), Signal::focusChanged);
    // The terminal's chord: Ctrl+Shift+V.
    EXPECT_EQ(desktop.lastPaste, AXKeystrokeWriter::pasteEvents(AXAppFamily::terminal));
}

TEST_F(AXWriterTest, aMoveToAFocusWithoutAnElementEndsTheWriteBusy)
{
    struct Case
    {
        const char* name;
        QString bundleId;
        qint32 pid;
        QString hash;
    };
    const Case cases[] = {
        {"another field of the same application", editorId, field.pid, QStringLiteral("00000000000000f2")},
        {"another application in front", terminalId, 200, QStringLiteral("00000000000000a1")},
    };
    for (const Case& move : cases) {
        SCOPED_TRACE(move.name);
        desktop.pasteboard->items = userClipboard();
        observation.begun.clear();
        desktop.pastes = 0;
        AXFocusSnapshot elementless = focusOn(otherField, move.bundleId, move.hash);
        elementless.pid = move.pid;
        elementless.element.reset();
        assessment = AXFocusRefreshAssessment::refreshed(elementless);
        frontmostBundle = move.bundleId;
        frontmostPid = move.pid;
        const auto writer = makeWriter(true);
        const AXWriteReceipt receipt = write(*writer, QStringLiteral("hello"), editorTarget());

        EXPECT_EQ(receipt.outcome, AXWriteOutcome::failed(Failure::targetBusy));
        EXPECT_TRUE(receipt.signals.isEmpty());
        EXPECT_EQ(desktop.pastes, 0);
        EXPECT_TRUE(observation.begun.isEmpty());
        EXPECT_FALSE(writer->insertionInFlight());
        EXPECT_EQ(desktop.pasteboard->items, userClipboard());
    }
}

TEST_F(AXWriterTest, aRewrittenPayloadThatDoesNotCommitIsNeverPasted)
{
    // The terminal's text differs from the editor's: the payload is written again, and that
    // second write is not taken.
    const AXElementRef terminal{{QStringLiteral(":1.20"), QStringLiteral("/term")}, 200, 1};
    desktop.values[terminal.element.path] = QString();
    desktop.focusedPath = terminal.element.path;
    desktop.pasteboard->stalledWrite = 2;
    assessment = AXFocusRefreshAssessment::refreshed(focusOn(terminal, terminalId, QStringLiteral("00000000000000a1")));
    frontmostBundle = terminalId;
    frontmostPid = terminal.pid;
    const auto writer = makeWriter(true);
    const AXWriteReceipt receipt = write(*writer, QStringLiteral("one\ntwo"), editorTarget());

    EXPECT_EQ(receipt.outcome, AXWriteOutcome::failed(Failure::clipboardWriteFailed));
    EXPECT_EQ(desktop.pastes, 0);
    EXPECT_TRUE(observation.begun.isEmpty());
    EXPECT_TRUE(desktop.values.value(terminal.element.path).isEmpty());
    EXPECT_FALSE(writer->insertionInFlight());
    // The first payload does not stay: the user's clipboard comes back.
    EXPECT_EQ(desktop.pasteboard->items, userClipboard());
}

struct FocusEndCase
{
    const char* name;
    AXFocusRefreshAssessment assessment;
    Failure reason;
};

TEST_F(AXWriterTest, focusAnswersThatEndTheWrite)
{
    AXFocusSnapshot secure = focusOn(field, editorId, QStringLiteral("00000000000000f1"));
    secure.secureInput = AXSecureInputAssessment::evaluated(true, false, AXSecureFieldAssessment::secureField);
    AXFocusSnapshot undetermined = focusOn(field, editorId, QStringLiteral("00000000000000f1"));
    undetermined.secureInput = AXSecureInputAssessment::undetermined();
    const FocusEndCase cases[] = {
        {"secure field", AXFocusRefreshAssessment::refreshed(secure), Failure::secureFieldRefused},
        {"undetermined", AXFocusRefreshAssessment::refreshed(undetermined), Failure::targetBusy},
        {"hung target", AXFocusRefreshAssessment::unreadable(AXFailure(AXFailure::Kind::timedOut)),
         Failure::targetBusy},
        {"another application in front", AXFocusRefreshAssessment::frontmostMismatch(),
         Failure::focusStolenBeforeWrite},
    };
    for (const FocusEndCase& end : cases) {
        SCOPED_TRACE(end.name);
        desktop.pasteboard->items = userClipboard();
        assessment = end.assessment;
        const auto writer = makeWriter(true);
        const AXWriteReceipt receipt = write(*writer, QStringLiteral("hello"), editorTarget());
        EXPECT_EQ(receipt.outcome, AXWriteOutcome::failed(end.reason));
        EXPECT_EQ(desktop.pastes, 0);
        EXPECT_TRUE(observation.begun.isEmpty());
        EXPECT_EQ(desktop.pasteboard->items, userClipboard());
    }
}

TEST_F(AXWriterTest, aSecureFieldGetsTheClipboardBackAtOnce)
{
    AXFocusSnapshot secure = focusOn(field, editorId, QStringLiteral("00000000000000f1"));
    secure.secureInput = AXSecureInputAssessment::heuristicSecure();
    assessment = AXFocusRefreshAssessment::refreshed(secure);
    const auto writer = makeWriter(false);
    const AXWriteReceipt receipt = write(*writer, QStringLiteral("secret"), editorTarget(),
                                         AXWriteFallback::copyToClipboard);
    fdn::testing::runUntilIdle(clock);

    EXPECT_EQ(receipt.fallbackEffect, Effect::suppressedForPrivacy);
    // No snapshot with this writer: the clipboard is emptied rather than keeping the text.
    EXPECT_TRUE(desktop.pasteboard->text().isEmpty());
}

TEST_F(AXWriterTest, aHungReadBackIsReportedAndThePasteNeverRepeated)
{
    reader->failure = AXFailure(AXFailure::Kind::timedOut);
    assessmentDelay = 400ms;
    const auto writer = makeWriter(true);
    const AXWriteReceipt receipt = write(*writer, QStringLiteral("hello"), editorTarget());

    EXPECT_EQ(receipt.outcome, AXWriteOutcome::failed(Failure::targetBusy));
    EXPECT_EQ(desktop.pastes, 1);
    EXPECT_EQ(receipt.fallbackEffect, Effect::reportedWithoutRecovery);
    EXPECT_LT(receipt.telemetry.duration, 400ms + AXVerificationPolicy::minimumBudget);
    EXPECT_EQ(observation.ended, 1);
    EXPECT_EQ(desktop.pasteboard->items, userClipboard());
}

TEST_F(AXWriterTest, withoutAnElementThePasteGoesUnverified)
{
    AXWriteTarget target = editorTarget();
    target.element.reset();
    assessment = AXFocusRefreshAssessment::unobserved();
    int preparations = 0;
    const auto writer = makeWriter(true);
    const AXWriteReceipt receipt = write(
        *writer, QStringLiteral("hello"), target, AXWriteFallback::abortAndReport,
        AXCapturePreparation([&](AXCaptureTargetRef capture, std::optional<QString> bundleId) {
            EXPECT_EQ(capture, nullptr);
            EXPECT_EQ(bundleId, editorId);
            ++preparations;
        }));

    EXPECT_EQ(receipt.outcome, AXWriteOutcome::unverified(Unverified::verificationUnavailable));
    EXPECT_EQ(preparations, 1);
    EXPECT_EQ(desktop.pastes, 1);
    EXPECT_TRUE(receipt.telemetry.timeToPasteDispatch.has_value());
    EXPECT_EQ(desktop.pasteboard->items, userClipboard());
}

// No application known in front, where the desktop does not tell that no window is (a Wayland
// compositor names no application for some windows): the paste still goes to the focus.
TEST_F(AXWriterTest, noApplicationKnownInFrontStillPastesWhereAWindowMayBe)
{
    AXWriteTarget target;
    target.secureInput = AXSecureInputAssessment::notSecure();
    frontmostBundle.reset();
    frontmostPid.reset();
    const auto writer = makeWriter(true);
    const AXWriteReceipt receipt = write(*writer, QStringLiteral("hello"), target, AXWriteFallback::copyToClipboard);

    EXPECT_EQ(receipt.outcome, AXWriteOutcome::unverified(Unverified::verificationUnavailable));
    EXPECT_EQ(desktop.pastes, 1);
    EXPECT_EQ(desktop.pasteboard->items, userClipboard());
}

TEST_F(AXWriterTest, aPasteThatCannotBePostedLeavesTheTextAsAskedFor)
{
    sink->posts = false;
    const auto writer = makeWriter(true);
    const AXWriteReceipt receipt = write(*writer, QStringLiteral("hello"), editorTarget(),
                                         AXWriteFallback::copyToClipboard);

    EXPECT_EQ(receipt.outcome, AXWriteOutcome::failed(Failure::pasteKeystrokeFailed));
    EXPECT_EQ(receipt.fallbackEffect, Effect::textLeftOnClipboard);
    EXPECT_EQ(desktop.pasteboard->text(), QStringLiteral("hello"));
    EXPECT_FALSE(hasType(desktop.pasteboard->items.first(), PasteboardType::transient));
}

// What the user had on the clipboard before a fallback copy (nothing to write into, or a paste
// that could not be sent) is given back on request, byte for byte, while the clipboard still holds
// the copy, also after a second one; once the user copied something else, a minute after the copy
// or after a give-back, nothing is given back.
TEST_F(AXWriterTest, theClipboardAFallbackCopyReplacedIsGivenBackWhileTheCopyIsThere)
{
    const QList<PasteboardItem> copied = {PasteboardFlavor::textFlavors(QStringLiteral("user's copy"))};
    struct Case
    {
        const char* name;
        bool pasteFails;
        int fallbacks;
        bool userCopiesAfter;
        fdn::Duration waited;
        bool givenBack;
    };
    const Case cases[] = {
        {"no field", false, 1, false, {}, true},
        {"no field, twice", false, 2, false, {}, true},
        {"a paste that could not be sent", true, 1, false, {}, true},
        {"the user copied since", false, 1, true, {}, false},
        {"a minute later", false, 1, false, AXWriter::replacedClipboardLifetime, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.pasteboard->items = userClipboard();
        sink->posts = !c.pasteFails;
        AXWriteTarget target = editorTarget();
        target.isEditable = c.pasteFails;
        const auto writer = makeWriter(true);
        for (int i = 0; i < c.fallbacks; ++i) {
            const AXWriteReceipt receipt = write(*writer, QStringLiteral("text %1").arg(i), target,
                                                 AXWriteFallback::copyToClipboard);
            ASSERT_EQ(receipt.fallbackEffect, Effect::textLeftOnClipboard);
        }
        if (c.userCopiesAfter)
            desktop.pasteboard->userCopies(copied);
        clock.advance(c.waited);
        fdn::testing::runUntilIdle(clock);
        const QList<PasteboardItem> before = desktop.pasteboard->items;
        const ClipboardGiveBack restored = fdn::testing::runTask(writer->restoreClipboardReplacedByFallback(), clock);
        EXPECT_EQ(restored, c.givenBack ? ClipboardGiveBack::givenBack : ClipboardGiveBack::nothing);
        EXPECT_EQ(desktop.pasteboard->items, c.givenBack ? userClipboard() : before);
        EXPECT_EQ(fdn::testing::runTask(writer->restoreClipboardReplacedByFallback(), clock),
                  ClipboardGiveBack::nothing);
    }
}

// A give-back the desktop ignored while it looked done is read back and called refused, never
// given back; the user's clipboard is kept, so a later try that takes gives it back byte for
// byte, unless the user copied in between.
TEST_F(AXWriterTest, aGiveBackTheDesktopIgnoredIsRefusedAndKeptForAnotherTry)
{
    const QList<PasteboardItem> copied = {PasteboardFlavor::textFlavors(QStringLiteral("user's copy"))};
    for (const bool userCopiesBetween : {false, true}) {
        SCOPED_TRACE(userCopiesBetween ? "the user copied between the tries" : "tried again");
        desktop.pasteboard->items = userClipboard();
        desktop.pasteboard->ignores = false;
        sink->posts = true;
        AXWriteTarget nowhere = editorTarget();
        nowhere.isEditable = false;
        const auto writer = makeWriter(true);
        const AXWriteReceipt receipt = write(*writer, QStringLiteral("the words"), nowhere,
                                             AXWriteFallback::copyToClipboard);
        ASSERT_EQ(receipt.fallbackEffect, Effect::textLeftOnClipboard);
        ASSERT_EQ(desktop.pasteboard->text(), QStringLiteral("the words"));

        desktop.pasteboard->ignores = true;
        EXPECT_EQ(fdn::testing::runTask(writer->restoreClipboardReplacedByFallback(), clock),
                  ClipboardGiveBack::refused);
        EXPECT_EQ(desktop.pasteboard->text(), QStringLiteral("the words"));

        desktop.pasteboard->ignores = false;
        if (userCopiesBetween)
            desktop.pasteboard->userCopies(copied);
        EXPECT_EQ(fdn::testing::runTask(writer->restoreClipboardReplacedByFallback(), clock),
                  userCopiesBetween ? ClipboardGiveBack::nothing : ClipboardGiveBack::givenBack);
        EXPECT_EQ(desktop.pasteboard->items, userCopiesBetween ? copied : userClipboard());
        EXPECT_EQ(fdn::testing::runTask(writer->restoreClipboardReplacedByFallback(), clock),
                  ClipboardGiveBack::nothing);
    }
}

TEST_F(AXWriterTest, aWriteStartedDuringAnotherTakesNoSnapshotAndLeavesTheFlag)
{
    const auto writer = makeWriter(true);
    // The outer write waits in its focus check until the inner one is done.
    bool innerDone = false;
    assessFocusHold = [&] { return !innerDone; };
    auto outerTask = writer->write(QStringLiteral("outer"), editorTarget(), AXWriteFallback::abortAndReport,
                                   AXPasteboardSensitivity::normal, std::nullopt);
    ASSERT_TRUE(writer->insertionInFlight());
    const AXWriteReceipt inner = write(*writer, QStringLiteral("inner"), editorTarget());
    innerDone = true;
    EXPECT_TRUE(inner.outcome.isVerified());
    EXPECT_TRUE(writer->insertionInFlight());
    const AXWriteReceipt outer = fdn::testing::runTask(std::move(outerTask), clock);
    clock.advance(AXWriter::restoreDelay);
    fdn::testing::runUntilIdle(clock);

    // The inner payload took the outer's place on the clipboard; each write pasted once.
    EXPECT_EQ(desktop.pastes, 2);
    EXPECT_FALSE(outer.outcome.failureReason().has_value());
    EXPECT_FALSE(writer->insertionInFlight());
    // Only the outer write took the user's clipboard, and gave it back.
    EXPECT_EQ(desktop.pasteboard->items, userClipboard());
}

struct CaptureCase
{
    const char* name;
    AXCaptureFocusOwnership ownership;
    bool landed;
    int preparations;
    bool keepsTarget;
};

TEST_F(AXWriterTest, captureFocusOwnershipDecidesBeforeThePaste)
{
    const CaptureCase cases[] = {
        {"confirmed", AXCaptureFocusOwnership::confirmed, true, 1, true},
        {"unobserved", AXCaptureFocusOwnership::unobserved, true, 2, false},
        {"changed", AXCaptureFocusOwnership::changed, false, 1, true},
    };
    for (const CaptureCase& capture : cases) {
        SCOPED_TRACE(capture.name);
        desktop.pasteboard->items = userClipboard();
        desktop.pastes = 0;
        captureTarget = std::make_shared<const AXCaptureTarget>(testing::pageElement(QStringLiteral("/field")),
                                                                editorId, 250ms, std::nullopt, access);
        ownership = capture.ownership;
        QList<AXCaptureTargetRef> prepared;
        const auto writer = makeWriter(true);
        const AXWriteReceipt receipt = write(
            *writer, QStringLiteral("hello"), editorTarget(), AXWriteFallback::abortAndReport,
            AXCapturePreparation(
                [&](AXCaptureTargetRef target, std::optional<QString>) { prepared.append(std::move(target)); }));

        EXPECT_EQ(receipt.outcome.isVerified(), capture.landed);
        if (!capture.landed) {
            EXPECT_EQ(receipt.outcome, AXWriteOutcome::failed(Failure::focusStolenBeforeWrite));
        }
        EXPECT_EQ(desktop.pastes, capture.landed ? 1 : 0);
        ASSERT_EQ(prepared.size(), capture.preparations);
        EXPECT_EQ(prepared.first(), captureTarget);
        if (capture.preparations == 2) {
            EXPECT_EQ(prepared.last(), nullptr);
        }
        EXPECT_EQ(receipt.captureTarget, capture.keepsTarget ? captureTarget : nullptr);
        EXPECT_EQ(receipt.telemetry.timeToPasteDispatch.has_value(), capture.landed);
        EXPECT_EQ(desktop.pasteboard->items, userClipboard());
    }
}

TEST(AXWriterRulesTest, ownWriteTokensLiveAtLeast750Milliseconds)
{
    AXVerificationPolicy shortWindow;
    shortWindow.window = 100ms;
    EXPECT_EQ(AXWriter::ownWriteLifetime(shortWindow), 750ms);
    AXVerificationPolicy longWindow;
    longWindow.window = 600ms;
    longWindow.extendedReverifyWindow = 400ms;
    EXPECT_EQ(AXWriter::ownWriteLifetime(longWindow), 1250ms);
}

TEST(AXWriterRulesTest, webFamiliesTrustOffsetsOnlyWhenTheSelectionMatchesItsText)
{
    AXWriteTargetSnapshot mismatch;
    mismatch.selectionRange = AXRange{0, 3};
    mismatch.selectedText = QStringLiteral("abcd");
    AXWriteTargetSnapshot match = mismatch;
    match.selectedText = QStringLiteral("abc");
    EXPECT_FALSE(AXOffsetAnchorPolicy::trustsComputedOffsets(AXAppFamily::chromiumBrowser, mismatch));
    EXPECT_TRUE(AXOffsetAnchorPolicy::trustsComputedOffsets(AXAppFamily::firefox, match));
    EXPECT_FALSE(AXOffsetAnchorPolicy::trustsComputedOffsets(AXAppFamily::electron, std::nullopt));
    EXPECT_TRUE(AXOffsetAnchorPolicy::trustsComputedOffsets(AXAppFamily::nativeAppKit, std::nullopt));
}

} // namespace
} // namespace AccessibilityKit

namespace AccessibilityKit {
namespace {

// What a field does with a direct write: what lands in it and what the call answers.
struct DirectCase
{
    const char* name;
    // Appended to the field (the caret is at its end); none: the field stays as it was.
    std::optional<QString> lands;
    std::optional<AXFailure> answer;
    std::optional<AXFailure> readBack;
    // Then the paste writes the text.
    bool pastes;
    AXWriteOutcome::Kind outcome;
    // The field is read back between the direct write and the paste: only an answer that the
    // write was not taken spares the read.
    bool readBeforePaste = true;
};

TEST_F(AXWriterTest, aFieldThatTakesADirectWriteGetsItWithoutTheClipboardElseThePasteWrites)
{
    using Kind = AXFailure::Kind;
    const DirectCase cases[] = {
        {"taken", QStringLiteral("hello"), std::nullopt, std::nullopt, false, AXWriteOutcome::Kind::verified},
        {"not offered", std::nullopt, AXFailure(Kind::attributeUnsupported), std::nullopt, true,
         AXWriteOutcome::Kind::verified, false},
        {"gone", std::nullopt, AXFailure(Kind::invalidElement), std::nullopt, true, AXWriteOutcome::Kind::verified,
         false},
        {"refused", std::nullopt, AXFailure(Kind::cannotComplete), std::nullopt, true, AXWriteOutcome::Kind::verified},
        {"answered but nothing changed", std::nullopt, std::nullopt, std::nullopt, true,
         AXWriteOutcome::Kind::verified},
        {"changed into something else", QStringLiteral("help"), std::nullopt, std::nullopt, false,
         AXWriteOutcome::Kind::unverified},
        // The write may still happen: never followed by a paste.
        {"timed out and unreadable", std::nullopt, AXFailure(Kind::timedOut), AXFailure(Kind::timedOut), false,
         AXWriteOutcome::Kind::failed},
    };
    for (const DirectCase& c : cases) {
        SCOPED_TRACE(c.name);
        desktop = FakeDesktop{};
        desktop.pasteboard->items = userClipboard();
        QList<QString> calls;
        qsizetype readsAtWrite = -1;
        qsizetype readsAtPaste = -1;
        desktop.afterPaste = [this, &readsAtPaste] { readsAtPaste = reader->reads.size(); };
        directWrite = [this, &c, &calls, &readsAtWrite](AXElementRef element,
                                                        QString text) -> QCoro::Task<AXResult<AXSuccess>> {
            calls.append(text);
            readsAtWrite = reader->reads.size();
            if (c.lands)
                desktop.values[element.element.path] += *c.lands;
            reader->failure = c.readBack;
            if (c.answer)
                co_return *c.answer;
            co_return AXSuccess();
        };
        const auto writer = makeWriter(true);
        const AXWriteReceipt receipt = write(*writer, QStringLiteral("hello"), editorTarget());
        reader->failure.reset();

        EXPECT_EQ(calls, QList<QString>{QStringLiteral("hello")});
        EXPECT_EQ(receipt.outcome.kind(), c.outcome) << receipt.outcome.label().toStdString();
        EXPECT_EQ(desktop.pastes, c.pastes ? 1 : 0);
        if (c.pastes) {
            EXPECT_EQ(readsAtPaste - readsAtWrite, c.readBeforePaste ? 1 : 0);
        }
        EXPECT_EQ(desktop.values.value(field.element.path),
                  c.outcome == AXWriteOutcome::Kind::verified ? QStringLiteral("ab hello")
                                                              : QStringLiteral("ab ") + c.lands.value_or(QString()));
        EXPECT_EQ(receipt.telemetry.method, c.pastes ? AXWriteMethod::keyboardPaste : AXWriteMethod::editableText);
        EXPECT_EQ(desktop.pasteboard->items, userClipboard());
        if (!c.pastes) {
            EXPECT_EQ(desktop.pasteboard->writes, 0);
            EXPECT_TRUE(
                receipt.analyticsProperties().value(QStringLiteral("pasteAttempt")).startsWith("EditableText:"));
        }
        EXPECT_FALSE(writer->insertionInFlight());
    }
}

// A selection is replaced through the paste, one edit for the application: over the bus it
// would be two (the new text in, then the old out), undone one at a time.
TEST_F(AXWriterTest, aSelectionIsPastedOverNeverWrittenDirectly)
{
    int calls = 0;
    directWrite = [&calls](AXElementRef, QString) -> QCoro::Task<AXResult<AXSuccess>> {
        ++calls;
        co_return AXSuccess();
    };
    reader->selected = 2;
    const auto writer = makeWriter(true);
    const AXWriteReceipt receipt = write(*writer, QStringLiteral("hello"), editorTarget());

    EXPECT_EQ(calls, 0);
    EXPECT_EQ(desktop.pastes, 1);
    EXPECT_EQ(receipt.telemetry.method, AXWriteMethod::keyboardPaste);
}

// A write at the caret only: a field with nothing selected takes it there; a selection (a stray
// select-all), a field whose selection cannot be read or no field at all keeps what it holds, and
// the text is left on the clipboard with the user's item kept to give back.
TEST_F(AXWriterTest, aWriteAtTheCaretOnlyNeverReplacesASelection)
{
    struct CaretCase
    {
        const char* name;
        qsizetype selected;
        std::optional<AXFailure> preWriteFailure;
        bool withElement;
        std::optional<Failure> refused;
    };
    const CaretCase cases[] = {
        {"nothing selected", 0, std::nullopt, true, std::nullopt},
        {"the whole text selected", 3, std::nullopt, true, Failure::selectionKept},
        {"part of it selected", 1, std::nullopt, true, Failure::selectionKept},
        {"its selection unreadable", 0, AXFailure(AXFailure::Kind::timedOut), true, Failure::selectionKept},
        {"no element to read", 0, std::nullopt, false, Failure::selectionKept},
    };
    for (const CaretCase& caret : cases) {
        SCOPED_TRACE(caret.name);
        desktop.values[field.element.path] = QStringLiteral("ab ");
        desktop.pasteboard->items = userClipboard();
        desktop.pastes = 0;
        reader->selected = caret.selected;
        reader->preWriteFailure = caret.preWriteFailure;
        AXWriteTarget target = editorTarget();
        target.replacesSelection = false;
        if (!caret.withElement)
            target.element.reset();
        const auto writer = makeWriter(true);
        const AXWriteReceipt receipt = write(*writer, QStringLiteral("hello"), target,
                                             AXWriteFallback::copyToClipboard);
        if (!caret.refused) {
            EXPECT_TRUE(receipt.outcome.isVerified()) << receipt.outcome.label().toStdString();
            EXPECT_EQ(desktop.values.value(field.element.path), QStringLiteral("ab hello"));
            EXPECT_EQ(desktop.pasteboard->items, userClipboard());
            continue;
        }
        EXPECT_EQ(receipt.outcome, AXWriteOutcome::failed(*caret.refused));
        EXPECT_EQ(receipt.fallbackEffect, Effect::textLeftOnClipboard);
        EXPECT_EQ(desktop.pastes, 0);
        EXPECT_EQ(desktop.values.value(field.element.path), QStringLiteral("ab "));
        EXPECT_EQ(desktop.pasteboard->text(), QStringLiteral("hello"));
        EXPECT_EQ(fdn::testing::runTask(writer->restoreClipboardReplacedByFallback(), clock),
                  ClipboardGiveBack::givenBack);
        EXPECT_EQ(desktop.pasteboard->items, userClipboard());
    }
}

// A text joined to the field's with a space: pasted with it, copied without it.
TEST_F(AXWriterTest, TheSpaceThatJoinsATextToTheFieldIsPastedButNeverCopied)
{
    struct JoinCase
    {
        const char* name;
        qsizetype selected;
        qsizetype joinLength;
        const char* text;
        const char* copied;
    };
    const JoinCase cases[] = {
        {"joined, the selection kept", 1, 1, " hello", "hello"},
        {"not joined, the selection kept", 1, 0, " hello", " hello"},
        {"joined and pasted", 0, 1, " hello", nullptr},
    };
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.values[field.element.path] = QStringLiteral("ab");
        desktop.pasteboard->items = userClipboard();
        reader->selected = c.selected;
        AXWriteTarget target = editorTarget();
        target.replacesSelection = false;
        target.joinLength = c.joinLength;
        const auto writer = makeWriter(true);
        const AXWriteReceipt receipt = write(*writer, QString::fromUtf8(c.text), target,
                                             AXWriteFallback::copyToClipboard);
        if (!c.copied) {
            EXPECT_TRUE(receipt.outcome.isVerified()) << receipt.outcome.label().toStdString();
            EXPECT_EQ(desktop.values.value(field.element.path), QStringLiteral("ab hello"));
            EXPECT_EQ(desktop.pasteboard->items, userClipboard());
            continue;
        }
        EXPECT_EQ(receipt.fallbackEffect, Effect::textLeftOnClipboard);
        EXPECT_EQ(desktop.pasteboard->text(), QString::fromUtf8(c.copied));
    }
}

// A terminal's paste goes in at its cursor and replaces nothing selected there: a write at the
// caret only still pastes into one with a selection (the real profile reads nothing before a
// write, so the selection would never be known).
TEST_F(AXWriterTest, aWriteAtTheCaretOnlyStillPastesIntoATerminal)
{
    const AXElementRef terminal{{QStringLiteral(":1.20"), QStringLiteral("/term")}, 200, 1};
    const QString hash = QStringLiteral("00000000000000a1");
    desktop.values[terminal.element.path] = QStringLiteral("ls ");
    reader->selected = 3;
    desktop.focusedPath = terminal.element.path;
    assessment = AXFocusRefreshAssessment::refreshed(focusOn(terminal, terminalId, hash));
    frontmostBundle = terminalId;
    frontmostPid = terminal.pid;
    AXWriteTarget target = editorTarget();
    target.element = terminal;
    target.bundleId = terminalId;
    target.focusedElementHash = hash;
    target.replacesSelection = false;
    const auto writer = makeWriter(true);
    const AXWriteReceipt receipt = write(*writer, QStringLiteral("hello"), target, AXWriteFallback::copyToClipboard);

    EXPECT_NE(receipt.outcome.kind(), AXWriteOutcome::Kind::failed) << receipt.outcome.label().toStdString();
    EXPECT_EQ(desktop.pastes, 1);
    EXPECT_EQ(desktop.values.value(terminal.element.path), QStringLiteral("ls hello"));
}

TEST_F(AXWriterTest, aDirectWriteGoesOnlyIntoTheFieldThatStillHasTheFocus)
{
    int calls = 0;
    directWrite = [&calls](AXElementRef, QString) -> QCoro::Task<AXResult<AXSuccess>> {
        ++calls;
        co_return AXSuccess();
    };
    assessment = AXFocusRefreshAssessment::refreshed(focusOn(otherField, editorId, QStringLiteral("00000000000000f2")));
    desktop.focusedPath = otherField.element.path;
    const auto writer = makeWriter(true);
    const AXWriteReceipt receipt = write(*writer, QStringLiteral("hello"), editorTarget());

    // The paste path follows the focus to the other field.
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(desktop.pastes, 1);
    EXPECT_EQ(desktop.values.value(otherField.element.path), QStringLiteral("hello"));
    EXPECT_EQ(receipt.telemetry.method, AXWriteMethod::keyboardPaste);
}

} // namespace
} // namespace AccessibilityKit
