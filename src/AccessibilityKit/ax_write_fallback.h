// What happens to the user's text when a write did not land: left on the clipboard, only
// reported, or withheld from a field that refused it as secure. Main thread.
#pragma once

#include "AccessibilityKit/ax_clipboard_manager.h"
#include "AccessibilityKit/ax_text_writer.h"
#include "AccessibilityKit/ax_write_outcome.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <array>
#include <memory>
#include <optional>

namespace AccessibilityKit {

template<>
struct AXAllCases<AXWriteFallback>
{
    static constexpr std::array values{AXWriteFallback::copyToClipboard, AXWriteFallback::abortAndReport};
};
template<>
struct AXAllCases<AXWriteFallbackEffect>
{
    static constexpr std::array values{AXWriteFallbackEffect::notNeeded, AXWriteFallbackEffect::textLeftOnClipboard,
                                       AXWriteFallbackEffect::reportedWithoutRecovery,
                                       AXWriteFallbackEffect::suppressedForPrivacy};
};

QString rawValue(AXWriteFallback fallback);
QString rawValue(AXWriteFallbackEffect effect);
std::optional<AXWriteFallback> writeFallbackFromRawValue(QStringView text);
std::optional<AXWriteFallbackEffect> writeFallbackEffectFromRawValue(QStringView text);

class AXWriteFallbackExecutor
{
public:
    // The writer's own manager.
    explicit AXWriteFallbackExecutor(std::shared_ptr<AXClipboardManager> clipboard);

    // What the fallback does for this outcome; privacy wins over the caller's choice.
    static AXWriteFallbackEffect effect(const AXWriteOutcome& outcome, AXWriteFallback fallback);
    // Carries the effect out: for textLeftOnClipboard the text is written as a durable fallback
    // (the manager's last own write). Where reading the clipboard back does not find the text the
    // write did not take: reported without recovery.
    QCoro::Task<AXWriteFallbackEffect> execute(AXWriteOutcome outcome, AXWriteFallback fallback, QString text,
                                               AXPasteboardSensitivity sensitivity);

    const std::shared_ptr<AXClipboardManager>& clipboard() const { return m_clipboard; }

private:
    std::shared_ptr<AXClipboardManager> m_clipboard;
};

} // namespace AccessibilityKit
