#include "ReadAloud/content_selector_service.h"

#include "Foundation/errors.h"
#include "Foundation/testing/run.h"
#include "Platform/Clipboard/fake_primary_selection.h"
#include "Telemetry/Service/testing/recording_telemetry.h"

#include <gtest/gtest.h>

namespace vorela::readaloud {
namespace {

using namespace std::chrono_literals;
using Kind = AXFailure::Kind;

class TrustDouble final : public AccessibilityKit::AccessibilityTrust
{
public:
    bool accessGranted() const override { return granted; }
    fdn::AsyncStream<bool> trustUpdates() override { return {}; }
    void requestTrust() override {}
    void recheck() override { ++rechecks; }
    void openTrustSettings() override {}
    void noteSuspectedRevocation() override {}
    void noteObservedRevocation() override {}
    void setExpeditedRegrantWatch(bool) override {}
    bool granted = true;
    int rechecks = 0;
};

// A browser double: only the transport failure record is used by the service itself.
class BrowserDouble final : public AXElementsBrowserType
{
public:
    QCoro::Task<std::optional<QString>> selectedText(AXElementRef) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> searchSubtree(AXElementRef, int, int, std::shared_ptr<SearchBudget>) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> pagedSelectionText(AXElementRef) override { co_return std::nullopt; }
    QCoro::Task<bool> pressCopyMenuItem(AXElementRef) override { co_return false; }
    QCoro::Task<std::optional<AXElementRef>> elementAttribute(QString, AXElementRef) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> stringAttribute(QString, AXElementRef) override { co_return std::nullopt; }
    void resetTransportFailure() override { failure.reset(); }
    std::optional<AXFailure> lastTransportFailure() const override { return failure; }
    void noteTransportFailure(AXFailure f) override
    {
        if (f.isTransportFailure())
            failure = f;
    }
    std::optional<AXFailure> failure;
};

class AccessibilityDouble final : public AccessibilityStrategy
{
public:
    explicit AccessibilityDouble(BrowserDouble& browser) : m_browser(browser) {}
    QCoro::Task<AXExtraction> getContent(AXElementRef) override
    {
        ++calls;
        if (failWith)
            m_browser.noteTransportFailure(*failWith);
        if (!found)
            throw ContentSelectorServiceError::other(QStringLiteral("No text found via AX"));
        AXExtraction extraction = *found;
        co_return extraction;
    }
    std::optional<AXExtraction> found;
    std::optional<AXFailure> failWith;
    int calls = 0;

private:
    BrowserDouble& m_browser;
};

class ClipboardDouble final : public ClipboardStrategy
{
public:
    QCoro::Task<PasteboardExtraction> getPasteboardContent(AXElementRef, QString bundleID, std::stop_token) override
    {
        ++calls;
        bundles.append(bundleID);
        if (cancelled)
            throw fdn::CancellationError();
        PasteboardExtraction copy = result;
        co_return copy;
    }
    PasteboardExtraction result;
    bool cancelled = false;
    int calls = 0;
    QStringList bundles;
};

class WakeDouble final : public AccessibilityKit::AXWakeRequesting
{
public:
    QCoro::Task<AccessibilityKit::AXWakeReport> requestWake(qint32 pid, std::optional<QString> bundleId,
                                                            AccessibilityKit::AXWakeContext) override
    {
        ++wakes;
        AccessibilityKit::AXWakeReport report;
        report.pid = pid;
        report.bundleId = bundleId;
        co_return report;
    }
    QCoro::Task<void> forget(qint32) override { co_return; }
    int wakes = 0;
};

class ResolverDouble final : public BrowserWebsiteContextResolving, public BrowserWindowIdentityProviding
{
public:
    explicit ResolverDouble(fdn::Clock& clock) : m_clock(clock) {}
    std::optional<BrowserURLReadStrategy> isKnownBrowser(const std::optional<QString>& id) const override
    {
        return BrowserWebsiteContextResolver::knownBrowserStrategy(id);
    }
    // Honours cancellation like the real resolver: the service cancels a host that came too late.
    QCoro::Task<std::optional<QString>> resolveContext(BrowserApplicationContext, std::stop_token token) override
    {
        co_await m_clock.sleep(answerAfter, token);
        co_return QStringLiteral("example.org");
    }
    BrowserWindowIdentityProviding& windowIdentityProvider() override { return *this; }
    fdn::Clock& clock() override { return m_clock; }
    std::optional<BrowserWindowIdentity> frontWindowServerInfo() override { return front; }

    fdn::Duration answerAfter = 10ms;
    std::optional<BrowserWindowIdentity> front;

private:
    fdn::Clock& m_clock;
};

class FrontmostDouble final : public FrontmostApplicationProviding
{
public:
    std::optional<FrontmostApplication> frontmostApplication() override { return application; }
    std::optional<FrontmostApplication> application;
};

class ContentSelectorServiceTest : public fdn::testing::FakeClockTest
{
protected:
    ContentSelectorServiceTest()
    {
        frontmost->application = FrontmostApplication{300, QStringLiteral("org.gnome.TextEditor"),
                                                      QStringLiteral("Text Editor")};
        ContentSelectorServiceIntegration::Dependencies d;
        d.accessibilityMonitor = [this]() -> AccessibilityKit::AccessibilityTrust& { return trust; };
        d.observability = [this] { return observability; };
        d.axElementsBrowser = browser;
        d.applicationElement = [this](qint32 pid) -> QCoro::Task<std::optional<AXElementRef>> {
            if (!onTheBus)
                co_return std::nullopt;
            co_return AXElementRef{{QStringLiteral(":1.3"), QStringLiteral("/root")}, pid, 1};
        };
        d.accessibility = accessibility;
        d.clipboard = clipboard;
        d.primarySelection = primary;
        d.websiteContextResolver = resolver;
        d.axWakeRequester = wake;
        d.frontmost = frontmost;
        d.onNoFrontmostApplication = [this] { ++noFrontmostNotices; };
        d.clock = &clock;
        service = std::make_unique<ContentSelectorServiceIntegration>(std::move(d));
    }
    // Cancelled helpers (a late host, the limit's timer) unwind while the clock still lives.
    void TearDown() override { fdn::testing::runUntilIdle(clock); }
    ContentSelectionStatus read(bool omitPasteboard = false)
    {
        const ContentSelectionTelemetryContext context{session, QStringLiteral("shortcut")};
        return fdn::testing::runTask(service->getFrontmostHighlightedContent(omitPasteboard, context), clock);
    }
    const TelemetryEvent& lastEvent() const { return telemetry->events.back(); }
    QString attribute(const char* key) const
    {
        const auto& attributes = lastEvent().attributes();
        const auto it = attributes.find(TelemetryAttributeKey(key));
        return it == attributes.end() ? QStringLiteral("<none>") : it->second.description();
    }
    static PasteboardExtraction copied(const char* text, PasteboardAttempt attempt, CmdCDelivery delivery)
    {
        return {CSTextContent{CSContentMimeType::string, QString::fromUtf8(text)}, attempt, delivery};
    }

    // A window of process `pid` (0: its windows name none) owns PRIMARY with `text`.
    void selectInPrimary(qint32 pid, const char* text, bool activeClient = false)
    {
        Platform::Clipboard::SelectionOwner owner;
        owner.window = 0x1200004;
        owner.processId = pid;
        owner.ownedByActiveClient = activeClient;
        primary->select(owner, QString::fromUtf8(text));
    }

    QUuid session = QUuid::createUuid();
    bool onTheBus = true;
    int noFrontmostNotices = 0;
    std::shared_ptr<Platform::Clipboard::FakePrimarySelection> primary =
        std::make_shared<Platform::Clipboard::FakePrimarySelection>();
    TrustDouble trust;
    std::shared_ptr<testing::RecordingTelemetry> telemetry = std::make_shared<testing::RecordingTelemetry>();
    std::shared_ptr<AppObservability> observability = std::make_shared<DefaultAppObservability>(telemetry);
    std::shared_ptr<BrowserDouble> browser = std::make_shared<BrowserDouble>();
    std::shared_ptr<AccessibilityDouble> accessibility = std::make_shared<AccessibilityDouble>(*browser);
    std::shared_ptr<ClipboardDouble> clipboard = std::make_shared<ClipboardDouble>();
    std::shared_ptr<ResolverDouble> resolver = std::make_shared<ResolverDouble>(clock);
    std::shared_ptr<WakeDouble> wake = std::make_shared<WakeDouble>();
    std::shared_ptr<FrontmostDouble> frontmost = std::make_shared<FrontmostDouble>();
    std::unique_ptr<ContentSelectorServiceIntegration> service;
};

TEST_F(ContentSelectorServiceTest, choosesTheStrategyOrderByApplication)
{
    using S = ContentSelectorServiceIntegration::ExtractionStrategy;
    using List = QList<S>;
    EXPECT_EQ(ContentSelectorServiceIntegration::strategiesFor(true, "notion.id"), List{S::accessibility});
    EXPECT_EQ(ContentSelectorServiceIntegration::strategiesFor(false, "Notion.ID.app"),
              (List{S::accessibility, S::primarySelection, S::clipboard}));
    EXPECT_EQ(ContentSelectorServiceIntegration::strategiesFor(false, ""),
              (List{S::primarySelection, S::clipboard, S::accessibility}));
    EXPECT_EQ(ContentSelectorServiceIntegration::strategiesFor(false, "", false),
              (List{S::primarySelection, S::accessibility}));
    // Their PRIMARY can lag behind a keyboard selection.
    for (const char* editor : {"kwrite", "org.kde.kate", "Kate"})
        EXPECT_EQ(ContentSelectorServiceIntegration::strategiesFor(false, editor),
                  (List{S::clipboard, S::accessibility}))
            << editor;
    EXPECT_EQ(ContentSelectorServiceIntegration::strategiesFor(false, "kwrite", false), List{S::accessibility});
    EXPECT_EQ(ContentSelectorServiceIntegration::strategiesFor(false, "org.kde.katex"),
              (List{S::primarySelection, S::clipboard, S::accessibility}));
}

TEST_F(ContentSelectorServiceTest, thePrimarySelectionOfTheFrontmostApplicationIsReadWithoutACopy)
{
    selectInPrimary(300, "selected\r\nin the editor");
    clipboard->result = copied("copied", PasteboardAttempt::cmdC, CmdCDelivery::landed);
    const ContentSelectionStatus status = read();
    ASSERT_TRUE(std::holds_alternative<ContentSelectionResult>(status));
    const auto& result = std::get<ContentSelectionResult>(status);
    EXPECT_EQ(result.content.value, QStringLiteral("selected\nin the editor"));
    EXPECT_EQ(result.extractionMethod, QStringLiteral("primary_selection"));
    EXPECT_EQ(primary->textReads, 1);
    EXPECT_EQ(clipboard->calls, 0) << "no copy command, the clipboard untouched";
    EXPECT_EQ(accessibility->calls, 0);
    EXPECT_EQ(attribute("tts.cmdc_delivery"), QStringLiteral("not_attempted"));
    EXPECT_EQ(attribute("tts.extraction_method"), QStringLiteral("primary_selection"));
}

TEST_F(ContentSelectorServiceTest, thePrimarySelectionCountsOnlyWhenItsOwnerIsTheFrontmostApplication)
{
    struct Case
    {
        const char* name;
        qint32 ownerPid;
        bool activeClient;
        const char* text;
        const char* method;
    };
    const Case cases[] = {
        {"another application's", 301, false, "theirs", "pasteboard_cmdc"},
        {"another process though the active client", 301, true, "theirs", "pasteboard_cmdc"},
        {"no process named, the active window's client", 0, true, "ours", "primary_selection"},
        {"no process named, another client", 0, false, "theirs", "pasteboard_cmdc"},
        {"ours but empty", 300, false, "", "pasteboard_cmdc"},
    };
    clipboard->result = copied("copied", PasteboardAttempt::cmdC, CmdCDelivery::landed);
    for (const Case& c : cases) {
        selectInPrimary(c.ownerPid, c.text, c.activeClient);
        const ContentSelectionStatus status = read();
        ASSERT_TRUE(std::holds_alternative<ContentSelectionResult>(status)) << c.name;
        EXPECT_EQ(std::get<ContentSelectionResult>(status).extractionMethod, QString::fromUtf8(c.method)) << c.name;
    }
    EXPECT_EQ(primary->textReads, 2) << "another owner's text is not even fetched";
}

// Ctrl+C interrupts a terminal's program: a terminal reads from PRIMARY or accessibility only.
TEST_F(ContentSelectorServiceTest, aTerminalOrAnApplicationOffTheBusGetsNoCopyCommand)
{
    struct Case
    {
        const char* name;
        FrontmostApplication application;
        bool onTheBus;
    };
    const Case cases[] = {
        {"konsole by its desktop id", {300, QStringLiteral("org.kde.konsole"), QStringLiteral("konsole")}, true},
        {"xterm by its window class",
         {300, QStringLiteral("XTerm"), QStringLiteral("XTerm"), {"xterm", "XTerm"}},
         true},
        {"urxvt by its instance",
         {300, QStringLiteral("MyShell"), QStringLiteral("MyShell"), {"urxvt", "MyShell"}},
         true},
        {"an editor off the bus", {300, QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor")}, false},
    };
    clipboard->result = copied("interrupted", PasteboardAttempt::cmdC, CmdCDelivery::landed);
    for (const Case& c : cases) {
        frontmost->application = c.application;
        onTheBus = c.onTheBus;
        primary->owner.reset();
        EXPECT_TRUE(std::holds_alternative<ContentSelectionFailed>(read())) << c.name;
        EXPECT_EQ(clipboard->calls, 0) << c.name;

        // Its selection is in PRIMARY.
        selectInPrimary(300, "ls -l");
        const ContentSelectionStatus status = read();
        ASSERT_TRUE(std::holds_alternative<ContentSelectionResult>(status)) << c.name;
        EXPECT_EQ(std::get<ContentSelectionResult>(status).extractionMethod, QStringLiteral("primary_selection"))
            << c.name;
        EXPECT_EQ(clipboard->calls, 0) << c.name;
    }
    EXPECT_GT(accessibility->calls, 0) << "accessibility is still asked";
}

TEST_F(ContentSelectorServiceTest, aCopiedSelectionIsTheAnswerAndIsReportedWithoutItsText)
{
    clipboard->result = copied("the selected words", PasteboardAttempt::axMenu, CmdCDelivery::notAttempted);
    const ContentSelectionStatus status = read();
    ASSERT_TRUE(std::holds_alternative<ContentSelectionResult>(status));
    const auto& result = std::get<ContentSelectionResult>(status);
    EXPECT_EQ(result.content.value, QStringLiteral("the selected words"));
    EXPECT_EQ(result.extractionMethod, QStringLiteral("pasteboard_ax_menu"));
    EXPECT_EQ(result.applicationName, QStringLiteral("Text Editor"));
    EXPECT_EQ(result.sourceAppFamily, QStringLiteral("other"));
    EXPECT_EQ(result.websiteHostname, std::nullopt);
    EXPECT_EQ(accessibility->calls, 0);
    EXPECT_EQ(wake->wakes, 0) << "no wake in the clipboard-first order";
    EXPECT_EQ(service->lastPlayApplicationBundleId(), QStringLiteral("org.gnome.TextEditor"));

    ASSERT_EQ(telemetry->events.size(), 1u);
    EXPECT_EQ(lastEvent().name().rawValue, QStringLiteral("tts.content_extraction.resolved"));
    EXPECT_EQ(lastEvent().sessionId(), session);
    EXPECT_EQ(attribute("tts.cmdc_delivery"), QStringLiteral("not_attempted"));
    EXPECT_EQ(attribute("tts.text_length_bucket"), QStringLiteral("1_128"));
    EXPECT_EQ(attribute("flow.entrypoint"), QStringLiteral("shortcut"));
    for (const auto& [key, value] : lastEvent().attributes())
        EXPECT_FALSE(value.description().contains(QStringLiteral("selected words"))) << key.rawValue.toStdString();
}

TEST_F(ContentSelectorServiceTest, accessibilityFollowsAKeystrokeThatWasDropped)
{
    clipboard->result = PasteboardExtraction{std::nullopt, std::nullopt, CmdCDelivery::dropped};
    accessibility->found = AXExtraction{CSTextContent{CSContentMimeType::string, QStringLiteral("x")}, "ax_focused"};
    const ContentSelectionStatus status = read();
    ASSERT_TRUE(std::holds_alternative<ContentSelectionResult>(status));
    EXPECT_EQ(std::get<ContentSelectionResult>(status).extractionMethod, QStringLiteral("ax_focused"));
    EXPECT_EQ(attribute("tts.cmdc_delivery"), QStringLiteral("dropped"));
}

// A copy left out because nothing could keep the user's clipboard safe: accessibility reads what
// it can, and where it finds nothing the failure says why.
TEST_F(ContentSelectorServiceTest, aCopyLeftOutForTheClipboardFallsToAccessibilityOrSaysWhy)
{
    clipboard->result.clipboardUnkept = true;
    accessibility->found = AXExtraction{CSTextContent{CSContentMimeType::string, QStringLiteral("x")}, "ax_focused"};
    const ContentSelectionStatus status = read();
    ASSERT_TRUE(std::holds_alternative<ContentSelectionResult>(status));
    EXPECT_EQ(std::get<ContentSelectionResult>(status).extractionMethod, QStringLiteral("ax_focused"));

    accessibility->found.reset();
    const ContentSelectionStatus none = read();
    ASSERT_TRUE(std::holds_alternative<ContentSelectionFailed>(none));
    EXPECT_EQ(std::get<ContentSelectionFailed>(none).reason, ContentSelectionFailureReason::clipboardCannotBeKept);
    EXPECT_EQ(attribute("error.type"), QStringLiteral("clipboard_cannot_be_kept"));
    EXPECT_EQ(clipboard->calls, 2);
}

TEST_F(ContentSelectorServiceTest, emptyOrAttemptlessCopiesCountAsFailures)
{
    const PasteboardExtraction cases[] = {
        copied("", PasteboardAttempt::cmdC, CmdCDelivery::landed),
        PasteboardExtraction{CSTextContent{CSContentMimeType::string, QStringLiteral("text")}, std::nullopt,
                             CmdCDelivery::changedNoString},
    };
    for (const PasteboardExtraction& c : cases) {
        clipboard->result = c;
        EXPECT_TRUE(std::holds_alternative<ContentSelectionFailed>(read()));
    }
    EXPECT_EQ(attribute("tts.cmdc_delivery"), QStringLiteral("changed_no_string"));
}

TEST_F(ContentSelectorServiceTest, allFailedGivesTheReasonOfTheLastTransportFailure)
{
    EXPECT_TRUE(std::holds_alternative<ContentSelectionFailed>(read()));
    EXPECT_EQ(lastEvent().name().rawValue, QStringLiteral("tts.failed"));
    EXPECT_EQ(attribute("error.type"), QStringLiteral("no_selection"));
    EXPECT_EQ(attribute("tts.extraction_method"), QStringLiteral("all_failed"));

    accessibility->failWith = AXFailure(Kind::timedOut);
    read();
    EXPECT_EQ(attribute("error.type"), QStringLiteral("timedOut"));
}

TEST_F(ContentSelectorServiceTest, omittingThePasteboardNeverCopiesAndWakesFirst)
{
    EXPECT_TRUE(std::holds_alternative<ContentSelectionFailed>(read(true)));
    EXPECT_EQ(clipboard->calls, 0);
    EXPECT_EQ(wake->wakes, 1);
}

TEST_F(ContentSelectorServiceTest, withoutPermissionNothingRunsAndTheLastPlayStays)
{
    clipboard->result = copied("a", PasteboardAttempt::cmdC, CmdCDelivery::landed);
    read();
    trust.granted = false;
    frontmost->application->localizedName = QStringLiteral("Other");
    try {
        read();
        FAIL();
    } catch (const ContentSelectorServiceError& error) {
        EXPECT_EQ(error.kind(), ContentSelectorServiceError::Kind::insufficientPermission);
    }
    EXPECT_EQ(clipboard->calls, 1);
    EXPECT_EQ(service->lastPlayApplicationName(), QStringLiteral("Text Editor"));
    EXPECT_EQ(attribute("error.type"), QStringLiteral("insufficient_permission"));
}

TEST_F(ContentSelectorServiceTest, noFrontmostApplicationIsAnErrorTheUserIsToldOf)
{
    frontmost->application.reset();
    EXPECT_THROW(read(), ContentSelectorServiceError);
    EXPECT_EQ(attribute("error.type"), QStringLiteral("frontmost_app_unavailable"));
    EXPECT_EQ(noFrontmostNotices, 1);
    EXPECT_EQ(clipboard->calls, 0);
}

TEST_F(ContentSelectorServiceTest, aCancelledCopyPassesOnWithoutTelemetry)
{
    clipboard->cancelled = true;
    EXPECT_THROW(read(), fdn::CancellationError);
    EXPECT_TRUE(telemetry->events.empty());
}

// The text is handed over at once; the host follows when the browser answers within the limit.
TEST_F(ContentSelectorServiceTest, aBrowserGetsItsHostAfterTheTextWhenItAnswersInTime)
{
    frontmost->application = FrontmostApplication{300, QStringLiteral("firefox"), QStringLiteral("Firefox")};
    resolver->front = BrowserWindowIdentity{300, 9, QStringLiteral("Example")};
    clipboard->result = copied("words", PasteboardAttempt::cmdC, CmdCDelivery::landed);
    struct Case
    {
        fdn::Duration answerAfter;
        std::optional<QString> host;
    };
    for (const Case& c : {Case{10ms, QStringLiteral("example.org")}, Case{200ms, QStringLiteral("example.org")},
                          Case{300ms, std::nullopt}}) {
        resolver->answerAfter = c.answerAfter;
        const auto before = clock.uptimeNow();
        const ContentSelectionResult result = std::get<ContentSelectionResult>(read());
        EXPECT_EQ(clock.uptimeNow() - before, fdn::Duration::zero()) << "the text waited for the host";
        EXPECT_EQ(result.websiteHostname, std::nullopt);
        ASSERT_TRUE(result.pendingHostname);
        auto hostOf = [](fdn::TaskHandle<std::optional<QString>> task) -> QCoro::Task<std::optional<QString>> {
            co_return co_await task.value();
        };
        EXPECT_EQ(fdn::testing::runTask(hostOf(*result.pendingHostname), clock), c.host)
            << std::chrono::duration_cast<std::chrono::milliseconds>(c.answerAfter).count() << " ms";
    }
}

} // namespace
} // namespace vorela::readaloud

namespace vorela::readaloud {
namespace {

// The read at the shortcut's press tells nobody until adopted, never sends the copy chord (the
// keys are still down), and leaves the release to tell whether PRIMARY changed hands.
TEST_F(ContentSelectorServiceTest, theEarlyReadIsSilentStopsBeforeTheCopyAndIsToldOnlyWhenAdopted)
{
    selectInPrimary(300, "held\r\nselection");
    clipboard->result = copied("copied", PasteboardAttempt::cmdC, CmdCDelivery::landed);
    const std::optional<EarlySelection> early = fdn::testing::runTask(service->readSelectionEarly({}), clock);
    ASSERT_TRUE(early.has_value());
    ASSERT_TRUE(std::holds_alternative<ContentSelectionResult>(early->status));
    EXPECT_EQ(std::get<ContentSelectionResult>(early->status).content.value, QStringLiteral("held\nselection"));
    EXPECT_EQ(early->primaryOwnerWindow, std::optional<quint32>(0x1200004));
    EXPECT_TRUE(telemetry->events.empty());
    EXPECT_EQ(service->lastPlayApplicationName(), std::nullopt);

    EXPECT_FALSE(fdn::testing::runTask(service->primaryOwnerChanged(0x1200004), clock));
    EXPECT_TRUE(fdn::testing::runTask(service->primaryOwnerChanged(0x1400001), clock));
    EXPECT_EQ(primary->textReads, 1) << "the owner checks ask for no text";

    service->adopt(*early, ContentSelectionTelemetryContext{session, QStringLiteral("shortcut")});
    EXPECT_EQ(service->lastPlayApplicationName(), QStringLiteral("Text Editor"));
    ASSERT_EQ(telemetry->events.size(), 1u);
    EXPECT_EQ(lastEvent().name().rawValue, QStringLiteral("tts.content_extraction.resolved"));
    EXPECT_EQ(attribute("flow.entrypoint"), QStringLiteral("shortcut"));
    EXPECT_EQ(attribute("tts.extraction_method"), QStringLiteral("primary_selection"));

    // PRIMARY elsewhere: the copy comes next, so nothing is read early and no chord is sent.
    selectInPrimary(999, "another program's");
    telemetry->events.clear();
    EXPECT_FALSE(fdn::testing::runTask(service->readSelectionEarly({}), clock).has_value());
    EXPECT_EQ(clipboard->calls, 0);
    EXPECT_TRUE(telemetry->events.empty());

    // Without permission the release asks (and prompts) as ever.
    trust.granted = false;
    EXPECT_FALSE(fdn::testing::runTask(service->readSelectionEarly({}), clock).has_value());
    EXPECT_TRUE(telemetry->events.empty());
}

} // namespace
} // namespace vorela::readaloud
