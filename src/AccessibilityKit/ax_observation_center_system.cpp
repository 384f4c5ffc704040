#include "AccessibilityKit/ax_observation_center_system.h"

#include "AccessibilityKit/ax_embedded_text.h"
#include "AccessibilityKit/ax_in_process_bus.h"
#include "AccessibilityKit/ax_values.h"
#include "Platform/Accessibility/accessibility_roles.h"

#include <algorithm>

namespace AccessibilityKit {

namespace Bus = Platform::Accessibility;

namespace {

// One AXAppObserver as the center sees it; it is the observer's delegate and hands every
// notification on to the center's handler.
class AppObserverAdapter final : public AXObservedApplication,
                                 public AXAppObserverDelegate,
                                 public std::enable_shared_from_this<AppObserverAdapter>
{
public:
    explicit AppObserverAdapter(std::shared_ptr<AXAppObserver> observer) : m_observer(std::move(observer)) {}

    qint32 pid() const override { return m_observer->pid(); }
    std::optional<QString> bundleId() const override { return m_observer->bundleId(); }
    AXObservedElementKey appElementKey() const override { return m_observer->appElementKey(); }
    bool isInvalidated() const override { return m_observer->isInvalidated(); }

    void setNotificationHandler(NotificationHandler handler) override
    {
        m_handler = std::move(handler);
        m_observer->setDelegate(weak_from_this());
    }
    QCoro::Task<Registration> registerKinds(QSet<AXNotificationKind> kinds, AXObservedElementKey key) override
    {
        // Held across the registration: the center may drop its reference meanwhile.
        const std::shared_ptr<AXAppObserver> observer = m_observer;
        const AXAppObserver::RegistrationResult result = co_await observer->registerKinds(std::move(kinds), key);
        if (result.kind != AXAppObserver::RegistrationResult::Kind::registered)
            co_return Registration();
        const QSet<AXNotificationKind> registered = result.kinds;
        co_return registered;
    }
    void unregisterKinds(const QSet<AXNotificationKind>& kinds, const AXObservedElementKey& key) override
    {
        m_observer->unregisterKinds(kinds, key);
    }
    void forget(const AXObservedElementKey& key) override { m_observer->forget(key); }
    QCoro::Task<AXProcessLiveness> probeLiveness(fdn::Duration budget) override
    {
        const std::shared_ptr<AXAppObserver> observer = m_observer;
        const AXProcessLiveness liveness = co_await observer->probeLiveness(budget);
        co_return liveness;
    }
    void invalidate() override
    {
        m_handler = nullptr;
        m_observer->invalidate();
    }
    std::function<void()> teardown() const override
    {
        return [teardown = m_observer->teardown()] {
            if (teardown)
                teardown->tearDown();
        };
    }

    void receiveNotification(AXNotificationKind kind, const Bus::ElementHandle& element, AXAppObserver&) override
    {
        if (m_handler)
            m_handler(kind, element);
    }

private:
    const std::shared_ptr<AXAppObserver> m_observer;
    NotificationHandler m_handler;
};

QCoro::Task<std::shared_ptr<AXObservedApplication>> makeAdapted(qint32 pid, std::optional<QString> bundleId,
                                                                AXAppObserver::Dependencies dependencies,
                                                                AXAppObserverSettings settings)
{
    const std::shared_ptr<AXAppObserver> observer = co_await AXAppObserver::make(pid, std::move(bundleId),
                                                                                 std::move(dependencies), settings);
    if (!observer)
        co_return std::shared_ptr<AXObservedApplication>();
    std::shared_ptr<AXObservedApplication> adapted = std::make_shared<AppObserverAdapter>(observer);
    co_return adapted;
}

QCoro::Task<Bus::Reply<Bus::ElementHandle>> applicationOf(Bus::AccessibilityBus* bus, qint32 pid,
                                                          Bus::AccessibilityBus::Timeout timeout)
{
    co_return co_await bus->applicationElement(pid, timeout);
}

QCoro::Task<std::int32_t> roleStatus(std::shared_ptr<AXObserverElementBackend> backend, qint32 pid,
                                     Bus::ElementHandle application)
{
    const Bus::Reply<Bus::RawValue> reply = co_await backend->copyAttributeValue(pid, application,
                                                                                 QString(AXAttribute::role));
    co_return reply.status;
}

AXProcessLiveness livenessOf(const std::optional<std::int32_t>& status)
{
    if (!status)
        return classify(AXRoleReadMissedBudget{});
    if (const std::optional<AXFailure> failure = AXFailure::fromStatus(*status))
        return classify(*failure);
    return classify(AXRoleReadSucceeded{});
}

QCoro::Task<AXProcessLiveness> probeProcess(Bus::AccessibilityBus* bus,
                                            std::shared_ptr<AXObserverElementBackend> backend, AXLaneRegistry* lanes,
                                            qint32 pid, fdn::Duration budget)
{
    // Our own process answers in process; it is alive by definition.
    if (pid == ownProcessIdentifier())
        co_return AXProcessLiveness::alive;
    const fdn::Deadline deadline = fdn::Deadline::after(budget);
    const AXCallTarget::Lane registry{bus->systemWideElement().busName};
    const Bus::AccessibilityBus::Timeout timeout = busTimeout(AXTimeouts::observationMessaging);
    AXLaneRegistry::Work<Bus::Reply<Bus::ElementHandle>> find = [bus, pid, timeout]() {
        return applicationOf(bus, pid, timeout);
    };
    const std::optional<Bus::Reply<Bus::ElementHandle>> found = co_await lanes->run<Bus::Reply<Bus::ElementHandle>>(
        registry, budget, std::move(find));
    if (!found)
        co_return AXProcessLiveness::unresponsive;
    if (!found->ok()) {
        const std::optional<std::int32_t> status = found->status;
        co_return livenessOf(status);
    }
    if (found->value.isNull())
        co_return AXProcessLiveness::dead;
    const Bus::ElementHandle application = found->value;
    AXLaneRegistry::Work<std::int32_t> read = [backend, pid, application]() {
        return roleStatus(backend, pid, application);
    };
    const AXCallTarget::Lane lane{application.busName};
    const std::optional<std::int32_t> status = co_await lanes->run<std::int32_t>(lane, deadline.remaining(),
                                                                                 std::move(read));
    co_return livenessOf(status);
}

QList<Bus::ElementHandle> noParts()
{
    return {};
}

// Children first: a plain text field has none, and its value may be long.
QCoro::Task<QList<Bus::ElementHandle>> copyEmbeddedParts(Bus::AccessibilityBus* bus, Bus::ElementHandle element)
{
    const Bus::AccessibilityBus::Timeout timeout = busTimeout(AXObservedValueReading::messagingTimeout);
    const Bus::Reply<Bus::RawValue> children = co_await bus->copyAttributeValue(element, QString(AXAttribute::children),
                                                                                timeout);
    const auto* parts = children.ok() ? std::get_if<QList<Bus::ElementHandle>>(&children.value) : nullptr;
    if (!parts || parts->isEmpty() || parts->size() > 2 * AXEmbeddedTextAssembly::maxObjects)
        co_return noParts();
    const Bus::Reply<Bus::RawValue> value = co_await bus->copyAttributeValue(element, QString(AXAttribute::value),
                                                                             timeout);
    const auto* text = value.ok() ? std::get_if<QString>(&value.value) : nullptr;
    if (!text || !text->contains(AXEmbeddedTextAssembly::objectReplacement))
        co_return noParts();
    QList<Bus::ElementHandle> found = *parts;
    // The elements holding words report their own changes, however deep below the block they lie
    // (a list's items, a list's nested in an item, a table's cells): each is a part as well. Their
    // words are a static text's (Chromium) or their own text (Firefox). A link or an emphasis
    // reports through the element holding it, and a page's own fields report as themselves.
    const Bus::Reply<Bus::RawValue> tree = co_await bus->copyAttributeValue(element, QStringLiteral("AXTextTree"),
                                                                            timeout);
    const auto* entries = tree.ok() ? std::get_if<QStringList>(&tree.value) : nullptr;
    constexpr qsizetype stride = 5;
    if (!entries || entries->size() % stride != 0)
        co_return found;
    const auto roleOf = [&](qsizetype node) { return entries->at(node * stride + 3); };
    const auto holdsNoWords = [&](qsizetype node) {
        const QString role = roleOf(node);
        return AXEmbeddedTextAssembly::isInlineRole(role) || role == QLatin1String("AXTextField")
            || role == QLatin1String("AXTextArea") || role == QLatin1String("AXComboBox")
            || role == Platform::Accessibility::listMarkerRole;
    };
    const qsizetype nodes = entries->size() / stride;
    for (qsizetype i = 1; i < nodes && found.size() < 2 * AXEmbeddedTextAssembly::maxObjects; ++i) {
        const qsizetype parent = entries->at(i * stride + 2).toLongLong();
        if (parent < 0 || parent >= i)
            continue;
        qsizetype holder = -1;
        if (roleOf(i) == QLatin1String("AXStaticText"))
            holder = parent;
        else if (!holdsNoWords(i)) {
            const QString& own = entries->at(i * stride + 4);
            const bool ownWords = std::any_of(own.begin(), own.end(), [](QChar unit) {
                return unit != AXEmbeddedTextAssembly::objectReplacement && !unit.isSpace();
            });
            if (ownWords)
                holder = i;
        }
        if (holder <= 0 || holdsNoWords(holder))
            continue;
        const Bus::ElementHandle part{entries->at(holder * stride), entries->at(holder * stride + 1)};
        if (!found.contains(part))
            found.append(part);
    }
    co_return found;
}

QCoro::Task<QList<Bus::ElementHandle>> readEmbeddedParts(Bus::AccessibilityBus* bus, AXLaneRegistry* lanes, qint32 pid,
                                                         Bus::ElementHandle element)
{
    const AXCallTarget target = AXCallTarget::forProcess(pid, element.busName);
    // Our own widgets embed nothing that reports apart.
    if (std::holds_alternative<AXCallTarget::MainThread>(target.placement))
        co_return noParts();
    AXLaneRegistry::Work<QList<Bus::ElementHandle>> work = [bus, element]() { return copyEmbeddedParts(bus, element); };
    const std::optional<QList<Bus::ElementHandle>> parts = co_await lanes->run<QList<Bus::ElementHandle>>(
        target.placement, AXObservedValueReading::budget, std::move(work));
    if (!parts)
        co_return noParts();
    const QList<Bus::ElementHandle> found = *parts;
    co_return found;
}

// The element each application last reported focused; read from the focus reader's thread.
class LastReportedFocus
{
public:
    void note(qint32 pid, const Bus::ElementHandle& element)
    {
        std::lock_guard lock(m_mutex);
        // Bounded: applications come and go; a forgotten one is searched instead.
        if (m_elements.size() >= maxApplications && !m_elements.contains(pid))
            m_elements.clear();
        m_elements.insert(pid, element);
    }
    std::optional<Bus::ElementHandle> element(qint32 pid) const
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_elements.constFind(pid);
        if (found == m_elements.cend())
            return std::nullopt;
        return *found;
    }

private:
    static constexpr qsizetype maxApplications = 256;
    mutable std::mutex m_mutex;
    QHash<qint32, Bus::ElementHandle> m_elements;
};

// A field found by searching is kept as well: the next read then confirms it with one call
// instead of searching the tree again, as long as it keeps the focus.
QCoro::Task<AXFocusReadOutcome> readKeepingFound(SystemAXFocusReader reader, std::shared_ptr<LastReportedFocus> found,
                                                 AXFocusReadRequest request)
{
    const qint32 pid = request.pid;
    AXFocusReadOutcome outcome = co_await reader.read(std::move(request));
    const AXFocusSnapshot* snapshot = outcome.snapshot();
    if (snapshot && snapshot->element && snapshot->element->pid == pid)
        found->note(pid, snapshot->element->element);
    co_return outcome;
}

} // namespace

AXObservedApplicationFactory makeAppObserverFactory(AXAppObserver::Dependencies dependencies,
                                                    AXAppObserverSettings settings)
{
    return [dependencies, settings](qint32 pid, std::optional<QString> bundleId) {
        return makeAdapted(pid, std::move(bundleId), dependencies, settings);
    };
}

AXProcessLivenessProbe makeProcessLivenessProbe(Bus::AccessibilityBus& bus,
                                                std::shared_ptr<AXObserverElementBackend> backend,
                                                AXLaneRegistry& lanes)
{
    return [bus = &bus, backend = std::move(backend), lanes = &lanes](qint32 pid, fdn::Duration budget) {
        return probeProcess(bus, backend, lanes, pid, budget);
    };
}

AXEmbeddedPartsReader makeEmbeddedPartsReader(Bus::AccessibilityBus& bus, AXLaneRegistry& lanes)
{
    return [bus = &bus, lanes = &lanes](qint32 pid, Bus::ElementHandle element) {
        return readEmbeddedParts(bus, lanes, pid, std::move(element));
    };
}

AXFrontmostApplicationTracker::AXFrontmostApplicationTracker(
    std::shared_ptr<Platform::WorkspaceApplicationNotifications> applications)
    : m_applications(std::move(applications))
{
    if (!m_applications)
        return;
    using Notification = Platform::WorkspaceApplicationNotification;
    m_subscriptions.push_back(m_applications->observe(
        Notification::didActivateApplication, [this](const std::optional<Platform::RunningApplication>& application) {
            if (application)
                m_frontmost = AXFrontmostApplication{application->processIdentifier, application->applicationId};
            else
                m_frontmost.reset();
        }));
    m_subscriptions.push_back(m_applications->observe(
        Notification::didTerminateApplication, [this](const std::optional<Platform::RunningApplication>& application) {
            if (application && m_frontmost && m_frontmost->pid == application->processIdentifier)
                m_frontmost.reset();
        }));
}

AXObservationCenter::Dependencies systemObservationDependencies(
    Bus::AccessibilityBus& bus, Bus::AccessibilityEventSource& events, AXLaneRegistry& lanes,
    std::shared_ptr<AXFrontmostApplicationTracker> frontmost, AXWakeRequesting* wake,
    std::shared_ptr<AXWakeOutcomeLedger> wakeOutcomes)
{
    auto elementBackend = std::make_shared<AXObserverElementBackend>(bus);
    auto refcons = std::make_shared<AXRefconRegistry>();
    // Shared by the backend and the observers: an observer's last unsubscription, which runs on
    // after the observer and the backend are gone, still takes its entry out.
    AXAppObserver::Dependencies observers{
        elementBackend, std::make_shared<SystemAXObserverBackend>(bus, events, lanes, refcons), &lanes, refcons};
    auto lastReported = std::make_shared<LastReportedFocus>();
    // Kept by the reading function below, which copies of the reader never outlive.
    auto ownProcessBus = std::make_shared<AXInProcessBus>();
    const SystemAXFocusReader reader = SystemAXFocusReader(bus, lanes, *ownProcessBus, *wakeOutcomes)
                                           .withLastReportedFocus(
                                               [lastReported](qint32 pid) { return lastReported->element(pid); });

    AXObservationCenter::Dependencies deps;
    deps.makeObserver = makeAppObserverFactory(std::move(observers));
    deps.focusReader = [reader, lastReported, ownProcessBus, wakeOutcomes](AXFocusReadRequest request) {
        return readKeepingFound(reader, lastReported, std::move(request));
    };
    deps.frontmostApplication = [frontmost]() -> std::optional<AXFrontmostApplication> {
        return frontmost ? frontmost->frontmostApplication() : std::nullopt;
    };
    deps.observedValueReader = makeObservedValueReader(bus, lanes);
    deps.embeddedParts = makeEmbeddedPartsReader(bus, lanes);
    deps.livenessProbe = makeProcessLivenessProbe(bus, elementBackend, lanes);
    deps.focusReported = [lastReported](qint32 pid, const Bus::ElementHandle& element) {
        lastReported->note(pid, element);
    };
    deps.wake = wake;
    return deps;
}

} // namespace AccessibilityKit
