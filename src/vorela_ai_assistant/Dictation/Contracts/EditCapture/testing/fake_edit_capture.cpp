#include "Dictation/Contracts/EditCapture/testing/fake_edit_capture.h"

namespace vorela {

EditCaptureRouteSnapshot FakeEditCaptureService::currentRoute()
{
    operations.push_back(QStringLiteral("currentRoute"));
    return flagsRoute;
}

EditCaptureRouteSnapshot FakeEditCaptureService::routeSnapshot(SessionID sessionId)
{
    operations.push_back(QStringLiteral("routeSnapshot"));
    if (const auto stored = routesBySession.find(sessionId.rawValue); stored != routesBySession.end())
        return stored->second;
    return routesBySession[sessionId.rawValue] = currentRoute();
}

std::optional<EditCaptureRouteSnapshot> FakeEditCaptureService::takeRouteSnapshot(SessionID sessionId)
{
    operations.push_back(QStringLiteral("takeRouteSnapshot"));
    const auto stored = routesBySession.find(sessionId.rawValue);
    if (stored == routesBySession.end())
        return std::nullopt;
    const EditCaptureRouteSnapshot snapshot = stored->second;
    routesBySession.erase(stored);
    return snapshot;
}

void FakeEditCaptureService::setActiveRoute(std::optional<EditCaptureRoute> route)
{
    operations.push_back(QStringLiteral("setActiveRoute"));
    active = route;
}

std::optional<CaptureBoundaryPreparer> FakeEditCaptureService::captureBoundaryPreparer(SessionID sessionId)
{
    operations.push_back(QStringLiteral("captureBoundaryPreparer"));
    if (routeSnapshot(sessionId).route != EditCaptureRoute::v2)
        return std::nullopt;
    return CaptureBoundaryPreparer([this](AccessibilityKit::AXCaptureTargetRef target, const std::optional<QString>&) {
        preparedBoundaries.push_back(std::move(target));
    });
}

void FakeEditCaptureService::resetAllRoutes()
{
    operations.push_back(QStringLiteral("resetAllRoutes"));
    routesBySession.clear();
    active.reset();
}

std::uint64_t FakeEditCaptureService::takeNextArmOrder()
{
    operations.push_back(QStringLiteral("v2.takeNextArmOrder"));
    return nextArmOrder++;
}

std::optional<EditCaptureArmContext> FakeEditCaptureService::validatedArmContext(
    QString baseline, std::optional<QString> serverSessionId, SessionID clientSessionId,
    std::int64_t captureWindowSeconds, std::optional<QString> targetBundleId,
    std::optional<EditCaptureInsertionAnchor> insertionAnchor,
    AccessibilityKit::AXCaptureTargetRef expectedInsertionTarget, std::optional<std::int32_t>, std::uint64_t armOrder)
{
    operations.push_back(QStringLiteral("v2.validatedArmContext"));
    if (v2SkipsArms)
        return std::nullopt;
    EditCaptureArmContext context;
    context.baseline = std::move(baseline);
    context.serverSessionId = std::move(serverSessionId);
    context.clientSessionId = clientSessionId;
    context.captureWindowSeconds = captureWindowSeconds;
    context.capturedTargetBundleId = targetBundleId;
    context.ownershipTargetBundleId = std::move(targetBundleId);
    context.insertionAnchor = std::move(insertionAnchor);
    context.insertionTarget = std::move(expectedInsertionTarget);
    context.armOrder = armOrder;
    validatedContexts.push_back(context);
    return context;
}

void FakeEditCaptureService::enqueuePendingArm(EditCaptureArmContext context)
{
    operations.push_back(QStringLiteral("v2.enqueuePendingArm"));
    enqueuedArms.push_back(std::move(context));
}

void FakeEditCaptureService::noteUnresolvedInsertion(std::optional<QString> serverSessionId,
                                                     std::optional<QString> targetBundleId, SessionID clientSessionId,
                                                     EditCaptureInvalidationReason reason)
{
    operations.push_back(QStringLiteral("v2.noteUnresolvedInsertion"));
    unresolvedInsertions.push_back({std::move(serverSessionId), std::move(targetBundleId), clientSessionId, reason});
}

void FakeEditCaptureService::supersedeUnresolvedArms()
{
    operations.push_back(QStringLiteral("v2.supersedeUnresolvedArms"));
}

void FakeEditCaptureService::discardPreparedSequenceObservation(SessionID sessionId)
{
    operations.push_back(QStringLiteral("v2.discardPreparedSequenceObservation"));
    discardedObservations.push_back(sessionId);
}

void FakeEditCaptureService::prepareSequenceObservation(SessionID sessionId, AccessibilityKit::AXCaptureTargetRef)
{
    operations.push_back(QStringLiteral("v2.prepareSequenceObservation"));
    preparedObservations.push_back(sessionId);
}

void FakeEditCaptureService::disarm()
{
    operations.push_back(QStringLiteral("v2.disarm"));
}

fdn::AsyncStream<EditCapture> FakeEditCaptureService::captures()
{
    auto [stream, continuation] = fdn::makeStream<EditCapture>();
    captureContinuation = std::move(continuation);
    return std::move(stream);
}

fdn::AsyncStream<LiveEdit> FakeEditCaptureService::liveEdits()
{
    auto [stream, continuation] = fdn::makeStream<LiveEdit>();
    liveEditContinuation = std::move(continuation);
    return std::move(stream);
}

void FakeEditCaptureService::arm(QString baseline, std::optional<QString> serverSessionId,
                                 std::optional<std::int32_t> targetProcessIdentifier,
                                 std::optional<std::uint64_t> targetElementIdentifier, bool requiresExactArmElement)
{
    operations.push_back(QStringLiteral("legacy.arm"));
    legacyArms.push_back({std::move(baseline), std::move(serverSessionId), targetProcessIdentifier,
                          targetElementIdentifier, requiresExactArmElement});
}

void FakeEditCaptureService::disarmAllSilently()
{
    operations.push_back(QStringLiteral("legacy.disarmAllSilently"));
}

} // namespace vorela
