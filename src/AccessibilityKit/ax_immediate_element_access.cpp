#include "AccessibilityKit/ax_immediate_element_access.h"

#include "AccessibilityKit/ax_focus_reader.h"

#include <array>

namespace AccessibilityKit {
namespace {

namespace Bus = Platform::Accessibility;
using Kind = AXFailure::Kind;

} // namespace

bool AXFocusedElementFacts::containsSecureHint(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return false;
    static const std::array<QString, 7> hints = {
        QStringLiteral("password"), QStringLiteral("passcode"), QStringLiteral("pin code"), QStringLiteral("pincode"),
        QStringLiteral("secret"),   QStringLiteral("cvv"),      QStringLiteral("cvc")};
    const QString lowered = text->toLower();
    for (const QString& hint : hints) {
        if (lowered.contains(hint))
            return true;
    }
    return false;
}

AXImmediateElementAccess::AXImmediateElementAccess(AXCallSite site, AXElementCore& core, AXLaneRegistry& lanes,
                                                   fdn::Logger trace, fdn::Duration callBudget,
                                                   std::optional<AXReadDeadline> collectiveDeadline)
    : m_site(site)
    , m_core(core)
    , m_lanes(lanes)
    , m_trace(std::move(trace))
    , m_callBudget(callBudget)
    , m_collectiveDeadline(collectiveDeadline)
{
}

AXImmediateElementAccess AXImmediateElementAccess::withCollectiveDeadline(fdn::Duration d, fdn::Clock& clock) const
{
    std::optional<AXReadDeadline> deadline = m_collectiveDeadline;
    if (!deadline)
        deadline = AXReadDeadline::after(d, clock);
    else if (d < deadline->remaining())
        deadline = AXReadDeadline::after(d, deadline->clock());
    return AXImmediateElementAccess(m_site, m_core, m_lanes, m_trace, m_callBudget, deadline);
}

AXImmediateElementAccess AXImmediateElementAccess::withCallBudget(fdn::Duration budget) const
{
    return AXImmediateElementAccess(m_site, m_core, m_lanes, m_trace, budget, m_collectiveDeadline);
}

fdn::Duration AXImmediateElementAccess::currentBudget() const
{
    if (!m_collectiveDeadline)
        return m_callBudget;
    return m_collectiveDeadline->timeout(m_callBudget);
}

AXCallSite AXImmediateElementAccess::inProcessSite() const
{
    return AXCallSite{&m_core.ownProcessBus(), m_site.timeout};
}

QCoro::Task<void> AXImmediateElementAccess::submitToLane(AXLaneRegistry* lanes, AXCallTarget::Placement placement,
                                                         fdn::Duration budget, AXLaneRegistry::Work<bool> job)
{
    // The lane's own wait is only bookkeeping here: the caller waits on its gate.
    std::optional<bool> ran = co_await lanes->run<bool>(std::move(placement), budget, std::move(job));
    Q_UNUSED(ran);
}

std::optional<AXElementRef> AXImmediateElementAccess::applicationElement(qint32 pid) const
{
    using R = Bus::Reply<Bus::ElementHandle>;
    const AXCallTarget target = AXCallTarget::forProcess(pid, m_site.backend->systemWideElement().busName);
    SiteWork<R> work = [pid](AXCallSite site) {
        return site.backend->applicationElement(pid, busTimeout(site.timeout));
    };
    const std::optional<R> found = runImmediately<R>(target, std::move(work));
    if (!found || !found->ok() || found->value.isNull())
        return std::nullopt;
    return AXElementRef{found->value, pid, m_core.nextGeneration()};
}

std::optional<AXElementRef> AXImmediateElementAccess::focusedElement() const
{
    using R = AXResult<AXElementRef>;
    const Bus::ElementHandle systemWide = m_site.backend->systemWideElement();
    const AXElementRef holder{systemWide, 0, 0};
    std::function<std::optional<quint64>()> next = [core = &m_core]() -> std::optional<quint64> {
        return core->nextGeneration();
    };
    SiteWork<R> work = [holder, next](AXCallSite site) {
        return AXLaneWork::focusedElementOf(site, AXAttribute::focusedUIElement, holder, next);
    };
    const AXCallTarget lane{AXCallTarget::Lane{systemWide.busName}};
    // Chromium leaves the focused state on a document of another of its windows, which a search
    // from above its active window can reach first: a document found so is asked again of its
    // owner's active window. Any other answer stands after one role read.
    const auto inActiveWindow = [this](const AXElementRef& found) {
        if (!AXLaneWork::isWebPage(stringAttribute(AXAttribute::role, found)))
            return found;
        const std::optional<AXElementRef> application = applicationElement(found.pid);
        if (!application)
            return found;
        using W = AXResult<Bus::ElementHandle>;
        SiteWork<W> ask = [application = application->element, pid = found.pid](AXCallSite site) {
            return AXLaneWork::focusedInFocusedWindow(site, application, pid);
        };
        const std::optional<W> inWindow = runImmediately<W>(targetOf(*application), std::move(ask));
        if (!inWindow || failureOf(*inWindow))
            return found;
        return AXElementRef{std::get<Bus::ElementHandle>(*inWindow), found.pid, m_core.nextGeneration()};
    };
    const std::optional<R> result = runImmediately<R>(lane, std::move(work));
    if (result && !failureOf(*result))
        return inActiveWindow(std::get<AXElementRef>(*result));
    // The desktop's root has no focus state of its own on AT-SPI: ask the focused application.
    SiteWork<R> application = [holder, next](AXCallSite site) {
        return AXLaneWork::focusedElementOf(site, AXAttribute::focusedApplication, holder, next);
    };
    const std::optional<R> front = runImmediately<R>(lane, std::move(application));
    if (!front || failureOf(*front))
        return std::nullopt;
    const std::optional<AXElementRef> found = elementRefAttribute(AXAttribute::focusedUIElement,
                                                                  std::get<AXElementRef>(*front));
    if (!found)
        return std::nullopt;
    return inActiveWindow(*found);
}

AXResult<std::optional<AXElementRef>> AXImmediateElementAccess::elementRefAttributeResult(
    const QString& attribute, const AXElementRef& element) const
{
    using R = AXResult<AXElementRef>;
    const quint64 generation = m_core.nextGeneration();
    SiteWork<R> work = [attribute, element, generation](AXCallSite site) {
        return AXLaneWork::elementReference(site, attribute, element, generation);
    };
    const std::optional<R> result = runImmediately<R>(targetOf(element), std::move(work));
    if (!result)
        return AXFailure(Kind::timedOut);
    if (const AXFailure* failure = failureOf(*result))
        return *failure;
    return std::optional<AXElementRef>(std::get<AXElementRef>(*result));
}

std::optional<AXElementRef> AXImmediateElementAccess::elementRefAttribute(const QString& attribute,
                                                                          const AXElementRef& element) const
{
    const AXResult<std::optional<AXElementRef>> result = elementRefAttributeResult(attribute, element);
    if (const auto* found = std::get_if<std::optional<AXElementRef>>(&result))
        return *found;
    return std::nullopt;
}

QList<AXElementRef> AXImmediateElementAccess::children(const AXElementRef& element) const
{
    using R = AXResult<QList<AXElementRef>>;
    SiteWork<R> work = [element](AXCallSite site) { return AXLaneWork::children(site, element, 0); };
    const std::optional<R> result = runImmediately<R>(targetOf(element), std::move(work));
    if (!result || failureOf(*result))
        return {};
    QList<AXElementRef> found = std::get<QList<AXElementRef>>(*result);
    for (AXElementRef& child : found)
        child.generation = m_core.nextGeneration();
    return found;
}

AXSecureInputAssessment AXImmediateElementAccess::secureInputAssessment(qint32 pid) const
{
    const std::optional<AXElementRef> application = applicationElement(pid);
    if (!application)
        return AXSecureInputAssessment::undetermined();
    return secureInputAssessment(*application);
}

AXSecureInputAssessment AXImmediateElementAccess::secureInputAssessment(const AXElementRef& application) const
{
    const AXResult<std::optional<AXElementRef>> found = elementRefAttributeResult(AXAttribute::focusedUIElement,
                                                                                  application);
    const auto* focused = std::get_if<std::optional<AXElementRef>>(&found);
    if (!focused || !*focused)
        return AXSecureInputAssessment::undetermined();
    using R = AXResult<AXFocusedElementFacts>;
    const auto factsOf = [this](const AXElementRef& element) {
        SiteWork<R> work = [element](AXCallSite site) {
            return SystemAXFocusReader::readFocusedElementFacts(site, element.element);
        };
        return runImmediately<R>(targetOf(element), std::move(work));
    };
    std::optional<R> read = factsOf(**focused);
    if (!read || failureOf(*read))
        return AXSecureInputAssessment::undetermined();
    // A page may be found before the password field inside it: the field decides.
    if (AXLaneWork::isWebPage(std::get<AXFocusedElementFacts>(*read).role)) {
        using W = AXResult<Bus::ElementHandle>;
        SiteWork<W> ask = [app = application.element, pid = application.pid](AXCallSite site) {
            return AXLaneWork::focusedInFocusedWindow(site, app, pid);
        };
        const std::optional<W> inWindow = runImmediately<W>(targetOf(application), std::move(ask));
        if (inWindow && !failureOf(*inWindow)) {
            read = factsOf(AXElementRef{std::get<Bus::ElementHandle>(*inWindow), application.pid, 0});
            if (!read || failureOf(*read))
                return AXSecureInputAssessment::undetermined();
        }
    }
    return SystemAXFocusReader::secureInput(std::get<AXFocusedElementFacts>(*read));
}

AXHitTestOutcome AXImmediateElementAccess::elementAtPosition(const AXElementRef& root, AXPoint point) const
{
    using R = AXResult<std::optional<AXElementRef>>;
    const quint64 generation = m_core.nextGeneration();
    SiteWork<R> work = [root, point, generation](AXCallSite site) -> QCoro::Task<R> {
        return hitTestOn(site, root, point, generation);
    };
    const std::optional<R> result = runWithin<R>(targetOf(root), m_callBudget, std::move(work));
    if (!result)
        return AXFailure(Kind::timedOut);
    if (const AXFailure* failure = failureOf(*result)) {
        if (failure->kind() == Kind::noValue)
            return AXNoElement();
        return *failure;
    }
    const std::optional<AXElementRef>& element = std::get<std::optional<AXElementRef>>(*result);
    if (!element)
        return AXNoElement();
    return *element;
}

QCoro::Task<AXResult<std::optional<AXElementRef>>> AXImmediateElementAccess::hitTestOn(AXCallSite site,
                                                                                       AXElementRef root, AXPoint point,
                                                                                       quint64 generation)
{
    const AXResult<std::optional<Bus::ElementHandle>> found = co_await site.elementAtPosition(point, root.element);
    if (const AXFailure* failure = failureOf(found))
        co_return *failure;
    const std::optional<Bus::ElementHandle> handle = std::get<std::optional<Bus::ElementHandle>>(found);
    if (!handle)
        co_return std::optional<AXElementRef>();
    const Bus::Reply<qint32> pid = co_await site.backend->processIdentifier(*handle, busTimeout(site.timeout));
    if (!pid.ok())
        co_return AXFailure(Kind::invalidElement);
    co_return std::optional<AXElementRef>(AXElementRef{*handle, pid.value, generation});
}

bool AXImmediateElementAccess::setAttributeValue(const AXAttributeValue& value, const QString& attribute,
                                                 const AXElementRef& element) const
{
    return !failureOf(setAttributeValueResult(value, attribute, element));
}

AXResult<AXSuccess> AXImmediateElementAccess::setAttributeValueResult(const AXAttributeValue& value,
                                                                      const QString& attribute,
                                                                      const AXElementRef& element) const
{
    using R = AXResult<AXSuccess>;
    std::optional<Bus::RawValue> converted = platformObject(value, element.pid);
    if (!converted)
        return AXFailure(Kind::illegalArgument);
    const Bus::RawValue prepared = std::move(*converted);
    SiteWork<R> work = [attribute, prepared, element](AXCallSite site) {
        return AXLaneWork::setValue(site, attribute, prepared, element);
    };
    const std::optional<R> result = runWithin<R>(targetOf(element), m_callBudget, std::move(work));
    if (!result)
        return AXFailure(Kind::timedOut);
    return *result;
}

QCoro::Task<AXResult<AXSuccess>> AXImmediateElementAccess::setAttributeValueAwaited(AXAttributeValue value,
                                                                                    QString attribute,
                                                                                    AXElementRef element,
                                                                                    fdn::Duration startBudget) const
{
    using R = AXResult<AXSuccess>;
    std::optional<Bus::RawValue> converted = platformObject(value, element.pid);
    if (!converted)
        co_return AXFailure(Kind::illegalArgument);
    const AXCallTarget target = targetOf(element);
    const AXCallSite site = std::holds_alternative<AXCallTarget::MainThread>(target.placement) ? inProcessSite()
                                                                                               : m_site;
    const Bus::RawValue prepared = std::move(*converted);
    AXLaneRegistry::Work<R> work = [site, attribute, prepared, element]() {
        return AXLaneWork::setValue(site, attribute, prepared, element);
    };
    const std::optional<R> result = co_await m_lanes.runMutating<R>(target.placement, startBudget, std::move(work));
    if (!result)
        co_return AXFailure(Kind::timedOut);
    co_return *result;
}

bool AXImmediateElementAccess::performAction(const QString& action, const AXElementRef& element) const
{
    using R = AXResult<AXSuccess>;
    SiteWork<R> work = [action, element](AXCallSite site) { return AXLaneWork::perform(site, action, element); };
    const std::optional<R> result = runWithin<R>(targetOf(element), m_callBudget, std::move(work));
    return result && !failureOf(*result);
}

QCoro::Task<std::optional<AXElementRef>> AXImmediateElementAccess::resolveFocusedElement() const
{
    const AXResult<AXElementRef> found = co_await m_core.focusedElement(m_callBudget);
    if (failureOf(found))
        co_return std::nullopt;
    co_return std::get<AXElementRef>(found);
}

} // namespace AccessibilityKit
