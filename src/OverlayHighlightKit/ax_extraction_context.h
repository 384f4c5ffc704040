// What an extraction is given and what it leaves: the desktop a bridge reads (each piece
// replaceable in tests), the caller's settings for an extraction and the records of the last one.
#pragma once

#include "OverlayHighlightKit/app_targets.h"
#include "OverlayHighlightKit/selection_mapping_records.h"
#include "OverlayHighlightKit/word_records.h"
#include "Platform/PdfDocument/pdf_text_document.h"
#include "Platform/TextRecognition/text_recognizer.h"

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

// The caller's settings for an extraction, with the debug output they steer. Set them before an
// extraction starts: the extraction reads them on its worker thread.
struct AXExtractionSettings
{
    using ScreenshotProvider = std::function<std::optional<QImage>()>;
    using DebugSink = std::function<void(const QString&)>;

    ScreenshotProvider screenshotProvider;
    std::optional<QString> selectedTextOverride;
    QString screenshotCapturePath;
    // Off by default: debug lines carry other applications' text.
    AXBridgeDebugOptions debugOptions{};
    int debugWordDumpLimit = 220;
    DebugSink debugSink;
    std::optional<SelectionOriginHint> selectionOriginHint;
    PDFKitBoundsMode pdfKitBoundsMode = PDFKitBoundsMode::never;
    // Opens the PDF behind a window (tests give their own).
    std::function<std::unique_ptr<Platform::Pdf::PdfTextDocument>(const QString&)> openDocument;
    // Seconds slept between the activation polls (tests shorten it).
    std::function<void(std::chrono::milliseconds)> sleep;

    // The line goes out when any of `members` is on: to debugSink, else standard output.
    void debugLine(int members, const QString& line) const;
    bool debugEnabled(int members) const { return debugOptions.intersects(members); }
    std::optional<QString> trimmedSelectedTextOverride() const;
    // The click or drag hint, weighted by its age.
    std::optional<SelectionPointHint> selectionPointHint() const;
    // Through `sleep` when given.
    void pause(std::chrono::milliseconds duration) const;
};

// What one extraction path leaves: its words, its diagnostics and, when it mapped anything, its
// replay snapshot.
struct AXExtraction
{
    std::vector<WordInfo> words;
    AXBridgeExtractionDiagnostics diagnostics;
    std::optional<AXBridgeReplaySnapshot> snapshot;
};

} // namespace OverlayHighlightKit
