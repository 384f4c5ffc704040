#include "Composition/edit_capture_v2_pipeline.h"

#include "Composition/accessibility_registrations.h"
#include "Composition/edit_capture_registrations.h"
#include "ReadAloud/workspace_frontmost_application.h"

#include "AccessibilityKit/accessibility_kit_composition.h"
#include "AccessibilityKit/ax_capture_target.h"
#include "Platform/Workspace/workspace_system_reader.h"

namespace vorela {

using AccessibilityKit::AXCaptureTarget;
using AccessibilityKit::AXElementRef;

std::shared_ptr<DictationEditCaptureV2Service> makeDictationEditCaptureV2Service(fdn::ServiceContainer& container)
{
    // Whether we are in front, from the active window itself: the workspace's notices say nothing
    // until the desktop first announces an application.
    auto frontmost = std::make_shared<readaloud::WorkspaceFrontmostApplicationProvider>(
        Platform::makeSessionWorkspaceSystemReader());
    const qint32 ownPid = AccessibilityKit::ownProcessIdentifier();

    DictationEditCaptureV2Service::Dependencies d;
    d.focusedElementProvider = [] { return AXCaptureTarget::focusedElement(processAccessibilityAccess().immediate()); };
    d.valueReader = [](const AXElementRef& element) {
        return AXCaptureTarget::text(element, processAccessibilityAccess().immediate());
    };
    d.insertionTargetValueReader = [](const AXCaptureTarget& target) { return target.currentText(); };
    d.insertionTargetCaretLocationReader = [](const AXCaptureTarget& target, const QString& text) {
        return target.caretOffset(text);
    };
    d.insertionTargetRefresher = [](const AXCaptureTarget& target) { return target.refreshed(); };
    d.insertionTargetIdentityProvider = [](const AXCaptureTarget& target) { return target.identityHash(); };
    d.frontmostIsOwnProcessProvider = [frontmost, ownPid] {
        const auto application = frontmost->frontmostApplication();
        return application && application->processIdentifier == ownPid;
    };
    d.isOwnProcessElement = [](const AXElementRef& element) { return AXCaptureTarget::isOwnProcessElement(element); };
    d.armRetryIntervalMs = 150;
    d.captureDriver = container.resolve(oracleCaptureDriverKey);
    d.captureRowOutbox = container.resolve(captureRowOutboxKey);
    d.sequenceObservability = container.resolve(captureV2SequenceObservabilityKey);
    d.witnessFactory = makeCaptureV2WitnessFactory(container);
    return DictationEditCaptureV2Service::create(std::move(d));
}

} // namespace vorela
