#include "AccessibilityKit/accessibility_trust_monitor.h"

#include "AccessibilityKit/accessibility_fresh_trust_check.h"

#include "Foundation/errors.h"
#include "Platform/Accessibility/accessibility_bus.h"
#include "Platform/Accessibility/accessibility_status_watcher.h"
#include "Platform/Accessibility/child_process_launcher.h"

#include <QCoreApplication>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
using Reading = AccessibilityCapabilityReading;

constexpr double coalescingWindow = 0.1;
constexpr auto freshVerdictTimeout = 3s;
// Longer than the status watcher's read, which answers "no bus" when it runs out.
constexpr auto firstStatusAnswerTimeout = 1500ms;

QString durationText(fdn::Duration d)
{
    const double seconds = std::chrono::duration<double>(d).count();
    QString text = QString::number(seconds, 'g', 12);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text + QStringLiteral(" seconds");
}

QString readingLine(const char* prefix, Reading reading, bool cancelled)
{
    return QString::fromLatin1(prefix) + readingName(reading) + QStringLiteral(" cancelled=") + trustText(cancelled);
}

QString verdictLine(std::optional<bool> verdict, bool cancelled)
{
    const QString text = verdict ? trustText(*verdict) : QStringLiteral("nil");
    return QStringLiteral("confirm revocation fresh verdict=") + text + QStringLiteral(" cancelled=")
        + trustText(cancelled);
}

QString line(const char* text)
{
    return QString::fromLatin1(text);
}

// One capability reading on the probe queue, logged with whether the task was cancelled meanwhile.
QCoro::Task<Reading> loggedReading(std::shared_ptr<TrustProbeQueue> queue, CapabilityProbe capability, TrustLog log,
                                   const char* prefix, std::stop_token token)
{
    const Reading reading = co_await queue->probeOffMain(std::move(capability));
    log(readingLine(prefix, reading, token.stop_requested()));
    co_return reading;
}

// A sleep that ends early on cancellation; the caller's next check decides.
QCoro::Task<void> pause(fdn::Clock& clock, fdn::Duration d, std::stop_token token)
{
    try {
        co_await clock.sleepContinuous(d, token);
    } catch (const fdn::CancellationError&) {
    }
}

void cancel(fdn::TaskHandle<void>& task)
{
    task.cancel();
    task = {};
}

} // namespace

void AccessibilityTrust::requestTrustOrOpenSettings()
{
    recheck();
    if (accessGranted())
        return;
    requestTrust();
    openTrustSettings();
}

bool AccessibilityTrust::recheckedAccessGranted()
{
    recheck();
    return accessGranted();
}

AccessibilityTrustMonitor::AccessibilityTrustMonitor(AccessibilityTrustDependencies dependencies,
                                                     AccessibilityTrustTimings timings)
    : m_dependencies(std::move(dependencies))
    , m_timings(timings)
    , m_clock(m_dependencies.clock ? *m_dependencies.clock : fdn::defaultClock())
    , m_anchor(std::make_shared<AccessibilityTrustMonitor*>(this))
    , m_state(m_dependencies.state ? m_dependencies.state : std::make_shared<AccessibilityTrustState>())
{
    Q_ASSERT(fdn::mainExecutor().isCurrent());
    m_accessGranted = m_dependencies.isTrustedProbe();
    m_lastProbeAt = m_dependencies.now();
    m_state->setGranted(m_accessGranted);
    m_dependencies.log(QStringLiteral("init granted=") + trustText(m_accessGranted));
    if (m_dependencies.observeChanges) {
        Anchor anchor = m_anchor;
        m_changeObservation = m_dependencies.observeChanges([anchor] {
            if (auto* monitor = alive(anchor))
                monitor->handleAXChange();
        });
    }
    armWatchers();
}

AccessibilityTrustMonitor::~AccessibilityTrustMonitor()
{
    m_anchor.reset();
    m_changeObservation.remove();
    for (auto* task : {&m_regrantWatchTask, &m_trustAuditTask, &m_suspectedRevokeProbeTask, &m_capabilityGrantProbeTask,
                       &m_confirmRevocationProbeTask, &m_axChangeDebounceTask})
        cancel(*task);
}

AccessibilityTrustMonitor* AccessibilityTrustMonitor::alive(const Anchor& anchor)
{
    Q_ASSERT(fdn::mainExecutor().isCurrent());
    const auto held = anchor.lock();
    return held ? *held : nullptr;
}

fdn::AsyncStream<bool> AccessibilityTrustMonitor::trustUpdates()
{
    return m_dispatcher.subscribe(m_accessGranted);
}

void AccessibilityTrustMonitor::requestTrust()
{
    m_dependencies.promptForTrust();
    recheck();
}

void AccessibilityTrustMonitor::openTrustSettings()
{
    m_dependencies.openSettings();
}

void AccessibilityTrustMonitor::noteSuspectedRevocation()
{
    startSuspectedRevokeProber();
}

AccessibilityTrustMonitor::Tasks AccessibilityTrustMonitor::tasks() const
{
    return {m_regrantWatchTask.isValid(),           m_trustAuditTask.isValid(),
            m_suspectedRevokeProbeTask.isValid(),   m_capabilityGrantProbeTask.isValid(),
            m_confirmRevocationProbeTask.isValid(), m_axChangeDebounceTask.isValid()};
}

void AccessibilityTrustMonitor::setGranted(bool granted)
{
    m_accessGranted = granted;
    m_state->setGranted(granted);
}

void AccessibilityTrustMonitor::recheck()
{
    const auto& log = m_dependencies.log;
    if (m_lastProbeAt && m_dependencies.now() - *m_lastProbeAt < coalescingWindow) {
        log(line("recheck coalesced"));
        return;
    }
    m_lastProbeAt = m_dependencies.now();
    const bool query = m_dependencies.isTrustedProbe();
    if (!query)
        m_staleTrueSuppression = false;
    log(QStringLiteral("recheck sticky=") + trustText(query) + QStringLiteral(" granted=") + trustText(m_accessGranted)
        + QStringLiteral(" latch=") + trustText(m_staleTrueSuppression));
    if (m_staleTrueSuppression && query) {
        log(line("recheck suppressed sticky-true -> capability probe"));
        startCapabilityGrantProbe();
    } else if (query && !m_accessGranted) {
        log(line("recheck transition -> granted=true"));
        setGranted(true);
        cancel(m_suspectedRevokeProbeTask);
        armWatchers();
        m_dispatcher.publish(true);
    } else if (!query && m_accessGranted) {
        log(line("recheck sticky-false -> confirm probe"));
        startConfirmRevocationProbe();
    } else if (!query) {
        log(line("recheck unchanged-ungranted -> capability probe"));
        startCapabilityGrantProbe();
    }
}

void AccessibilityTrustMonitor::noteObservedRevocation()
{
    if (!m_accessGranted)
        return;
    m_dependencies.log(line("noteObservedRevocation -> granted=false latch=true"));
    m_lastProbeAt = m_dependencies.now();
    setGranted(false);
    m_staleTrueSuppression = true;
    cancel(m_suspectedRevokeProbeTask);
    cancel(m_capabilityGrantProbeTask);
    cancel(m_confirmRevocationProbeTask);
    armWatchers();
    m_dispatcher.publish(false);
}

void AccessibilityTrustMonitor::applyObservedGrant()
{
    if (m_accessGranted)
        return;
    m_dependencies.log(line("applyObservedGrant -> granted=true latch=false"));
    m_lastProbeAt = m_dependencies.now();
    setGranted(true);
    m_staleTrueSuppression = false;
    cancel(m_suspectedRevokeProbeTask);
    cancel(m_confirmRevocationProbeTask);
    armWatchers();
    m_dispatcher.publish(true);
}

void AccessibilityTrustMonitor::armWatchers()
{
    if (m_accessGranted) {
        cancel(m_regrantWatchTask);
        armTrustAuditWatcher();
    } else {
        cancel(m_trustAuditTask);
        armRegrantWatcher();
    }
}

void AccessibilityTrustMonitor::setExpeditedRegrantWatch(bool expedited)
{
    if (expedited == m_expeditedRegrantWatch)
        return;
    m_dependencies.log(QStringLiteral("setExpeditedRegrantWatch ") + trustText(expedited) + QStringLiteral(" granted=")
                       + trustText(m_accessGranted));
    m_expeditedRegrantWatch = expedited;
    if (m_accessGranted)
        return;
    cancel(m_regrantWatchTask);
    armRegrantWatcher();
}

void AccessibilityTrustMonitor::handleAXChange()
{
    m_dependencies.log(line("ax-change distributed notification"));
    fdn::mainExecutor().post([anchor = Anchor(m_anchor)] {
        if (auto* monitor = alive(anchor))
            monitor->scheduleDebouncedRecheck();
    });
}

void AccessibilityTrustMonitor::scheduleDebouncedRecheck()
{
    m_axChangeDebounceTask.cancel();
    auto debounce = [anchor = Anchor(m_anchor), &clock = m_clock,
                     interval = m_timings.axChangeDebounceInterval](std::stop_token token) -> QCoro::Task<void> {
        co_await pause(clock, interval, token);
        auto* monitor = alive(anchor);
        if (token.stop_requested() || !monitor)
            co_return;
        monitor->m_axChangeDebounceTask = {};
        monitor->recheck();
    };
    m_axChangeDebounceTask = fdn::spawn(fdn::mainExecutor(), std::move(debounce));
}

bool AccessibilityTrustMonitor::inFlight(const fdn::TaskHandle<void>& task, const char* notice) const
{
    if (!task.isValid())
        return false;
    m_dependencies.log(line(notice));
    return true;
}

template<typename F>
fdn::TaskHandle<void> AccessibilityTrustMonitor::spawnProbeTask(F body)
{
    return fdn::spawn(m_dependencies.probeQueue->executor(), std::move(body));
}

void AccessibilityTrustMonitor::startCapabilityGrantProbe()
{
    if (inFlight(m_capabilityGrantProbeTask, "capability probe already in flight"))
        return;
    auto probe = [anchor = Anchor(m_anchor), queue = m_dependencies.probeQueue,
                  capability = m_dependencies.capabilityProbe,
                  log = m_dependencies.log](std::stop_token token) -> QCoro::Task<void> {
        // Cancelled before it began: its reading could change nothing.
        if (token.stop_requested())
            co_return;
        const Reading reading = co_await loggedReading(queue, capability, log, "capability probe reading=", token);
        if (token.stop_requested())
            co_return;
        co_await fdn::resumeOn(fdn::mainExecutor());
        auto* monitor = alive(anchor);
        if (!monitor || token.stop_requested())
            co_return;
        monitor->m_capabilityGrantProbeTask = {};
        if (reading == Reading::granted)
            monitor->applyObservedGrant();
    };
    m_capabilityGrantProbeTask = spawnProbeTask(std::move(probe));
}

void AccessibilityTrustMonitor::startConfirmRevocationProbe()
{
    if (inFlight(m_confirmRevocationProbeTask, "confirm revocation probe already in flight"))
        return;
    auto probe = [anchor = Anchor(m_anchor), queue = m_dependencies.probeQueue,
                  capability = m_dependencies.capabilityProbe, fresh = m_dependencies.freshTrustVerdict,
                  log = m_dependencies.log](std::stop_token token) -> QCoro::Task<void> {
        if (token.stop_requested())
            co_return;
        const Reading reading = co_await loggedReading(queue, capability, log,
                                                       "confirm revocation probe reading=", token);
        if (token.stop_requested())
            co_return;
        std::optional<bool> verdict;
        if (reading == Reading::unknown) {
            // Only an inconclusive probe is worth a child process.
            verdict = co_await fresh();
            log(verdictLine(verdict, token.stop_requested()));
            if (token.stop_requested())
                co_return;
        }
        co_await fdn::resumeOn(fdn::mainExecutor());
        auto* monitor = alive(anchor);
        if (!monitor || token.stop_requested())
            co_return;
        monitor->m_confirmRevocationProbeTask = {};
        if (reading == Reading::unknown) {
            if (verdict.has_value() && !*verdict)
                monitor->noteObservedRevocation();
            else
                log(line("sticky-false unconfirmed by fresh verdict -> holding granted"));
        } else if (reading == Reading::revoked) {
            monitor->noteObservedRevocation();
        } else {
            log(line("sticky-false disproven by capability probe"));
        }
    };
    m_confirmRevocationProbeTask = spawnProbeTask(std::move(probe));
}

void AccessibilityTrustMonitor::startSuspectedRevokeProber()
{
    if (!m_accessGranted || m_suspectedRevokeProbeTask.isValid())
        return;
    auto prober = [anchor = Anchor(m_anchor), queue = m_dependencies.probeQueue,
                   capability = m_dependencies.capabilityProbe, log = m_dependencies.log, &clock = m_clock,
                   budget = m_timings.revokeProbeBudget,
                   interval = m_timings.revokeProbeInterval](std::stop_token token) -> QCoro::Task<void> {
        for (int cycle = 0; cycle < budget; ++cycle) {
            co_await pause(clock, interval, token);
            if (token.stop_requested())
                co_return;
            const Reading reading = co_await queue->probeOffMain(capability);
            co_await fdn::resumeOn(fdn::mainExecutor());
            if (reading == Reading::revoked) {
                log(line("suspectedRevokeProber capability=revoked"));
                if (auto* monitor = alive(anchor))
                    monitor->noteObservedRevocation();
            }
            auto* monitor = alive(anchor);
            if (!monitor || !monitor->m_accessGranted)
                break;
            co_await fdn::resumeOn(queue->executor());
        }
        co_await fdn::resumeOn(fdn::mainExecutor());
        auto* monitor = alive(anchor);
        if (!token.stop_requested() && monitor)
            monitor->m_suspectedRevokeProbeTask = {};
    };
    m_suspectedRevokeProbeTask = spawnProbeTask(std::move(prober));
}

void AccessibilityTrustMonitor::armRegrantWatcher()
{
    if (m_regrantWatchTask.isValid())
        return;
    const fdn::Duration grace = m_expeditedRegrantWatch ? m_timings.expeditedRegrantProbeGrace
                                                        : m_timings.regrantProbeGrace;
    const fdn::Duration interval = m_expeditedRegrantWatch ? m_timings.expeditedRegrantProbeInterval
                                                           : m_timings.regrantProbeInterval;
    m_dependencies.log(QStringLiteral("regrantWatcher armed grace=") + durationText(grace)
                       + QStringLiteral(" interval=") + durationText(interval));
    auto watcher = [anchor = Anchor(m_anchor), queue = m_dependencies.probeQueue,
                    capability = m_dependencies.capabilityProbe, log = m_dependencies.log, &clock = m_clock, grace,
                    interval](std::stop_token token) -> QCoro::Task<void> {
        fdn::Duration wait = grace;
        for (;;) {
            co_await pause(clock, wait, token);
            wait = interval;
            if (token.stop_requested())
                co_return;
            const Reading reading = co_await loggedReading(queue, capability, log, "regrantWatcher capability=", token);
            if (token.stop_requested())
                co_return;
            if (reading == Reading::granted) {
                co_await fdn::resumeOn(fdn::mainExecutor());
                if (auto* monitor = alive(anchor))
                    monitor->applyObservedGrant();
                co_await fdn::resumeOn(queue->executor());
            }
        }
    };
    m_regrantWatchTask = spawnProbeTask(std::move(watcher));
}

void AccessibilityTrustMonitor::armTrustAuditWatcher()
{
    if (m_trustAuditTask.isValid())
        return;
    m_dependencies.log(QStringLiteral("trustAuditWatcher armed interval=")
                       + durationText(m_timings.trustAuditInterval));
    auto watcher = [anchor = Anchor(m_anchor), queue = m_dependencies.probeQueue,
                    capability = m_dependencies.capabilityProbe, log = m_dependencies.log, &clock = m_clock,
                    interval = m_timings.trustAuditInterval](std::stop_token token) -> QCoro::Task<void> {
        for (;;) {
            if (token.stop_requested())
                co_return;
            co_await pause(clock, interval, token);
            if (token.stop_requested())
                co_return;
            const Reading reading = co_await queue->probeOffMain(capability);
            if (token.stop_requested())
                co_return;
            if (reading == Reading::revoked) {
                log(line("trustAuditWatcher capability=revoked -> revocation"));
                co_await fdn::resumeOn(fdn::mainExecutor());
                if (auto* monitor = alive(anchor))
                    monitor->noteObservedRevocation();
                co_await fdn::resumeOn(queue->executor());
            }
        }
    };
    m_trustAuditTask = spawnProbeTask(std::move(watcher));
}

std::unique_ptr<AccessibilityTrustMonitor> makeSystemAccessibilityTrustMonitor(
    std::shared_ptr<Platform::Accessibility::AccessibilityBus> bus,
    std::shared_ptr<Platform::Accessibility::AccessibilityStatusWatcher> status,
    std::shared_ptr<Platform::Accessibility::ChildProcessLauncher> launcher,
    std::shared_ptr<AccessibilityTrustState> state)
{
    struct Pieces
    {
        std::shared_ptr<Platform::Accessibility::AccessibilityBus> bus;
        std::shared_ptr<Platform::Accessibility::AccessibilityStatusWatcher> status;
    };
    auto* busPointer = bus.get();
    auto* statusPointer = status.get();
    const TrustLog& log = TrustLog::channel();
    // The monitor's first answer is the bus's, not the watcher's "nothing yet": a false start
    // followed by a grant a moment later restarts everything that follows trust (the shortcut
    // processor, and with it a Wayland desktop's shortcuts session).
    if (!status->waitForFirstAnswer(firstStatusAnswerTimeout))
        log(QStringLiteral("status watcher gave no first answer in time"));

    AccessibilityTrustDependencies dependencies;
    dependencies.state = std::move(state);
    dependencies.isTrustedProbe = [statusPointer] { return statusPointer->isEnabled(); };
    dependencies.now = [] {
        return std::chrono::duration<double>(fdn::defaultClock().uptimeNow().sinceOrigin).count();
    };
    dependencies.capabilityProbe = [busPointer] { return readBusCapability(*busPointer); };
    // The launcher is owned here: a verdict in flight keeps it, and it needs no bus thread.
    dependencies.freshTrustVerdict = [launcher, log] {
        return AccessibilityFreshTrustCheck::verdict(launcher, QCoreApplication::applicationFilePath(),
                                                     freshVerdictTimeout, fdn::defaultClock(), log);
    };
    dependencies.promptForTrust = [busPointer] {
        auto ask = [busPointer]() -> QCoro::Task<void> { co_await AccessibilityTrustProbe::prompt(*busPointer); };
        fdn::spawn(busPointer->executor(), std::move(ask));
    };
    dependencies.openSettings = [log] {
        // No settings page for this permission exists on this desktop: nothing to open.
        if (AccessibilitySettingsURL::accessibilityPane().isEmpty())
            log(QStringLiteral("openTrustSettings: no settings pane"));
    };
    dependencies.observeChanges = [statusPointer](std::function<void()> handler) {
        return statusPointer->observeChanges(fdn::mainExecutor(), std::move(handler));
    };
    dependencies.probeQueue = std::make_shared<TrustProbeQueue>(bus->executor());
    dependencies.log = log;
    dependencies.keepAlive = std::make_shared<Pieces>(Pieces{std::move(bus), std::move(status)});
    return std::make_unique<AccessibilityTrustMonitor>(std::move(dependencies), AccessibilityTrustTimings{});
}

} // namespace AccessibilityKit
