#include "AccessibilityKit/ax_write_fallback.h"

#include "AccessibilityKit/ax_capture_target.h"

namespace AccessibilityKit {

QString rawValue(AXWriteFallback fallback)
{
    switch (fallback) {
    case AXWriteFallback::copyToClipboard:
        return QStringLiteral("copyToClipboard");
    case AXWriteFallback::abortAndReport:
        break;
    }
    return QStringLiteral("abortAndReport");
}

QString rawValue(AXWriteFallbackEffect effect)
{
    switch (effect) {
    case AXWriteFallbackEffect::notNeeded:
        return QStringLiteral("notNeeded");
    case AXWriteFallbackEffect::textLeftOnClipboard:
        return QStringLiteral("textLeftOnClipboard");
    case AXWriteFallbackEffect::reportedWithoutRecovery:
        return QStringLiteral("reportedWithoutRecovery");
    case AXWriteFallbackEffect::suppressedForPrivacy:
        break;
    }
    return QStringLiteral("suppressedForPrivacy");
}

std::optional<AXWriteFallback> writeFallbackFromRawValue(QStringView text)
{
    for (const AXWriteFallback fallback : AXAllCases<AXWriteFallback>::values) {
        if (rawValue(fallback) == text)
            return fallback;
    }
    return std::nullopt;
}

std::optional<AXWriteFallbackEffect> writeFallbackEffectFromRawValue(QStringView text)
{
    for (const AXWriteFallbackEffect effect : AXAllCases<AXWriteFallbackEffect>::values) {
        if (rawValue(effect) == text)
            return effect;
    }
    return std::nullopt;
}

AXWriteFallbackExecutor::AXWriteFallbackExecutor(std::shared_ptr<AXClipboardManager> clipboard)
    : m_clipboard(std::move(clipboard))
{
}

AXWriteFallbackEffect AXWriteFallbackExecutor::effect(const AXWriteOutcome& outcome, AXWriteFallback fallback)
{
    if (outcome.countsAsSuccess())
        return AXWriteFallbackEffect::notNeeded;
    if (outcome.isSecureFieldRefusal())
        return AXWriteFallbackEffect::suppressedForPrivacy;
    return fallback == AXWriteFallback::copyToClipboard ? AXWriteFallbackEffect::textLeftOnClipboard
                                                        : AXWriteFallbackEffect::reportedWithoutRecovery;
}

QCoro::Task<AXWriteFallbackEffect> AXWriteFallbackExecutor::execute(AXWriteOutcome outcome, AXWriteFallback fallback,
                                                                    QString text, AXPasteboardSensitivity sensitivity)
{
    const AXWriteFallbackEffect decided = effect(outcome, fallback);
    if (decided == AXWriteFallbackEffect::textLeftOnClipboard) {
        std::shared_ptr<AXClipboardManager> clipboard = m_clipboard;
        co_await clipboard->writeText(text, AXPasteboardIntent::durableFallback, sensitivity);
        std::shared_ptr<AXPasteboard> pasteboard = clipboard->pasteboard();
        if (!co_await pasteboard->holdsText(std::move(text)))
            co_return AXWriteFallbackEffect::reportedWithoutRecovery;
    }
    co_return decided;
}

// The receipt's judgements of its fallback.

bool AXWriteReceipt::requiresUserNotice() const
{
    return fallbackEffect == AXWriteFallbackEffect::textLeftOnClipboard
        || fallbackEffect == AXWriteFallbackEffect::reportedWithoutRecovery;
}

bool AXWriteReceipt::wasSuppressedForPrivacy() const
{
    return fallbackEffect == AXWriteFallbackEffect::suppressedForPrivacy;
}

bool AXWriteReceipt::isConsistent() const
{
    if (outcome.countsAsSuccess())
        return fallbackEffect == AXWriteFallbackEffect::notNeeded;
    switch (fallbackEffect) {
    case AXWriteFallbackEffect::notNeeded:
        return false;
    case AXWriteFallbackEffect::suppressedForPrivacy:
        return outcome.isSecureFieldRefusal();
    case AXWriteFallbackEffect::textLeftOnClipboard:
    case AXWriteFallbackEffect::reportedWithoutRecovery:
        break;
    }
    return true;
}

bool AXWriteReceipt::operator==(const AXWriteReceipt& other) const
{
    const bool sameTarget = captureTarget == other.captureTarget
        || (captureTarget && other.captureTarget && *captureTarget == *other.captureTarget);
    return sameTarget && outcome == other.outcome && fallback == other.fallback
        && fallbackEffect == other.fallbackEffect && signals == other.signals && telemetry == other.telemetry;
}

} // namespace AccessibilityKit
