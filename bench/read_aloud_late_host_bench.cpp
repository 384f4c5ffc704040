// The read key's action to the start of playback over a browser's PRIMARY selection, while the
// page's host name answers at once, late (200 ms, inside the 250 ms limit) or too late (400 ms):
// the real content selection service (PRIMARY route, the real host resolver over a scripted
// front window and page address) and the real read-aloud interactor; the playback service, the
// listening history and the browser's window reads are doubles. Playback must not wait for the
// host: the three rows' press-to-playback times should agree, and a host that comes in time
// joins the reading afterwards ("host_joined_" counters).
#include "bench_support.h"
#include "AccessibilityKit/tests/ax_granted_composition.h"
#include "discarding_telemetry.h"
#include "latencies.h"

#include "Playback/testing/stub_audio_service.h"
#include "ReadAloud/content_selector_service.h"
#include "ReadAloud/headless_interactor.h"
#include "Telemetry/Service/observability.h"

#include "Foundation/errors.h"
#include "Platform/Clipboard/fake_primary_selection.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <optional>

namespace {

using namespace std::chrono_literals;
using namespace vorela;
using namespace vorela::readaloud;

constexpr qint32 browserPid = 300;
const QString sentence = QStringLiteral("The quick brown fox jumps over the lazy dog.");

// The service only clears and reads its transport failure on the PRIMARY route.
class IdleTreeBrowser final : public AXElementsBrowserType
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
    void resetTransportFailure() override {}
    std::optional<AXFailure> lastTransportFailure() const override { return std::nullopt; }
    void noteTransportFailure(AXFailure) override {}
};

// Reached only if PRIMARY gave nothing, which ends the run.
class NoAccessibilityText final : public AccessibilityStrategy
{
public:
    QCoro::Task<AXExtraction> getContent(AXElementRef) override
    {
        throw ContentSelectorServiceError::other(QStringLiteral("no accessibility route here"));
        co_return AXExtraction{};
    }
};
class NoCopy final : public ClipboardStrategy
{
public:
    QCoro::Task<PasteboardExtraction> getPasteboardContent(AXElementRef, QString, std::stop_token) override
    {
        co_return PasteboardExtraction{};
    }
};
class NoWake final : public AccessibilityKit::AXWakeRequesting
{
public:
    QCoro::Task<AccessibilityKit::AXWakeReport> requestWake(qint32 pid, std::optional<QString>,
                                                            AccessibilityKit::AXWakeContext) override
    {
        AccessibilityKit::AXWakeReport report;
        report.pid = pid;
        co_return report;
    }
    QCoro::Task<void> forget(qint32) override { co_return; }
};

class ChromiumInFront final : public FrontmostApplicationProviding, public BrowserWindowIdentityProviding
{
public:
    std::optional<FrontmostApplication> frontmostApplication() override
    {
        return FrontmostApplication{browserPid, QStringLiteral("chromium"), QStringLiteral("Chromium")};
    }
    std::optional<BrowserWindowIdentity> frontWindowServerInfo() override
    {
        return BrowserWindowIdentity{browserPid, 9, QStringLiteral("Example page")};
    }
};

// Records when playback was asked to start.
class TimedPlayback final : public playback::testing::StubAudioService
{
public:
    void play(const QString&, std::optional<TTSPlaybackTelemetryContext>) override
    {
        startedAtNs = bench::steadyNowNs();
        ++starts;
    }
    std::int64_t startedAtNs = 0;
    int starts = 0;
};

// A signed-in user keeping no history; records when a host joined the listening session.
class Neighbours final : public ReadAloudNeighbours
{
public:
    std::optional<ReadAloudUser> currentUser() const override { return ReadAloudUser{QStringLiteral("user-1"), false}; }
    bool isDictationRecording() const override { return false; }
    bool enqueueSelectedText() const override { return false; }
    bool saveListeningHistory() const override { return false; }
    bool showSpeedAsWPM() const override { return false; }
    std::optional<QString> voiceIdPreference() const override { return std::nullopt; }
    void setSpeedPreference(float) override {}
    void setVoiceIdPreference(const QString&) override {}
    QCoro::Task<void> storeSession(StoredTTSSession) override { co_return; }
    void postSessionDidSave() override {}
    void startListeningSession(const QString&, const QString&, const std::optional<QString>& host) override
    {
        hostAtStart = host;
    }
    void attachListeningWebsiteHostname(const QString& host) override
    {
        joinedAtNs = bench::steadyNowNs();
        joinedHost = host;
    }
    void markListeningSessionStopped() override {}
    void recordListeningStats(std::optional<QUuid>, qint64, double, double) override {}
    void emitEvent(const QString&, std::optional<QUuid>, const EventAttributes&) override {}
    void recordScreenshotPipeline(const QString&, const EventAttributes&) override {}
    void startLatencyMeasurement() override {}
    void showSpeedTooltip(float, bool) override {}
    void showSelectionFailedBanner(ContentSelectionFailureReason) override { ++banners; }
    void beep() override {}
    QCoro::Task<bool> screenshotShouldBailEarly() override { co_return true; }
    qint64 activeCaptureSessions() const override { return 0; }
    void beginCaptureSession() override {}
    void endCaptureSession() override {}
    QCoro::Task<QImage> captureScreenshot(QUuid) override { co_return QImage(); }
    QCoro::Task<std::optional<QString>> recognizeText(QImage, QUuid) override { co_return std::nullopt; }
    void reportScreenshotOutcome(ScreenshotReadOutcome) override {}
    qint64 consecutiveBlockedCount() const override { return 0; }

    std::optional<QString> hostAtStart;
    std::optional<QString> joinedHost;
    std::int64_t joinedAtNs = 0;
    int banners = 0;
};

// The service and interactor as the program wires them, over the doubles above; the browser's
// page address is read `hostAfter` after the request.
struct LateHostRoad
{
    explicit LateHostRoad(fdn::Duration hostAfter)
    {
        Platform::Clipboard::SelectionOwner owner;
        owner.window = 0x1200004;
        owner.processId = browserPid;
        primary->select(owner, sentence);

        auto readPage =
            [this, hostAfter](qint32,
                              BrowserURLReadStrategy) -> QCoro::Task<std::optional<BrowserFocusedWindowSnapshot>> {
            ++pageReadsStarted;
            co_await fdn::defaultClock().sleep(hostAfter);
            ++pageReadsEnded;
            co_return BrowserFocusedWindowSnapshot{QStringLiteral("Example page"),
                                                   QStringLiteral("https://www.example.org/article"),
                                                   QStringLiteral("Example page")};
        };
        ContentSelectorServiceIntegration::Dependencies d;
        d.accessibilityMonitor = [this]() -> AccessibilityKit::AccessibilityTrust& { return trust; };
        d.observability = [this] { return observability; };
        d.axElementsBrowser = std::make_shared<IdleTreeBrowser>();
        d.applicationElement = [](qint32 pid) -> QCoro::Task<std::optional<AXElementRef>> {
            co_return AXElementRef{{QStringLiteral(":1.3"), QStringLiteral("/root")}, pid, 1};
        };
        d.accessibility = std::make_shared<NoAccessibilityText>();
        d.clipboard = std::make_shared<NoCopy>();
        d.primarySelection = primary;
        d.websiteContextResolver = std::make_shared<BrowserWebsiteContextResolver>(front, std::move(readPage));
        d.axWakeRequester = std::make_shared<NoWake>();
        d.frontmost = front;
        interactor = HeadlessInteractor::create(
            playback, std::make_shared<ContentSelectorServiceIntegration>(std::move(d)), neighbours);
    }

    AccessibilityKit::testing::GrantedTrust trust;
    std::shared_ptr<AppObservability> observability = std::make_shared<DefaultAppObservability>(
        bench::discardingTelemetry());
    std::shared_ptr<Platform::Clipboard::FakePrimarySelection> primary =
        std::make_shared<Platform::Clipboard::FakePrimarySelection>();
    std::shared_ptr<ChromiumInFront> front = std::make_shared<ChromiumInFront>();
    std::shared_ptr<TimedPlayback> playback = std::make_shared<TimedPlayback>();
    std::shared_ptr<Neighbours> neighbours = std::make_shared<Neighbours>();
    std::shared_ptr<HeadlessInteractor> interactor;
    int pageReadsStarted = 0;
    int pageReadsEnded = 0;
};

// Runs the loop's events until none is left waiting (timers still pending are not waited for).
void drainEvents()
{
    auto* dispatcher = QThread::currentThread()->eventDispatcher();
    for (int round = 0; round < 1000 && dispatcher->processEvents(QEventLoop::AllEvents); ++round) {
    }
}

void BM_ReadKeyToPlaybackWhileTheHostAnswers(benchmark::State& state)
{
    bench::bootstrapDiscardingLogs();
    const auto hostAfter = std::chrono::milliseconds(state.range(0));
    LateHostRoad road(hostAfter);
    bench::Latencies toPlayback;
    bench::Latencies toHost;
    int joined = 0;
    int hostAtStart = 0;
    for (auto _ : state) {
        const int startsBefore = road.playback->starts;
        const int readsBefore = road.pageReadsEnded;
        road.neighbours->joinedHost.reset();
        const std::int64_t pressed = bench::steadyNowNs();
        road.interactor->playSelection();
        if (!bench::runUntil([&] { return road.playback->starts > startsBefore || road.neighbours->banners > 0; }, 5s)
            || road.neighbours->banners > 0) {
            state.SkipWithError("playback did not start");
            return;
        }
        const double playbackMs = double(road.playback->startedAtNs - pressed) / 1e6;
        toPlayback.add(playbackMs);
        state.SetIterationTime(playbackMs / 1000);
        hostAtStart += road.neighbours->hostAtStart ? 1 : 0;

        // The page read ends before the next press, so no two readings' hosts overlap.
        if (!bench::runUntil([&] { return road.pageReadsEnded > readsBefore; }, 5s)) {
            state.SkipWithError("the page read never ended");
            return;
        }
        drainEvents();
        if (road.neighbours->joinedHost) {
            ++joined;
            toHost.add(double(road.neighbours->joinedAtNs - pressed) / 1e6);
        }
    }
    toPlayback.report(state, "playback_");
    if (!toHost.empty())
        toHost.report(state, "host_joined_");
    state.counters["hosts_joined"] = joined;
    state.counters["page_reads"] = road.pageReadsStarted;
    state.counters["hosts_at_playback_start"] = hostAtStart;
}

} // namespace

BENCHMARK(BM_ReadKeyToPlaybackWhileTheHostAnswers)
    ->ArgName("host_after_ms")
    ->Arg(0)
    ->Arg(200)
    ->Arg(400)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
