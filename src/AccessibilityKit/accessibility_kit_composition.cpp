#include "AccessibilityKit/accessibility_kit_composition.h"

#include "AccessibilityKit/app_tree_session.h"
#include "AccessibilityKit/ax_observation_center_system.h"
#include "AccessibilityKit/ax_writer.h"

#include "Foundation/actor.h"
#include "Foundation/shutdown.h"
#include "Platform/Accessibility/accessibility_status_watcher.h"
#include "Platform/Accessibility/atspi_accessibility_bus.h"
#include "Platform/Accessibility/child_process_launcher.h"
#include "Platform/Clipboard/clipboard.h"
#include "Platform/Input/keyboard_input.h"
#include "Platform/SecureInput/x11_secure_input_monitor.h"
#include "Platform/Workspace/window_stacking.h"

#include <atomic>
#include <mutex>

namespace AccessibilityKit {

namespace {

namespace Bus = Platform::Accessibility;

template<typename T>
QCoro::Task<Bus::Reply<T>> closedReply()
{
    co_return Bus::Reply<T>::failed(Bus::Status::apiDisabled);
}

// The process's bus, which outlives its connection: the shutdown sequence ends the connection
// and its thread while element cores, lanes and immediate accesses made over it live on. Their
// lane jobs are dropped from then on (the thread's executor stays, closed), and immediate
// calls end at their budgets. Calls reach the connection only on its own thread.
class ProcessAccessibilityBus final : public Bus::AccessibilityBus
{
public:
    explicit ProcessAccessibilityBus(std::unique_ptr<Bus::AtspiAccessibilityBus> bus)
        : m_bus(std::move(bus))
        , m_executor(m_bus->executor().shared_from_this())
        , m_systemWideElement(m_bus->systemWideElement())
        , m_events(std::make_shared<Events>(m_bus->events(), m_executor))
    {
    }

    // Main thread; once.
    void close()
    {
        m_closed = true;
        m_events->close();
        m_bus.reset();
    }

    // The connection's events; nothing is subscribed once it is closed.
    std::shared_ptr<Bus::AccessibilityEventSource> events() const { return m_events; }

    fdn::Executor& executor() override { return *m_executor; }
    Bus::ElementHandle systemWideElement() const override { return m_systemWideElement; }
    QCoro::Task<Bus::Reply<Bus::ElementHandle>> applicationElement(qint32 pid, Timeout timeout) override
    {
        return open() ? m_bus->applicationElement(pid, timeout) : closedReply<Bus::ElementHandle>();
    }
    QCoro::Task<Bus::Reply<qint32>> processIdentifier(Bus::ElementHandle element, Timeout timeout) override
    {
        return open() ? m_bus->processIdentifier(std::move(element), timeout) : closedReply<qint32>();
    }
    QCoro::Task<Bus::Reply<Bus::RawValue>> copyAttributeValue(Bus::ElementHandle element, QString attribute,
                                                              Timeout timeout) override
    {
        return open() ? m_bus->copyAttributeValue(std::move(element), std::move(attribute), timeout)
                      : closedReply<Bus::RawValue>();
    }
    QCoro::Task<Bus::Reply<Bus::MultipleValues>> copyMultipleAttributeValues(Bus::ElementHandle element,
                                                                             QStringList attributes,
                                                                             Timeout timeout) override
    {
        return open() ? m_bus->copyMultipleAttributeValues(std::move(element), std::move(attributes), timeout)
                      : closedReply<Bus::MultipleValues>();
    }
    QCoro::Task<Bus::Reply<Bus::RawValue>> copyParameterizedAttributeValue(Bus::ElementHandle element,
                                                                           QString attribute, Bus::RawValue parameter,
                                                                           Timeout timeout) override
    {
        return open() ? m_bus->copyParameterizedAttributeValue(std::move(element), std::move(attribute),
                                                               std::move(parameter), timeout)
                      : closedReply<Bus::RawValue>();
    }
    QCoro::Task<Bus::Reply<bool>> isAttributeSettable(Bus::ElementHandle element, QString attribute,
                                                      Timeout timeout) override
    {
        return open() ? m_bus->isAttributeSettable(std::move(element), std::move(attribute), timeout)
                      : closedReply<bool>();
    }
    QCoro::Task<Bus::Reply<std::monostate>> setAttributeValue(Bus::ElementHandle element, QString attribute,
                                                              Bus::RawValue value, Timeout timeout) override
    {
        return open() ? m_bus->setAttributeValue(std::move(element), std::move(attribute), std::move(value), timeout)
                      : closedReply<std::monostate>();
    }
    QCoro::Task<Bus::Reply<std::monostate>> performAction(Bus::ElementHandle element, QString action,
                                                          Timeout timeout) override
    {
        return open() ? m_bus->performAction(std::move(element), std::move(action), timeout)
                      : closedReply<std::monostate>();
    }
    QCoro::Task<Bus::Reply<std::optional<Bus::ElementHandle>>> elementAtPosition(Bus::ElementHandle element,
                                                                                 Bus::Point point,
                                                                                 Timeout timeout) override
    {
        return open() ? m_bus->elementAtPosition(std::move(element), point, timeout)
                      : closedReply<std::optional<Bus::ElementHandle>>();
    }
    QCoro::Task<std::optional<bool>> isEnabled(Timeout timeout) override
    {
        return open() ? m_bus->isEnabled(timeout) : nothingEnabled();
    }
    QCoro::Task<bool> requestTrust(Timeout timeout) override
    {
        return open() ? m_bus->requestTrust(timeout) : notRequested();
    }

private:
    // Reached from any thread.
    class Events final : public Bus::AccessibilityEventSource
    {
    public:
        Events(Bus::AccessibilityEventSource& source, std::shared_ptr<fdn::Executor> executor)
            : m_source(&source)
            , m_executor(std::move(executor))
        {
        }
        void close()
        {
            std::lock_guard lock(m_mutex);
            m_source = nullptr;
        }
        fdn::Executor& executor() override { return *m_executor; }
        Bus::EventSubscriptionId subscribe(Bus::EventFilter filter, EventCallback onEvent,
                                           VanishedCallback onVanished) override
        {
            std::lock_guard lock(m_mutex);
            return m_source ? m_source->subscribe(std::move(filter), std::move(onEvent), std::move(onVanished)) : 0;
        }
        void unsubscribe(Bus::EventSubscriptionId id) override
        {
            std::lock_guard lock(m_mutex);
            if (m_source)
                m_source->unsubscribe(id);
        }
        Bus::EventCounters counters() const override
        {
            std::lock_guard lock(m_mutex);
            return m_source ? m_source->counters() : Bus::EventCounters{};
        }

    private:
        mutable std::mutex m_mutex;
        Bus::AccessibilityEventSource* m_source;
        std::shared_ptr<fdn::Executor> m_executor;
    };

    bool open() const { return !m_closed; }
    static QCoro::Task<std::optional<bool>> nothingEnabled() { co_return std::nullopt; }
    static QCoro::Task<bool> notRequested() { co_return false; }

    std::unique_ptr<Bus::AtspiAccessibilityBus> m_bus;
    // Kept for good: lanes and cores hold it by reference. Never destroyed, as this object.
    const std::shared_ptr<fdn::Executor> m_executor;
    const Bus::ElementHandle m_systemWideElement;
    const std::shared_ptr<Events> m_events;
    std::atomic<bool> m_closed = false;
};

QCoro::Task<void> closeBus(std::shared_ptr<ProcessAccessibilityBus> bus)
{
    co_await fdn::resumeOn(fdn::mainExecutor());
    bus->close();
}

// The system's secure input state until the shutdown sequence ends its thread; off after.
// Main thread.
class SecureInputMonitor
{
public:
    bool isActive() const { return m_monitor && m_monitor->isActive(); }
    void end() { m_monitor.reset(); }

private:
    // Its own X connection and thread; it only listens.
    std::unique_ptr<Platform::SecureInput::X11SecureInputMonitor> m_monitor =
        std::make_unique<Platform::SecureInput::X11SecureInputMonitor>();
};

AccessibilityKitComposition::Parts systemParts(AXProcessAccess& access,
                                               std::shared_ptr<Platform::Clipboard::Clipboard> clipboard)
{
    const auto applications = Platform::systemWorkspaceApplicationNotifications();
    const auto frontmost = std::make_shared<AXFrontmostApplicationTracker>(applications);
    const auto secureInput = std::make_shared<SecureInputMonitor>();

    AccessibilityKitComposition::Parts parts;
    parts.access = &access;
    parts.lifecycleSource = std::make_unique<AXWorkspaceLifecycleSource>(applications,
                                                                         Platform::systemWorkspaceNotifications());
    // The wake coordinator is filled in by the composition; it labels its wakes in the ledger the
    // focus reads consult, which the coordinator keeps.
    const auto wakeOutcomes = std::make_shared<AXWakeOutcomeLedger>();
    parts.observation = systemObservationDependencies(access.bus(), *access.events(), access.lanes(), frontmost,
                                                      nullptr, wakeOutcomes);
    parts.makeTrust = [bus = access.sharedBus(), state = access.trustState()]() -> std::shared_ptr<AccessibilityTrust> {
        return makeSystemAccessibilityTrustMonitor(
            bus, std::make_shared<Platform::Accessibility::DBusAccessibilityStatusWatcher>(),
            std::make_shared<Platform::Accessibility::QtChildProcessLauncher>(), state);
    };
    parts.wake = std::shared_ptr<AXWakeCoordinator>(
        new AXWakeCoordinator(access.bus(), access.lanes(), AXWakeRitual{}, *wakeOutcomes),
        [wakeOutcomes](AXWakeCoordinator* coordinator) { delete coordinator; });
    parts.makeWriter = desktopTextWriterFactory(
        access.bus(), access.immediate(), [frontmost] { return frontmost->frontmostApplication(); },
        std::move(clipboard), Platform::Input::makeSessionKeyboardInput());
    parts.makeTreeSession = [](AppTreeSessionParts session) -> std::shared_ptr<AppTreeSession> {
        return std::make_shared<LiveAppTreeSession>(std::move(session));
    };
    parts.frontmostApplication = [frontmost] { return frontmost->frontmostApplication(); };
    parts.nothingInFront = &Platform::noWindowActive;
    parts.ownProcessFocus = &DictationOwnProcessFocus::current;
    parts.isSecureInputActive = [secureInput] { return secureInput->isActive(); };
    parts.profileForBundleId = [](std::optional<QString> bundleId) { return AXAppProfileRegistry::profile(bundleId); };
    parts.endPlatformWork = [secureInput] { secureInput->end(); };
    return parts;
}

} // namespace

std::unique_ptr<AXProcessAccess> AXProcessAccess::makeSystem()
{
    auto bus = std::make_shared<ProcessAccessibilityBus>(std::make_unique<Bus::AtspiAccessibilityBus>());
    auto access = std::make_unique<AXProcessAccess>(bus, bus->events(), fdn::mainExecutor(), fdn::defaultClock(),
                                                    std::make_shared<AccessibilityTrustState>());
    // Added before any user of the bus adds its step: it runs after theirs.
    fdn::ShutdownSequence::process().add(fdn::ShutdownStage::platform, QStringLiteral("AccessibilityBus"),
                                         [bus] { return closeBus(bus); });
    return access;
}

AXProcessAccess::AXProcessAccess(std::shared_ptr<Platform::Accessibility::AccessibilityBus> bus,
                                 std::shared_ptr<Platform::Accessibility::AccessibilityEventSource> events,
                                 fdn::Executor& mainExecutor, fdn::Clock& clock,
                                 std::shared_ptr<AccessibilityTrustState> trust)
    : m_bus(std::move(bus))
    , m_events(std::move(events))
    , m_trust(std::move(trust))
    , m_lanes(m_bus->executor(), mainExecutor, clock)
    , m_elements(*m_bus, m_lanes, trustGate())
    , m_immediate(AXCallSite{m_bus.get(), AXTimeouts::messaging}, m_elements, m_lanes)
{
}

std::function<bool()> AXProcessAccess::trustGate() const
{
    return [trust = m_trust] { return trust->isGranted(); };
}

// The resolver's view of the center.
class AccessibilityKitComposition::CenterObservation final : public DictationAXObservation
{
public:
    explicit CenterObservation(AXObservationCenter& center) : m_center(center) {}
    bool isObserving(qint32 pid) const override { return m_center.isObserving(pid); }
    QCoro::Task<void> ensureObserver(qint32 pid, std::optional<QString> bundleId) override
    {
        return m_center.ensureObserver(pid, std::move(bundleId));
    }
    QCoro::Task<AXFocusSnapshot> refreshFocus(qint32 pid) override { return m_center.refreshFocus(pid); }

private:
    AXObservationCenter& m_center;
};

// The trust handed out: the monitor until the shutdown sequence ends it (and its watcher and
// launcher threads); its last answer after that.
class AccessibilityKitComposition::TrustHandle final : public AccessibilityTrust
{
public:
    explicit TrustHandle(std::shared_ptr<AccessibilityTrust> monitor) : m_monitor(std::move(monitor)) {}

    bool accessGranted() const override { return m_monitor ? m_monitor->accessGranted() : m_lastGranted; }
    fdn::AsyncStream<bool> trustUpdates() override
    {
        if (m_monitor)
            return m_monitor->trustUpdates();
        auto [stream, continuation] = fdn::makeStream<bool>();
        continuation.yield(m_lastGranted);
        continuation.finish();
        return std::move(stream);
    }
    void requestTrust() override
    {
        if (m_monitor)
            m_monitor->requestTrust();
    }
    void recheck() override
    {
        if (m_monitor)
            m_monitor->recheck();
    }
    void openTrustSettings() override
    {
        if (m_monitor)
            m_monitor->openTrustSettings();
    }
    void noteSuspectedRevocation() override
    {
        if (m_monitor)
            m_monitor->noteSuspectedRevocation();
    }
    void noteObservedRevocation() override
    {
        if (m_monitor)
            m_monitor->noteObservedRevocation();
    }
    void setExpeditedRegrantWatch(bool expedited) override
    {
        if (m_monitor)
            m_monitor->setExpeditedRegrantWatch(expedited);
    }

    AccessibilityTrust* monitor() const { return m_monitor.get(); }
    void end()
    {
        if (!m_monitor)
            return;
        m_lastGranted = m_monitor->accessGranted();
        m_monitor.reset();
    }

private:
    std::shared_ptr<AccessibilityTrust> m_monitor;
    bool m_lastGranted = false;
};

AccessibilityKitComposition::AccessibilityKitComposition(Parts parts)
    : m_parts(std::move(parts))
    , m_access(m_parts.access)
    , m_wake(m_parts.wake)
{
    fdn::MainActor::assertIsolated();
    AXObservationCenter::Dependencies observation = m_parts.observation;
    observation.wake = m_wake.get();
    observation.frontmostApplication = m_parts.frontmostApplication;
    m_observation = std::make_unique<AXObservationCenter>(std::move(observation), m_parts.lifecycleSource.get());
    // The monitor seeds the shared trust answer, logs "init granted=", follows the change
    // notification and arms its watch as it is made.
    m_trustHandle = std::make_shared<TrustHandle>(m_parts.makeTrust());
    m_trust = m_trustHandle;
    m_writer = makeWriter(true);
    m_transcriptRetainingWriter = makeWriter(false);
}

AccessibilityKitComposition::~AccessibilityKitComposition()
{
    // The dictation services' resolver refers to the adapter and the center: they go last.
    m_dictation.reset();
    m_centerObservation.reset();
}

std::shared_ptr<AXTextWriter> AccessibilityKitComposition::makeWriter(bool restoresClipboard)
{
    AXWriterSettings settings;
    settings.observation = m_observation.get();
    settings.lanes = &m_access->lanes();
    settings.profileForBundleId = m_parts.profileForBundleId;
    const FrontmostApplication frontmost = m_parts.frontmostApplication;
    settings.frontmostBundleId = [frontmost]() -> std::optional<QString> {
        const std::optional<AXFrontmostApplication> application = frontmost();
        return application ? application->bundleId : std::nullopt;
    };
    settings.frontmostProcessIdentifier = [frontmost]() -> std::optional<qint32> {
        const std::optional<AXFrontmostApplication> application = frontmost();
        return application ? std::optional<qint32>(application->pid) : std::nullopt;
    };
    AXObservationCenter* center = m_observation.get();
    settings.nothingInFront = m_parts.nothingInFront;
    settings.assessFocus = [center](qint32 pid) { return center->assessFocus(pid); };
    AccessibilityTrust* trust = m_trust.get();
    settings.isTrusted = [trust] { return trust->accessGranted(); };
    settings.isSecureInputActive = m_parts.isSecureInputActive;
    settings.restoresClipboard = restoresClipboard;
    return m_parts.makeWriter(std::move(settings));
}

std::unique_ptr<AccessibilityKitComposition> AccessibilityKitComposition::makeSystem(
    AXProcessAccess& access, std::shared_ptr<Platform::Clipboard::Clipboard> clipboard)
{
    fdn::MainActor::assertIsolated();
    auto composition = std::make_unique<AccessibilityKitComposition>(systemParts(access, std::move(clipboard)));
    fdn::ShutdownSequence::process().add(fdn::ShutdownStage::platform, QStringLiteral("AccessibilityKitComposition"),
                                         [made = composition.get()] { return made->shutdown(); });
    return composition;
}

LiveDictationAXServices& AccessibilityKitComposition::liveDictationServices()
{
    fdn::MainActor::assertIsolated();
    if (m_dictation)
        return *m_dictation;
    m_centerObservation = std::make_unique<CenterObservation>(*m_observation);
    const FrontmostApplication frontmost = m_parts.frontmostApplication;
    auto frontmostApplication = [frontmost]() -> std::optional<DictationAXFrontmostApplication> {
        const std::optional<AXFrontmostApplication> application = frontmost();
        if (!application)
            return std::nullopt;
        return DictationAXFrontmostApplication{application->pid, application->bundleId};
    };
    LiveDictationAXServices::Parts parts;
    parts.targets = std::make_shared<DictationAXWriteTargetResolver>(
        *m_centerObservation, *m_wake, std::move(frontmostApplication), m_parts.ownProcessFocus);
    parts.writer = m_writer;
    parts.transcriptRetainingWriter = m_transcriptRetainingWriter;
    parts.values = std::make_shared<AXElementCoreFieldValueReader>(elements());
    parts.focusContext = std::make_shared<AXBoundedFocusContextReader>(elements());
    parts.pressPlaces = std::make_shared<DictationAXPressPlaces>(elements());
    parts.trust = m_trust;
    parts.isSecureInputActive = m_parts.isSecureInputActive;
    parts.profileForBundleIdentifier = m_parts.profileForBundleId;
    m_dictation = std::make_shared<LiveDictationAXServices>(std::move(parts));
    return *m_dictation;
}

DictationAXServices& AccessibilityKitComposition::dictationServices()
{
    return liveDictationServices();
}

void AccessibilityKitComposition::start()
{
    m_observation->start();
}

void AccessibilityKitComposition::stop()
{
    m_observation->stop();
}

std::shared_ptr<AppTreeSession> AccessibilityKitComposition::makeTreeSession(qint32 pid, AXTreeSessionPolicy policy)
{
    AppTreeSessionParts session;
    session.pid = pid;
    session.core = &elements();
    session.observation = m_observation.get();
    session.walker = AXTreeWalker{&elements(), policy.childLimit};
    session.policy = policy;
    session.ticker = std::make_shared<AXSessionClockTicker>();
    session.monotonicNow = [] { return fdn::defaultClock().continuousNow(); };
    session.isSecureInputActive = m_parts.isSecureInputActive;
    return m_parts.makeTreeSession(std::move(session));
}

QCoro::Task<DictationAXFieldValue> AccessibilityKitComposition::fieldValue(AXElementRef element)
{
    co_await fdn::resumeOn(fdn::mainExecutor());
    DictationAXFieldValue value = co_await liveDictationServices().fieldValue(std::move(element));
    co_return value;
}

QCoro::Task<void> AccessibilityKitComposition::shutdown()
{
    co_await fdn::resumeOn(fdn::mainExecutor());
    stop();
    m_trustHandle->end();
    if (m_parts.endPlatformWork)
        m_parts.endPlatformWork();
}

AccessibilityTrust* AccessibilityKitComposition::trustMonitor() const
{
    return m_trustHandle->monitor();
}

} // namespace AccessibilityKit
