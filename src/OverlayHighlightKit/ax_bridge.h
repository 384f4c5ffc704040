// The handle on one running application: its target tuning, its accessibility element, the
// caller's settings for an extraction and the records the last extraction left; the selection
// reads and the two extraction paths are parts it owns. Extractions block on accessibility calls
// (1 s each at most), sleeps and child processes: they run on a worker thread, never the main
// thread. One extraction at a time per bridge; no lock.
#pragma once

#include "OverlayHighlightKit/ax_extraction_context.h"
#include "OverlayHighlightKit/ax_selection_reader.h"
#include "OverlayHighlightKit/native_word_extraction.h"
#include "OverlayHighlightKit/recognition_word_extraction.h"

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace OverlayHighlightKit {

class AXBridge : public AXExtractionSettings
{
public:
    static constexpr std::chrono::milliseconds messagingTimeout{1000};

    // Nothing when accessibility is not trusted or no application runs under the target's id.
    static std::unique_ptr<AXBridge> make(std::shared_ptr<const AppTarget> target, AXBridgeEnvironment environment);
    // Removes the capture file.
    ~AXBridge();
    AXBridge(const AXBridge&) = delete;
    AXBridge& operator=(const AXBridge&) = delete;

    const AppTarget& target() const { return m_selection.target(); }
    const AXElementRef& appElement() const { return m_selection.appElement(); }
    qint32 pid() const { return m_pid; }
    AXElementReader& reader() const { return m_selection.reader(); }
    const AXBridgeEnvironment& environment() const { return m_environment; }
    // Whether the application's window is the active one.
    bool isAppActive() const;

    const std::optional<AXBridgeExtractionDiagnostics>& lastExtractionDiagnostics() const { return m_diagnostics; }
    const std::optional<AXBridgeReplaySnapshot>& lastReplaySnapshot() const { return m_snapshot; }

    // The reads of the selection and of the elements that hold it.
    const AXSelectionReader& selection() const { return m_selection; }
    // "AXFocusedWindow" of the application, else "AXMainWindow".
    std::optional<AXElementRef> focusedWindowElement() const { return m_selection.focusedWindowElement(); }

    // The override, the focused element, the window tree, then (targets read by text
    // recognition) the application brought to the front and asked again, then the target's
    // fallback. Blocks: up to 2.8 s of waiting for the activation, plus the fallback's.
    std::optional<QString> readSelectedText();

    // The located words of the current selection, in selection order; never fails (an empty
    // list leaves its reason in lastExtractionDiagnostics). Blocks: run it off the main thread.
    std::vector<WordInfo> extractWords();
    // The text-recognition path alone; a failed one leaves the last snapshot as it was.
    std::vector<WordInfo> extractWordsWithOCR();

    // The window's text elements as debug records, in reading order (the focused or main window
    // when none is given). Other applications' text: shown only through the debug options.
    std::vector<AXTextElementDebugInfo> textElementDebugInfo(
        const std::optional<AXElementRef>& window = std::nullopt) const
    {
        return m_selection.textElementDebugInfo(window);
    }

protected:
    AXBridge(std::shared_ptr<const AppTarget> target, AXBridgeEnvironment environment, qint32 pid,
             AXElementRef appElement);

    std::optional<AXBridgeExtractionDiagnostics> m_diagnostics;
    std::optional<AXBridgeReplaySnapshot> m_snapshot;

private:
    // Keeps what a path left as the last extraction's records.
    std::vector<WordInfo> keep(AXExtraction extraction);

    AXBridgeEnvironment m_environment;
    qint32 m_pid;
    // The parts read the settings above and the environment: they go before both.
    AXSelectionReader m_selection;
    NativeWordExtraction m_native;
    RecognitionWordExtraction m_recognition;
};

} // namespace OverlayHighlightKit
