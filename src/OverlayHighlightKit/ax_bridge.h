// The handle on one running application: its target tuning, its accessibility element, the
// caller's settings for an extraction and the records the last extraction left. Extractions
// block on accessibility calls (1 s each at most), sleeps and child processes: they run on a
// worker thread, never the main thread. One extraction at a time per bridge; no lock.
#pragma once

#include "OverlayHighlightKit/app_targets.h"
#include "Platform/PdfDocument/pdf_text_document.h"
#include "Platform/TextRecognition/text_recognizer.h"
#include "OverlayHighlightKit/selection_mapping_records.h"
#include "OverlayHighlightKit/word_records.h"

#include "Foundation/raw_value.h"

#include <QImage>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace OverlayHighlightKit {

enum class AXBridgeExtractionPath { native, ocr };
constexpr std::array<std::string_view, 2> fdnRawValues(const AXBridgeExtractionPath*)
{
    return {"native", "ocr"};
}

enum class AXBridgeSelectionSource { overrideValue, focusedElementAX, windowTreeAX, targetFallback, unavailable };
constexpr std::array<std::string_view, 5> fdnRawValues(const AXBridgeSelectionSource*)
{
    return {"override", "focused-element-ax", "window-tree-ax", "target-fallback", "unavailable"};
}

enum class AXBridgeScreenshotSource { notRequired, injectedProvider, screencaptureCLI, unavailable };
constexpr std::array<std::string_view, 4> fdnRawValues(const AXBridgeScreenshotSource*)
{
    return {"not-required", "injected-provider", "screencapture-cli", "unavailable"};
}

enum class PDFKitBoundsMode { never, always, fallback };

struct AXBridgeExtractionDiagnostics
{
    AXBridgeExtractionPath path = AXBridgeExtractionPath::native;
    AXBridgeSelectionSource selectionSource = AXBridgeSelectionSource::unavailable;
    AXBridgeScreenshotSource screenshotSource = AXBridgeScreenshotSource::notRequired;
    qint64 wordCount = 0;
    double durationMs = 0;
    bool activatedAppForVisibility = false;
};

struct AXBridgeReplaySnapshot
{
    AXBridgeExtractionPath extractionPath = AXBridgeExtractionPath::native;
    AXBridgeSelectionSource selectionSource = AXBridgeSelectionSource::unavailable;
    SelectionMappingInput mappingInput;
    SelectionMappingResult mappingResult;
    QRectF captureSpaceFrame;
    QRectF windowFrame;
    QSizeF screenshotSize;
    std::optional<double> selectionOriginHintTimestamp;
    bool operator==(const AXBridgeReplaySnapshot&) const = default;
};
FDN_JSON_FIELDS(AXBridgeReplaySnapshot, extractionPath, selectionSource, mappingInput, mappingResult, captureSpaceFrame,
                windowFrame, screenshotSize, selectionOriginHintTimestamp)

// What a bridge asks of the desktop; each piece is replaceable in tests.
struct AXBridgeEnvironment
{
    std::shared_ptr<AXElementReader> reader;
    std::function<bool()> isTrusted;
    // Processes running under an application id, oldest window first.
    std::function<std::vector<qint32>(const QString& applicationId)> runningProcesses;
    // The process of the active window, if any.
    std::function<std::optional<qint32>()> activeProcess;
    // Asks the window manager to activate the process's window; false when it could not ask.
    std::function<bool(qint32 pid)> activate;
    CopySelectionCommand copySelection;
    // Pictures every screen into the PNG file at the path (created 0600, exclusively): 0, or
    // Platform::ScreenCapture's grabFailed (no picture) or writeFailed (no file).
    std::function<int(const QString& path)> captureScreens;
    // The screens in root space with their pixel ratios, the main one first; none: the capture
    // covers the root window from its origin (X11: one picture of the virtual desktop).
    std::function<std::vector<std::pair<QRectF, double>>()> screens;
    // Recognises a picture: its lines with their words and character boxes, or nothing when
    // the recognizer failed (with its reason).
    std::function<Platform::TextRecognition::RecognitionOutcome(const QImage&)> recognize;
    // The folder of the capture file: $XDG_RUNTIME_DIR (private to the user).
    QString captureFolder;

    // Over the desktop: the given bus and lanes (1 s per call) and trust answer, the X11 client
    // list and active window, the virtual desktop's picture.
    static AXBridgeEnvironment system(AccessibilityKit::AXProcessAccess& access, std::function<bool()> isTrusted);
};

// The screen rectangle a capture of `size` pixels covers, from the screens (root space, pixel
// ratio), the main one first.
QRectF resolveCaptureSpaceFrame(QSize size, const QRectF& windowFrame,
                                const std::vector<std::pair<QRectF, double>>& screens);
// The recognised words of each line with their rectangles in `region` (screen space).
std::vector<OCRWord> collectRecognizedWords(const Platform::TextRecognition::RecognitionOutcome& outcome,
                                            const QRectF& region);

// Framed entries first, in rows from the top (tops within 1 point are one row, left to right),
// then the unframed ones by their text. Stable.
void sortDebugInfoInReadingOrder(std::vector<AXTextElementDebugInfo>& entries);

// Loads the PDF reader and starts the recognizer ahead of the first extraction; each at most once.
namespace OverlayHighlightKitWarmup {
void warmUp(bool documents, bool recognition);
}

// Positions where the words' live rectangles run backwards in reading order.
std::vector<qint64> wordReadingOrderRegressions(AXElementReader& reader, const std::vector<WordInfo>& words);

class AXBridge
{
public:
    using ScreenshotProvider = std::function<std::optional<QImage>()>;
    using DebugSink = std::function<void(const QString&)>;

    static constexpr std::chrono::milliseconds messagingTimeout{1000};

    // Nothing when accessibility is not trusted or no application runs under the target's id.
    static std::unique_ptr<AXBridge> make(std::shared_ptr<const AppTarget> target, AXBridgeEnvironment environment);
    // Removes the capture file.
    ~AXBridge();
    AXBridge(const AXBridge&) = delete;
    AXBridge& operator=(const AXBridge&) = delete;

    const AppTarget& target() const { return *m_target; }
    const AXElementRef& appElement() const { return m_appElement; }
    qint32 pid() const { return m_pid; }
    AXElementReader& reader() const { return *m_environment.reader; }
    const AXBridgeEnvironment& environment() const { return m_environment; }
    // Whether the application's window is the active one.
    bool isAppActive() const;

    ScreenshotProvider screenshotProvider;
    std::optional<QString> selectedTextOverride;
    QString screenshotCapturePath;
    // Off by default: debug lines carry other applications' text.
    AXBridgeDebugOptions debugOptions{};
    int debugWordDumpLimit = 220;
    DebugSink debugSink;
    std::optional<SelectionOriginHint> selectionOriginHint;
    PDFKitBoundsMode pdfKitBoundsMode = PDFKitBoundsMode::never;

    const std::optional<AXBridgeExtractionDiagnostics>& lastExtractionDiagnostics() const { return m_diagnostics; }
    const std::optional<AXBridgeReplaySnapshot>& lastReplaySnapshot() const { return m_snapshot; }

    // The line goes out when any of `members` is on: to debugSink, else standard output.
    void debugLine(int members, const QString& line) const;
    bool debugEnabled(int members) const { return debugOptions.intersects(members); }

    std::optional<QString> trimmedSelectedTextOverride() const;
    // "AXFocusedWindow" of the application, else "AXMainWindow".
    std::optional<AXElementRef> focusedWindowElement() const;

    // Reading the selection and the elements that hold it.
    struct FocusedSelection
    {
        AXElementRef element;
        QString text;
        std::optional<std::pair<qint64, qint64>> range;
    };
    struct ContainingElement
    {
        AXElementRef element;
        QString value;
        qint64 location = 0;
        qint64 length = 0;
    };
    struct LeafTextElement
    {
        AXElementRef element;
        QString value;
        QRectF frame;
    };
    struct SelectionAnchor
    {
        QRectF rect;
        qsizetype prefixLength = 0;
    };
    // A local file the element shows, when it is a PDF.
    std::optional<QString> pdfDocumentPath(const AXElementRef& element) const;
    std::optional<FocusedSelection> focusedElementSelection() const;
    std::optional<ContainingElement> elementContainingText(const AXElementRef& element, const QString& probe,
                                                           const std::optional<QRectF>& clip, int depth) const;
    void collectElementsContainingText(const AXElementRef& element, const QString& probe, int depth,
                                       std::vector<ContainingElement>& into) const;
    std::optional<SelectionAnchor> selectionAnchorBounds(const AXElementRef& element, const QString& selection,
                                                         const std::optional<QRectF>& clip) const;
    std::optional<QString> findSelectedText(const AXElementRef& element, int depth) const;
    void collectStaticTextElements(const AXElementRef& element, TextElementList& into, int depth) const;
    void collectValueElements(const AXElementRef& element, const std::optional<QRectF>& clip,
                              const std::optional<QString>& parentValue, int depth,
                              std::vector<LeafTextElement>& into) const;
    std::optional<std::vector<WordInfo>> multiElementSelectionWords(const AXElementRef& element,
                                                                    const QString& selection,
                                                                    const std::optional<QRectF>& clip) const;
    // The override, the focused element, the window tree, then (targets read by text
    // recognition) the application brought to the front and asked again, then the target's
    // fallback. Blocks: up to 2.8 s of waiting for the activation, plus the fallback's.
    std::optional<QString> readSelectedText();

    // The accessibility path: the words of the text elements with their "AXBoundsForRange"
    // rectangles as a pool, degenerate rectangles estimated, the pool clipped to the content
    // area, the selection mapped onto it; replaces the replay snapshot.
    std::vector<WordInfo> resolveNativeWordBounds(const QString& selectionText, const TextElementList& textElements,
                                                  AXBridgeSelectionSource selectionSource,
                                                  const std::optional<QRectF>& windowFrame,
                                                  const std::optional<QRectF>& selectionStartRect,
                                                  const std::optional<QRectF>& contentClipRect);

    // The located words of the current selection, in selection order; never fails (an empty
    // list leaves its reason in lastExtractionDiagnostics). Blocks: run it off the main thread.
    std::vector<WordInfo> extractWords();
    // The text-recognition path: a picture of the window, its words recognised, the selection
    // mapped onto them.
    std::vector<WordInfo> extractWordsWithOCR();

    // The window's text elements as debug records, in reading order (the focused or main window
    // when none is given). Other applications' text: shown only through the debug options.
    std::vector<AXTextElementDebugInfo> textElementDebugInfo(const std::optional<AXElementRef>& window = std::nullopt);

    // The click or drag hint, weighted by its age.
    std::optional<SelectionPointHint> selectionPointHint() const;
    // Opens the PDF behind a window (tests give their own).
    std::function<std::unique_ptr<Platform::Pdf::PdfTextDocument>(const QString&)> openDocument;

    // Seconds slept between the activation polls (tests shorten it).
    std::function<void(std::chrono::milliseconds)> sleep;

protected:
    AXBridge(std::shared_ptr<const AppTarget> target, AXBridgeEnvironment environment, qint32 pid,
             AXElementRef appElement);

    std::optional<AXBridgeExtractionDiagnostics> m_diagnostics;
    std::optional<AXBridgeReplaySnapshot> m_snapshot;

private:
    std::shared_ptr<const AppTarget> m_target;
    AXBridgeEnvironment m_environment;
    qint32 m_pid;
    AXElementRef m_appElement;
};

} // namespace OverlayHighlightKit
