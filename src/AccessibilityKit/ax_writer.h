// The text writer: where the focused field with nothing selected takes a direct write
// (EditableText), writes the text at its caret and reads the field back, without touching the
// clipboard. Otherwise (a selection too: the paste replaces it in one edit) it borrows the user's
// clipboard for a concealed, transient payload, guarded until it is given back, makes sure the
// field still has the keyboard focus, pastes once, has the paste verified and gives the
// clipboard back (or leaves the text there as the fallback). Every phase may end the write
// early; every end is a complete receipt. Main thread.
#pragma once

#include "AccessibilityKit/ax_capture_target.h"
#include "AccessibilityKit/ax_clipboard_manager.h"
#include "AccessibilityKit/ax_keystroke_writer.h"
#include "AccessibilityKit/ax_text_writer.h"
#include "AccessibilityKit/ax_write_fallback.h"
#include "AccessibilityKit/ax_write_target_reader.h"
#include "AccessibilityKit/ax_write_verifier.h"

#include <memory>

namespace Platform::Accessibility {
class AccessibilityBus;
}
namespace Platform::Clipboard {
class Clipboard;
}
namespace Platform::Input {
class KeyboardInput;
}

namespace AccessibilityKit {

// Whether offsets computed from a read before the paste can be trusted: web families only when
// the selection's length matches the selected text.
namespace AXOffsetAnchorPolicy {
bool trustsComputedOffsets(AXAppFamily family, const std::optional<AXWriteTargetSnapshot>& before);
}

class AXWriter final : public AXTextWriter, public std::enable_shared_from_this<AXWriter>
{
public:
    using CaptureTargetResolver = std::function<AXCaptureTargetRef(const AXElementRef&, const std::optional<QString>&,
                                                                   const std::optional<AXWriteTargetSnapshot>&)>;
    using CaptureFocusOwnershipResolver =
        std::function<AXCaptureFocusOwnership(const AXCaptureTarget&, const std::optional<QString>&)>;
    // Puts the text in place of the element's selection (at its caret) over its accessibility
    // interface.
    using DirectWrite = std::function<QCoro::Task<AXResult<AXSuccess>>(AXElementRef, QString)>;

    static constexpr fdn::Duration restoreDelay = std::chrono::milliseconds(500);
    // How long after the paste an unverified write's text may still be fetched before the
    // user's clipboard comes back anyway.
    static constexpr fdn::Duration restoreFetchBound = std::chrono::seconds(5);
    static constexpr fdn::Duration commitPollInterval = std::chrono::milliseconds(5);
    static constexpr fdn::Duration ownWriteExtra = std::chrono::milliseconds(250);
    // How long what a fallback copy replaced is kept for its give-back: well past the notice that
    // offers it.
    static constexpr fdn::Duration replacedClipboardLifetime = std::chrono::minutes(1);

    struct Parts
    {
        AXWriterSettings settings;
        std::shared_ptr<AXClipboardManager> clipboard;
        std::shared_ptr<AXKeystrokeWriter> keystrokes;
        std::shared_ptr<AXWriteTargetReading> reader;
        std::shared_ptr<AXWriteEnvironmentProbing> environment;
        AXWriteVerifierConfiguration verifierConfiguration = AXWriteVerifierConfiguration::defaultConfiguration();
        CaptureTargetResolver captureTargetResolver;
        CaptureFocusOwnershipResolver captureFocusOwnershipResolver;
        // Null: every write pastes.
        DirectWrite directWrite;
        qint32 ownProcessIdentifier = 0;
        // The default clock when null.
        fdn::Clock* clock = nullptr;
    };

    // Held in a shared pointer: a write keeps its writer alive while it runs.
    explicit AXWriter(Parts parts);

    bool restoresClipboard() const override { return m_parts.settings.restoresClipboard; }
    QCoro::Task<AXWriteReceipt> write(QString text, AXWriteTarget target, AXWriteFallback fallback,
                                      AXPasteboardSensitivity sensitivity,
                                      std::optional<AXCapturePreparation> prepareCapture) override;
    QCoro::Task<AXWriteReceipt> writeMarkup(QString text, QString markup, AXWriteTarget target,
                                            AXWriteFallback fallback) override;
    QCoro::Task<ClipboardGiveBack> restoreClipboardReplacedByFallback() override;
    QCoro::Task<std::optional<QString>> copySelectionMarkup() override;
    // How long a copy may take to reach the clipboard: a busy browser took over a second.
    static constexpr fdn::Duration copyTimeout = std::chrono::milliseconds(2000);

    bool insertionInFlight() const { return m_insertionInFlight; }
    const std::shared_ptr<AXClipboardManager>& clipboard() const { return m_parts.clipboard; }
    const Parts& parts() const { return m_parts; }

    // The text as it is pasted into a field of `family`.
    static QString shaped(const QString& text, AXAppFamily family);
    // How long the paste's own-write token lives.
    static fdn::Duration ownWriteLifetime(const AXVerificationPolicy& policy);

private:
    struct State;
    enum class FocusClass { sameField, moved, secureField, secureInputUndetermined };

    // The receipt of a direct write, or nothing when the paste is to do the write.
    QCoro::Task<AXWriteReceipt> run(std::shared_ptr<State> state);
    QCoro::Task<std::optional<AXWriteReceipt>> writeDirectly(std::shared_ptr<State> state);
    // Resolves and prepares the capture target just before the text goes in; false when the
    // focus left the field meanwhile.
    bool prepareCapture(State& state, const AXElementRef& element);
    QCoro::Task<AXWriteReceipt> afterCommit(std::shared_ptr<State> state);
    QCoro::Task<AXWriteReceipt> confirmFocus(std::shared_ptr<State> state, std::optional<qint32> frontmost,
                                             bool bundleDiffered);
    QCoro::Task<AXWriteReceipt> pasteAndVerify(std::shared_ptr<State> state);
    QCoro::Task<AXWriteReceipt> pasteWithoutElement(std::shared_ptr<State> state);
    QCoro::Task<bool> writePayload(std::shared_ptr<State> state);
    // The fallback's effect, carried out, and the clipboard given back as the effect says.
    QCoro::Task<AXWriteFallbackEffect> applyFallback(std::shared_ptr<State> state, AXWriteOutcome outcome);
    QCoro::Task<AXWriteReceipt> endEarly(std::shared_ptr<State> state, AXWriteFailureReason reason);
    QCoro::Task<AXWriteReceipt> finish(std::shared_ptr<State> state, AXWriteOutcome outcome,
                                       QList<AXWriteSuspicionSignal> signals, AXWriteEnvironment environmentAfter);
    static FocusClass classify(const AXFocusSnapshot& snapshot, const AXWriteTarget& target, bool bundleDiffered);
    void release(const State& state);
    fdn::Duration since(fdn::ContinuousInstant start) const;

    // What the user's clipboard held before our fallback copies, and the change count of the
    // last of them.
    struct ReplacedClipboard
    {
        ClipboardSnapshot snapshot;
        qint64 changeCount = 0;
        // A give-back of it was ignored: the clipboard still holds our copy, changed by nothing
        // but that write since.
        bool refused = false;
    };
    // The user's clipboard as it was before the write's fallback copy.
    QCoro::Task<ClipboardSnapshot> clipboardBeforeFallback(const State& state);
    void keepReplaced(ReplacedClipboard replaced);

    Parts m_parts;
    fdn::Clock* m_clock;
    std::shared_ptr<AXWriteFallbackExecutor> m_executor;
    std::unique_ptr<AXWriteVerifier> m_verifier;
    bool m_insertionInFlight = false;
    std::optional<ReplacedClipboard> m_replacedByFallback;
    // Lets go of it when its lifetime is over.
    fdn::TaskHandle<void> m_replacedExpiry;
};

// Writers over the desktop: each gets its own clipboard manager, target reader and environment
// probe; the clipboard connection and the synthetic keyboard are shared. Without a restore
// scheduler the managers sleep the delay each write asks for.
AXTextWriterFactory desktopTextWriterFactory(Platform::Accessibility::AccessibilityBus& bus,
                                             AXImmediateElementAccess& immediate,
                                             std::function<std::optional<AXFrontmostApplication>()> frontmost,
                                             std::shared_ptr<Platform::Clipboard::Clipboard> clipboard,
                                             std::shared_ptr<Platform::Input::KeyboardInput> keyboard,
                                             std::shared_ptr<AXRestoreScheduler> restoreScheduler = nullptr);

} // namespace AccessibilityKit
