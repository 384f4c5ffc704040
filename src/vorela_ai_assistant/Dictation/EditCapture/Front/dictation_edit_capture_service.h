#pragma once
// The one entry point of edit capture. Per dictation it picks the pipeline that watches the
// field (legacy, or v2 when the remote flag is on), freezes that choice at the session's first
// question, stops the pipeline of the previous session when the route changes, and merges both
// pipelines' captures and live edits into one stream of each. Main thread only, no locks; the
// hook and the forwarding tasks hold the service weakly.

#include "Dictation/Contracts/EditCapture/dictation_edit_capture_servicing.h"
#include "Dictation/EditCapture/Legacy/legacy_edit_capture_service.h"

#include "Foundation/stream.h"
#include "Foundation/task.h"

#include <QUuid>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vorela {

class RemoteFeatures;

class DictationEditCaptureService final : public DictationEditCaptureServicing,
                                          public std::enable_shared_from_this<DictationEditCaptureService>
{
public:
    static constexpr std::int64_t kMinimumCaptureWindowSeconds = 30;
    static constexpr std::int64_t kMaximumCaptureWindowSeconds = 120;

    static std::shared_ptr<DictationEditCaptureService> create(std::shared_ptr<RemoteFeatures> remoteFeatures,
                                                               std::shared_ptr<LegacyEditCaptureService> legacy,
                                                               std::shared_ptr<DictationEditCaptureV2Servicing> v2);
    ~DictationEditCaptureService() override;
    DictationEditCaptureService(const DictationEditCaptureService&) = delete;
    DictationEditCaptureService& operator=(const DictationEditCaptureService&) = delete;

    LegacyEditCaptureServicing& legacyService() override { return *m_legacy; }
    DictationEditCaptureV2Servicing& v2Service() override { return *m_v2; }

    EditCaptureRouteSnapshot currentRoute() override;
    EditCaptureRouteSnapshot routeSnapshot(SessionID sessionId) override;
    std::optional<EditCaptureRouteSnapshot> takeRouteSnapshot(SessionID sessionId) override;
    std::optional<EditCaptureRoute> activeRoute() const override { return m_activeRoute; }
    void setActiveRoute(std::optional<EditCaptureRoute> route) override { m_activeRoute = route; }

    std::optional<CaptureBoundaryPreparer> captureBoundaryPreparer(SessionID sessionId) override;
    // The hook's body: moves the active route to the session's, and on v2 notes where this
    // dictation stands among earlier ones in the field.
    void prepareCaptureBoundary(SessionID sessionId, AccessibilityKit::AXCaptureTargetRef target);
    void resetAllRoutes() override;

    // A new stream over both pipelines each; the previous one finishes and only the newest
    // receives. Legacy captures arrive as pipeline "v1" without capture id, session or owner.
    fdn::AsyncStream<EditCapture> captures();
    fdn::AsyncStream<LiveEdit> liveEdits();

private:
    DictationEditCaptureService(std::shared_ptr<RemoteFeatures> remoteFeatures,
                                std::shared_ptr<LegacyEditCaptureService> legacy,
                                std::shared_ptr<DictationEditCaptureV2Servicing> v2);

    // Leaving v2 disarms it; leaving legacy finalizes it, so changed captures still arrive.
    void activateAtBoundary(EditCaptureRoute route);

    std::shared_ptr<RemoteFeatures> m_remoteFeatures;
    std::shared_ptr<LegacyEditCaptureService> m_legacy;
    std::shared_ptr<DictationEditCaptureV2Servicing> m_v2;
    std::map<QUuid, EditCaptureRouteSnapshot> m_routesBySession;
    std::optional<EditCaptureRoute> m_activeRoute;
    std::optional<fdn::StreamContinuation<EditCapture>> m_continuation;
    std::optional<fdn::StreamContinuation<LiveEdit>> m_liveContinuation;
    // Legacy first, then v2.
    std::vector<fdn::TaskHandle<void>> m_captureBridgeTasks;
    std::vector<fdn::TaskHandle<void>> m_liveBridgeTasks;
};

} // namespace vorela
