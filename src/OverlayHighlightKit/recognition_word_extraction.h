// The text-recognition path of word extraction: a picture of every screen, the window's content
// area recognised, the recognised words anchored to the text elements under them, the selection
// mapped onto them. Blocks on accessibility calls, the activation's wait, the capture and the
// recognizer: worker threads only.
#pragma once

#include "OverlayHighlightKit/ax_selection_reader.h"

namespace OverlayHighlightKit {

// The screen rectangle a capture of `size` pixels covers, from the screens (root space, pixel
// ratio), the main one first.
QRectF resolveCaptureSpaceFrame(QSize size, const QRectF& windowFrame,
                                const std::vector<std::pair<QRectF, double>>& screens);
// The recognised words of each line with their rectangles in `region` (screen space).
std::vector<OCRWord> collectRecognizedWords(const Platform::TextRecognition::RecognitionOutcome& outcome,
                                            const QRectF& region);

// Loads the PDF reader and starts the recognizer ahead of the first extraction; each at most once.
namespace OverlayHighlightKitWarmup {
void warmUp(bool documents, bool recognition);
}

class RecognitionWordExtraction
{
public:
    // All must outlive the extraction; `pid` is the application's, activated for its picture.
    RecognitionWordExtraction(const AXSelectionReader& selection, const AXBridgeEnvironment& environment, qint32 pid,
                              const AXExtractionSettings& settings);

    // The located words of the selection; never fails (an empty list says why in its
    // diagnostics, and leaves no snapshot).
    AXExtraction extract() const;

private:
    AXElementReader& reader() const { return m_selection.reader(); }
    const AppTarget& target() const { return m_selection.target(); }

    const AXSelectionReader& m_selection;
    const AXBridgeEnvironment& m_environment;
    const qint32 m_pid;
    const AXExtractionSettings& m_settings;
};

} // namespace OverlayHighlightKit
