#include "AccessibilityKit/ax_text_writer.h"

namespace AccessibilityKit {

std::optional<QString> AXWriteReceipt::failureMessage() const
{
    if (const auto reason = outcome.failureReason())
        return AccessibilityKit::failureMessage(*reason);
    return std::nullopt;
}

bool AXWriteReceipt::isSecureFieldRefusal() const
{
    return outcome.failureReason() == AXWriteFailureReason::secureFieldRefused;
}

bool AXWriteReceipt::focusedElementChanged() const
{
    const std::optional<QString>& before = telemetry.environmentBefore.focusedElementHash;
    const std::optional<QString>& after = telemetry.environmentAfter.focusedElementHash;
    return before != after;
}

bool AXWriteReceipt::accessibilityStoppedFunctioning() const
{
    return !telemetry.environmentAfter.accessibilityIsFunctioning;
}

QCoro::Task<AXWriteReceipt> UnavailableAXTextWriter::write(QString, AXWriteTarget, AXWriteFallback fallback,
                                                           AXPasteboardSensitivity,
                                                           std::optional<AXCapturePreparation> prepareCapture)
{
    AXWriteReceipt receipt;
    receipt.outcome = AXWriteOutcome::failed(AXWriteFailureReason::writeCancelled);
    receipt.fallback = fallback;
    receipt.fallbackEffect = AXWriteFallbackEffect::reportedWithoutRecovery;
    receipt.telemetry.capturePreparationRequested = prepareCapture.has_value();
    co_return receipt;
}

} // namespace AccessibilityKit
