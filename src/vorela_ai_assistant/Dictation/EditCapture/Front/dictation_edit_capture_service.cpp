#include "Dictation/EditCapture/Front/dictation_edit_capture_service.h"

#include "Telemetry/remote_features.h"

#include "Foundation/executor.h"

#include <algorithm>

namespace vorela {

namespace {

template<typename T>
T flagValue(const std::shared_ptr<RemoteFeatures>& features, const RemoteFeatureDefinition<T>& definition)
{
    if (!features || !features->valuesSource())
        return definition.defaultValue;
    return features->value(definition);
}

EditCapture fromLegacy(LegacyEditCapture capture)
{
    EditCapture converted;
    converted.baseline = std::move(capture.baseline);
    converted.edited = std::move(capture.edited);
    converted.serverSessionId = std::move(capture.serverSessionId);
    converted.pipeline = DictationEditCapturePipeline::v1;
    return converted;
}

LiveEdit fromLegacy(LegacyLiveEdit edit)
{
    return LiveEdit{std::move(edit.baseline), std::move(edit.edited), std::move(edit.serverSessionId)};
}

// Reads `source` on the main thread until it ends or the task is cancelled, handing each value
// to `deliver`.
template<typename In, typename Deliver>
fdn::TaskHandle<void> forwardAll(fdn::AsyncStream<In> source, Deliver deliver)
{
    auto body = [source = std::make_shared<fdn::AsyncStream<In>>(std::move(source)),
                 deliver = std::move(deliver)](std::stop_token stop) -> QCoro::Task<void> {
        while (true) {
            std::optional<In> value = co_await source->next(stop);
            if (!value || stop.stop_requested())
                co_return;
            deliver(std::move(*value));
        }
    };
    return fdn::spawn(fdn::mainExecutor(), std::move(body));
}

template<typename T>
void endForwarding(std::optional<fdn::StreamContinuation<T>>& continuation, std::vector<fdn::TaskHandle<void>>& tasks)
{
    if (continuation)
        continuation->finish();
    for (const fdn::TaskHandle<void>& task : tasks)
        task.cancel();
    tasks.clear();
}

// A new stream in `service.*slot` that both pipelines' streams are forwarded into, legacy first;
// a value is dropped once the service is gone or the stream replaced.
template<typename T, typename Legacy>
fdn::AsyncStream<T> mergeInto(DictationEditCaptureService& service,
                              std::optional<fdn::StreamContinuation<T>> DictationEditCaptureService::*slot,
                              std::vector<fdn::TaskHandle<void>>& tasks, fdn::AsyncStream<Legacy> legacy,
                              fdn::AsyncStream<T> v2)
{
    fdn::StreamPair<T> pair = fdn::makeStream<T>();
    service.*slot = pair.continuation;
    auto yield = [weak = service.weak_from_this(), slot](T value) {
        const auto self = weak.lock();
        if (self && (*self).*slot)
            ((*self).*slot)->yield(std::move(value));
    };
    tasks.push_back(forwardAll(std::move(legacy), [yield](Legacy value) { yield(fromLegacy(std::move(value))); }));
    tasks.push_back(forwardAll(std::move(v2), yield));
    return std::move(pair.stream);
}

} // namespace

std::shared_ptr<DictationEditCaptureService> DictationEditCaptureService::create(
    std::shared_ptr<RemoteFeatures> remoteFeatures, std::shared_ptr<LegacyEditCaptureService> legacy,
    std::shared_ptr<DictationEditCaptureV2Servicing> v2)
{
    return std::shared_ptr<DictationEditCaptureService>(
        new DictationEditCaptureService(std::move(remoteFeatures), std::move(legacy), std::move(v2)));
}

DictationEditCaptureService::DictationEditCaptureService(std::shared_ptr<RemoteFeatures> remoteFeatures,
                                                         std::shared_ptr<LegacyEditCaptureService> legacy,
                                                         std::shared_ptr<DictationEditCaptureV2Servicing> v2)
    : m_remoteFeatures(std::move(remoteFeatures))
    , m_legacy(std::move(legacy))
    , m_v2(std::move(v2))
{
}

DictationEditCaptureService::~DictationEditCaptureService()
{
    endForwarding(m_continuation, m_captureBridgeTasks);
    endForwarding(m_liveContinuation, m_liveBridgeTasks);
}

EditCaptureRouteSnapshot DictationEditCaptureService::currentRoute()
{
    EditCaptureRouteSnapshot snapshot;
    snapshot.remoteV2Enabled = flagValue(m_remoteFeatures, RemoteFeatures::dictationCaptureV2Enabled);
    snapshot.route = snapshot.remoteV2Enabled ? EditCaptureRoute::v2 : EditCaptureRoute::legacy;
    snapshot.captureWindowSeconds = std::clamp<std::int64_t>(
        flagValue(m_remoteFeatures, RemoteFeatures::dictationCaptureV2WindowSeconds), kMinimumCaptureWindowSeconds,
        kMaximumCaptureWindowSeconds);
    return snapshot;
}

EditCaptureRouteSnapshot DictationEditCaptureService::routeSnapshot(SessionID sessionId)
{
    if (const auto stored = m_routesBySession.find(sessionId.rawValue); stored != m_routesBySession.end())
        return stored->second;
    const EditCaptureRouteSnapshot snapshot = currentRoute();
    m_routesBySession.emplace(sessionId.rawValue, snapshot);
    return snapshot;
}

std::optional<EditCaptureRouteSnapshot> DictationEditCaptureService::takeRouteSnapshot(SessionID sessionId)
{
    const auto stored = m_routesBySession.find(sessionId.rawValue);
    if (stored == m_routesBySession.end())
        return std::nullopt;
    const EditCaptureRouteSnapshot snapshot = stored->second;
    m_routesBySession.erase(stored);
    return snapshot;
}

void DictationEditCaptureService::activateAtBoundary(EditCaptureRoute route)
{
    if (m_activeRoute == route)
        return;
    if (m_activeRoute == EditCaptureRoute::v2)
        m_v2->disarm();
    else if (m_activeRoute == EditCaptureRoute::legacy)
        m_legacy->finalizeAll();
    m_activeRoute = route;
}

std::optional<CaptureBoundaryPreparer> DictationEditCaptureService::captureBoundaryPreparer(SessionID sessionId)
{
    if (routeSnapshot(sessionId).route == EditCaptureRoute::legacy) {
        activateAtBoundary(EditCaptureRoute::legacy);
        return std::nullopt;
    }
    return CaptureBoundaryPreparer([weak = weak_from_this(), sessionId](AccessibilityKit::AXCaptureTargetRef target,
                                                                        const std::optional<QString>&) {
        if (const auto self = weak.lock())
            self->prepareCaptureBoundary(sessionId, std::move(target));
    });
}

void DictationEditCaptureService::prepareCaptureBoundary(SessionID sessionId,
                                                         AccessibilityKit::AXCaptureTargetRef target)
{
    const EditCaptureRoute route = routeSnapshot(sessionId).route;
    activateAtBoundary(route);
    if (route == EditCaptureRoute::v2)
        m_v2->prepareSequenceObservation(sessionId, std::move(target));
}

void DictationEditCaptureService::resetAllRoutes()
{
    m_routesBySession.clear();
    m_activeRoute.reset();
    m_legacy->disarmAllSilently();
    m_v2->disarm();
}

fdn::AsyncStream<EditCapture> DictationEditCaptureService::captures()
{
    endForwarding(m_continuation, m_captureBridgeTasks);
    return mergeInto(*this, &DictationEditCaptureService::m_continuation, m_captureBridgeTasks, m_legacy->captures(),
                     m_v2->captures());
}

fdn::AsyncStream<LiveEdit> DictationEditCaptureService::liveEdits()
{
    endForwarding(m_liveContinuation, m_liveBridgeTasks);
    return mergeInto(*this, &DictationEditCaptureService::m_liveContinuation, m_liveBridgeTasks, m_legacy->liveEdits(),
                     m_v2->liveEdits());
}

} // namespace vorela
