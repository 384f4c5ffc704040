// Reads a write target's value and selection (and, before the write, its identifying facts) in
// one batched call on the target application's lane.
#pragma once

#include "AccessibilityKit/ax_app_family.h"
#include "AccessibilityKit/ax_element_core.h"
#include "AccessibilityKit/ax_write_target.h"

#include <QCoro/QCoroTask>

namespace AccessibilityKit {

// Main thread.
class AXWriteTargetReading
{
public:
    virtual ~AXWriteTargetReading() = default;
    // Never throws: every failure is the result's failure.
    virtual QCoro::Task<AXResult<AXWriteTargetSnapshot>> snapshot(AXElementRef element,
                                                                  QList<AXVerificationReadTier> tiers,
                                                                  AXWriteReadTiming timing) = 0;
    QCoro::Task<AXResult<AXWriteTargetSnapshot>> snapshot(AXElementRef element, QList<AXVerificationReadTier> tiers)
    {
        return snapshot(std::move(element), std::move(tiers), AXWriteReadTiming::verificationWindow);
    }
};

class AXSystemWriteTargetReader final : public AXWriteTargetReading
{
public:
    // The time limit of every read on the lane.
    static constexpr fdn::Duration budget = std::chrono::milliseconds(250);
    static constexpr float verificationMessagingTimeout = 0.02F;
    static constexpr float preWriteMessagingTimeout = 0.25F;

    // `verificationTimeout` is the messaging timeout of reads in the verification window, in
    // seconds; a call not answered within it fails as the target being busy.
    AXSystemWriteTargetReader(Platform::Accessibility::AccessibilityBus& backend, AXLaneRegistry& lanes,
                              std::function<bool()> isTrusted,
                              float verificationTimeout = verificationMessagingTimeout);

    using AXWriteTargetReading::snapshot;
    QCoro::Task<AXResult<AXWriteTargetSnapshot>> snapshot(AXElementRef element, QList<AXVerificationReadTier> tiers,
                                                          AXWriteReadTiming timing) override;

    // In request order: value and selection range, the selected text when a tier compares it,
    // and the element's facts before the write.
    static QList<AXAttributeRequest> requests(const QList<AXVerificationReadTier>& tiers, AXWriteReadTiming timing);
    // The snapshot a batched read gives, without the marker text.
    static AXWriteTargetSnapshot snapshotFrom(const AXAttributeValues& values, AXWriteReadTiming timing);

private:
    QCoro::Task<std::optional<QString>> markerText(AXElementRef element, AXWriteReadTiming timing);

    AXLaneRegistry& m_lanes;
    AXElementCore m_core;
    AXElementCore m_preWriteCore;
};

} // namespace AccessibilityKit
