#include "OverlayHighlightKit/recognition_word_extraction.h"

#include "OverlayHighlightKit/selection_heatmap.h"
#include "OverlayHighlightKit/selection_region_mapping.h"
#include "OverlayHighlightKit/word_matching_primitives.h"
#include "OverlayHighlightKit/word_tokens.h"

#include "Platform/ScreenCapture/screen_capture.h"

#include <QElapsedTimer>
#include <QImage>

#include <cmath>
#include <mutex>

namespace OverlayHighlightKit {

using namespace AccessibilityKit;
using Platform::TextRecognition::RecognitionOutcome;

namespace {

QString f1(double v)
{
    return QString::number(v, 'f', 1);
}

QString f0(double v)
{
    return QString::number(v, 'f', 0);
}

QString rectText(const QRectF& r)
{
    return QStringLiteral("(%1,%2,%3,%4)").arg(f1(r.x()), f1(r.y()), f1(r.width()), f1(r.height()));
}

QStringList partsOf(const QString& text)
{
    QStringList parts;
    QString current;
    for (const QChar c : text) {
        if (isWhitespaceOrNewline(c.unicode())) {
            if (!current.isEmpty())
                parts.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    if (!current.isEmpty())
        parts.append(current);
    return parts;
}

// The recognizer of the process: literal (no word lists), warm, one caller at a time. It is kept
// for the process, so it keeps one engine: readers side by side would each stay as warm.
Platform::TextRecognition::TextRecognizer& sharedRecognizer()
{
    static Platform::TextRecognition::TextRecognizer recognizer(
        Platform::TextRecognition::RecognitionLimits{.readers = 1}, {},
        Platform::TextRecognition::RecognitionMode::literal);
    return recognizer;
}
std::mutex& recognizerMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

QRectF resolveCaptureSpaceFrame(QSize size, const QRectF& windowFrame,
                                const std::vector<std::pair<QRectF, double>>& screens)
{
    const double w = size.width();
    const double h = size.height();
    if (screens.empty())
        return QRectF(0, 0, w, h);
    const QPointF centre = windowFrame.center();
    const double tolerance = 0.25 * std::max(w, h);
    const auto mismatch = [&](const std::pair<QRectF, double>& screen) {
        return std::abs(screen.first.width() * screen.second - w) + std::abs(screen.first.height() * screen.second - h);
    };
    const auto containing = std::find_if(screens.begin(), screens.end(),
                                         [&](const auto& screen) { return screen.first.contains(centre); });
    if (containing != screens.end() && mismatch(*containing) <= tolerance)
        return containing->first;
    size_t best = 0;
    for (size_t i = 1; i < screens.size(); ++i) {
        if (mismatch(screens[i]) < mismatch(screens[best]))
            best = i;
    }
    if (mismatch(screens[best]) <= tolerance)
        return screens[best].first;
    QRectF all;
    for (const auto& screen : screens)
        all = all.united(screen.first);
    if (!all.isNull() && all.width() > 0 && all.height() > 0 && std::abs(w / all.width() - h / all.height()) <= 0.35)
        return all;
    if (containing != screens.end())
        return containing->first;
    return screens.front().first;
}

std::vector<OCRWord> collectRecognizedWords(const RecognitionOutcome& outcome, const QRectF& region)
{
    std::vector<OCRWord> words;
    for (const auto& line : outcome.lines) {
        // The line's text is its words joined by single spaces: a range of it is a range of a word.
        qsizetype position = 0;
        for (const QString& part : partsOf(line.text)) {
            const qsizetype found = line.text.indexOf(part, position);
            if (found < 0)
                continue;
            position = found + part.size();
            qsizetype offset = 0;
            std::optional<QRectF> box;
            for (const auto& word : line.words) {
                if (found >= offset && found + part.size() <= offset + word.text.size()) {
                    box = word.boxOfRange(found - offset, part.size());
                    break;
                }
                offset += word.text.size() + 1;
            }
            if (!box)
                continue;
            words.push_back({part, OCRWord::fromNormalizedBox(*box, region)});
        }
    }
    return words;
}

RecognitionWordExtraction::RecognitionWordExtraction(const AXSelectionReader& selection,
                                                     const AXBridgeEnvironment& environment, qint32 pid,
                                                     const AXExtractionSettings& settings)
    : m_selection(selection)
    , m_environment(environment)
    , m_pid(pid)
    , m_settings(settings)
{
}

AXExtraction RecognitionWordExtraction::extract() const
{
    QElapsedTimer clock;
    clock.start();
    AXBridgeSelectionSource source = AXBridgeSelectionSource::unavailable;
    AXBridgeScreenshotSource screenshotSource = AXBridgeScreenshotSource::unavailable;
    bool activated = false;
    const auto giveUp =
        [&](std::vector<WordInfo> words = {}, std::optional<AXBridgeReplaySnapshot> snapshot = std::nullopt) {
        const AXBridgeExtractionDiagnostics diagnostics{AXBridgeExtractionPath::ocr,
                                                        source,
                                                        screenshotSource,
                                                        static_cast<qint64>(words.size()),
                                                        static_cast<double>(clock.nsecsElapsed()) / 1e6,
                                                        activated};
        return AXExtraction{std::move(words), diagnostics, std::move(snapshot)};
    };
    const auto window = m_selection.focusedWindowElement();
    if (!window) {
        return giveUp();
    }
    std::optional<QString> selection = m_settings.trimmedSelectedTextOverride();
    if (selection) {
        source = AXBridgeSelectionSource::overrideValue;
    } else if (const auto focused = m_selection.focusedElementSelection()) {
        selection = focused->text;
        source = AXBridgeSelectionSource::focusedElementAX;
    } else if (auto found = m_selection.findSelectedText(*window, 25)) {
        selection = std::move(found);
        source = AXBridgeSelectionSource::windowTreeAX;
    } else if (auto fallback = target().fallbackSelectedText(m_environment.copySelection);
               fallback && !fallback->isEmpty()) {
        selection = std::move(fallback);
        source = AXBridgeSelectionSource::targetFallback;
    }
    if (!selection || selection->isEmpty()) {
        source = AXBridgeSelectionSource::unavailable;
        m_settings.debugLine(AXBridgeDebugOptions::diagnostics | AXBridgeDebugOptions::selectionText,
                             QStringLiteral("No selection text available"));
        return giveUp();
    }
    m_settings.debugLine(AXBridgeDebugOptions::selectionText,
                         QStringLiteral("Selection: ") + QLatin1Char('"') + *selection + QLatin1Char('"'));

    // The picture.
    QImage screenshot;
    if (!m_settings.screenshotProvider) {
        activated = true;
        if (m_environment.activate)
            m_environment.activate(m_pid);
        m_settings.pause(std::chrono::milliseconds(300));
    }
    if (m_settings.screenshotProvider) {
        screenshotSource = AXBridgeScreenshotSource::injectedProvider;
        const auto image = m_settings.screenshotProvider();
        if (!image || image->isNull()) {
            m_settings.debugLine(AXBridgeDebugOptions::diagnostics, QStringLiteral("Screenshot provider returned nil"));
            return giveUp();
        }
        screenshot = *image;
    } else {
        screenshotSource = AXBridgeScreenshotSource::screencaptureCLI;
        const int status = m_environment.captureScreens ? m_environment.captureScreens(m_settings.screenshotCapturePath)
                                                        : int(Platform::ScreenCapture::grabFailed);
        if (status == Platform::ScreenCapture::grabFailed) {
            m_settings.debugLine(
                AXBridgeDebugOptions::diagnostics,
                QStringLiteral("screencapture failed: no screen could be grabbed. Check Screen Recording "
                               "permission."));
            return giveUp();
        }
        if (status != Platform::ScreenCapture::captured) {
            m_settings.debugLine(
                AXBridgeDebugOptions::diagnostics,
                QStringLiteral("screencapture exited with status %1. Check Screen Recording permission.").arg(status));
            return giveUp();
        }
        screenshot = QImage(m_settings.screenshotCapturePath, "PNG");
        if (screenshot.isNull()) {
            m_settings.debugLine(AXBridgeDebugOptions::diagnostics, QStringLiteral("Failed to load screenshot image"));
            return giveUp();
        }
    }
    const auto screens = m_environment.screens ? m_environment.screens() : std::vector<std::pair<QRectF, double>>{};
    QRectF windowFrame = elementFrame(reader(), *window).value_or(QRectF());
    if (windowFrame.isNull())
        windowFrame = screens.empty() ? QRectF(0, 0, screenshot.width(), screenshot.height()) : screens.front().first;
    const QRectF capture = resolveCaptureSpaceFrame(screenshot.size(), windowFrame, screens);
    const QRectF targetRect = target().contentClipRect(reader(), *window).value_or(windowFrame);
    const double sx = screenshot.width() / std::max(1.0, capture.width());
    const double sy = screenshot.height() / std::max(1.0, capture.height());
    const QRectF pixels = QRectF((targetRect.x() - capture.x()) * sx, (targetRect.y() - capture.y()) * sy,
                                 targetRect.width() * sx, targetRect.height() * sy)
                              .normalized()
                              .intersected(QRectF(0, 0, screenshot.width(), screenshot.height()));
    const QRect integral(QPoint(int(std::floor(pixels.left())), int(std::floor(pixels.top()))),
                         QPoint(int(std::ceil(pixels.right())) - 1, int(std::ceil(pixels.bottom())) - 1));
    if (pixels.isEmpty() || integral.width() < 20 || integral.height() < 20) {
        m_settings.debugLine(
            AXBridgeDebugOptions::diagnostics,
            QStringLiteral("OCR crop failed for target rect %1; capture-space frame %2; clamped pixel rect %3")
                .arg(rectText(targetRect), rectText(capture), rectText(QRectF(integral))));
        return giveUp();
    }
    const QImage crop = screenshot.copy(integral);
    const QRectF region(capture.x() + integral.x() / sx, capture.y() + integral.y() / sy, integral.width() / sx,
                        integral.height() / sy);

    // Recognition. The selection is painted light on the selection colour, which the recognizer
    // does not read: it sees the selection as ordinary dark text on light.
    const std::optional<quint32> selectionColour = target().selectionColorRGB();
    const QImage readable = selectionColour ? SelectionHeatmap::withSelectionAsPlainText(
                                crop, SelectionHeatmap::ColorHint::fromRGB(*selectionColour, 12, 8))
                                            : crop;
    RecognitionOutcome outcome;
    if (m_environment.recognize) {
        outcome = m_environment.recognize(readable);
    } else {
        const std::lock_guard lock(recognizerMutex());
        outcome = sharedRecognizer().recognize(readable);
    }
    if (outcome.status == RecognitionOutcome::Status::failed) {
        m_settings.debugLine(AXBridgeDebugOptions::diagnostics,
                             QStringLiteral("Vision OCR failed: ") + outcome.errorType);
        return giveUp();
    }
    std::vector<OCRWord> recognized = collectRecognizedWords(outcome, region);
    m_settings.debugLine(AXBridgeDebugOptions::diagnostics,
                         QStringLiteral("OCR: %1 words found").arg(recognized.size()));
    const size_t whole = recognized.size();
    for (size_t i = 0; i < whole; ++i) {
        const auto parts = splitAtWordJoiners(recognized[i].text);
        if (parts.size() < 2)
            continue;
        const double n = double(WordMatching::characterCount(recognized[i].text));
        const QRectF r = recognized[i].rect;
        for (const WordPart& part : parts) {
            const double o = double(WordMatching::characterCount(recognized[i].text.left(part.offset)));
            const double k = double(WordMatching::characterCount(part.text));
            recognized.push_back({part.text, QRectF(r.x() + o / n * r.width(), r.y(), k / n * r.width(), r.height())});
        }
    }
    if (m_settings.debugEnabled(AXBridgeDebugOptions::ocrWords)) {
        const auto limit = static_cast<size_t>(std::max(0, m_settings.debugWordDumpLimit));
        for (size_t i = 0; i < std::min(limit, recognized.size()); ++i)
            m_settings.debugLine(AXBridgeDebugOptions::ocrWords,
                                 QStringLiteral("OCR[%1] \"%2\" rect=%3")
                                     .arg(QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0')), recognized[i].text,
                                          rectText(recognized[i].rect)));
        if (limit < recognized.size())
            m_settings.debugLine(
                AXBridgeDebugOptions::ocrWords,
                QStringLiteral("OCR words truncated: showing %1 of %2").arg(limit).arg(recognized.size()));
    }

    // Anchoring to the text elements under the words.
    const TextElementList elements = m_selection.windowTextElements(*window);
    m_settings.debugLine(AXBridgeDebugOptions::diagnostics,
                         QStringLiteral("AX: %1 text elements").arg(elements.size()));
    if (m_settings.debugEnabled(AXBridgeDebugOptions::textElements)) {
        const auto listing = m_selection.textElementDebugInfo(*window);
        const auto limit = static_cast<size_t>(std::max(0, m_settings.debugWordDumpLimit));
        for (size_t i = 0; i < std::min(limit, listing.size()); ++i) {
            QString text = listing[i].value;
            text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
            const QString quoted = text.size() > 120
                ? QString(QLatin1Char('"') + text.left(120) + QStringLiteral("...\""))
                : QString(QLatin1Char('"') + text + QLatin1Char('"'));
            m_settings.debugLine(
                AXBridgeDebugOptions::textElements,
                QStringLiteral("AXText[%1] role=%2 id=%3 frame=%4 text=%5")
                    .arg(QString::number(i), listing[i].role, listing[i].identifier.value_or(QStringLiteral("-")),
                         listing[i].frame ? rectText(*listing[i].frame) : QStringLiteral("n/a"), quoted));
        }
        if (limit < listing.size())
            m_settings.debugLine(
                AXBridgeDebugOptions::textElements,
                QStringLiteral("AX text elements truncated: showing %1 of %2").arg(limit).arg(listing.size()));
    }
    std::vector<std::optional<QRectF>> elementFrames;
    elementFrames.reserve(elements.size());
    for (const auto& element : elements)
        elementFrames.push_back(elementFrame(reader(), element.first));
    const AXElementRef container = target().contentContainer(reader(), *window).value_or(*window);
    const QRectF containerFrame = elementFrame(reader(), container).value_or(windowFrame);
    std::vector<WordInfo> pool;
    int matched = 0;
    for (const OCRWord& word : recognized) {
        const QString text = normalizeWordToken(word.text).toLower();
        if (text.isEmpty())
            continue;
        const QPointF c = word.rect.center();
        std::optional<size_t> best;
        double bestArea = 0;
        for (size_t e = 0; e < elements.size(); ++e) {
            const auto& frame = elementFrames[e];
            if (!frame || !frame->contains(c))
                continue;
            const double area = frame->width() * frame->height();
            if (!best || area < bestArea) {
                best = e;
                bestArea = area;
            }
        }
        AXElementRef anchor = container;
        QRectF anchorFrame = containerFrame;
        if (best) {
            anchor = elements[*best].first;
            anchorFrame = *elementFrames[*best];
            ++matched;
        }
        pool.push_back(WordInfo{text, anchor, 0, 0, word.rect.x() - anchorFrame.x(), word.rect.y() - anchorFrame.y(),
                                word.rect.width(), word.rect.height(), word.text, std::nullopt});
    }
    m_settings.debugLine(AXBridgeDebugOptions::diagnostics,
                         QStringLiteral("OCR pool: %1 words (%2 matched to AX elements, rest anchored to content area)")
                             .arg(pool.size())
                             .arg(matched));

    const QRectF clipRect = target().contentClipRect(reader(), *window).value_or(windowFrame);
    std::optional<QRectF> heatmapRect;
    std::optional<QPointF> heatmapCentroid;
    if (const auto colour = selectionColour) {
        const auto zone = SelectionHeatmap::hotZone(crop, SelectionHeatmap::ColorHint::fromRGB(*colour, 12, 8), 40, 22,
                                                    320);
        if (zone && zone->coverage < 0.5F) {
            const QRectF& n = zone->normalizedRect;
            heatmapRect = QRectF(region.x() + n.x() * region.width(), region.y() + n.y() * region.height(),
                                 n.width() * region.width(), n.height() * region.height());
            heatmapCentroid = QPointF(region.x() + zone->centroid.x() * region.width(),
                                      region.y() + zone->centroid.y() * region.height());
            m_settings.debugLine(AXBridgeDebugOptions::diagnostics,
                                 QStringLiteral("Heatmap: rect (%1,%2,%3,%4), centroid (%5,%6), peak=%7, coverage=%8")
                                     .arg(f0(heatmapRect->x()), f0(heatmapRect->y()), f0(heatmapRect->width()),
                                          f0(heatmapRect->height()), f0(heatmapCentroid->x()), f0(heatmapCentroid->y()),
                                          QString::number(zone->peakScore), QString::number(zone->coverage, 'f', 2)));
        }
    }
    std::vector<SelectionPoolWord> poolWords;
    std::vector<QRectF> poolRects;
    for (size_t i = 0; i < pool.size(); ++i) {
        const auto rect = pool[i].accessibilityFrame(reader());
        if (m_settings.debugEnabled(AXBridgeDebugOptions::wordPool)
            && i < static_cast<size_t>(std::max(0, m_settings.debugWordDumpLimit))) {
            m_settings.debugLine(
                AXBridgeDebugOptions::wordPool,
                rect ? QStringLiteral("POOL[%1] \"%2\" bounds=%3")
                           .arg(QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0')), pool[i].text, rectText(*rect))
                     : QStringLiteral("POOL[%1] \"%2\" bounds=n/a").arg(QString::number(i), pool[i].text));
        }
        if (rect)
            poolWords.push_back({static_cast<qint64>(i), pool[i].text, pool[i].originalText, *rect});
    }
    if (m_settings.debugEnabled(AXBridgeDebugOptions::wordPool)
        && static_cast<size_t>(std::max(0, m_settings.debugWordDumpLimit)) < pool.size())
        m_settings.debugLine(
            AXBridgeDebugOptions::wordPool,
            QStringLiteral("Pool truncated: showing %1 of %2").arg(m_settings.debugWordDumpLimit).arg(pool.size()));
    if (poolWords.empty()) {
        return giveUp();
    }
    const SelectionMappingInput input{*selection,   clipRect,        poolWords,
                                      heatmapRect,  heatmapCentroid, m_settings.selectionPointHint(),
                                      std::nullopt, std::nullopt};
    static const QStringList tracePrefixes = {QStringLiteral("Map["),
                                              QStringLiteral("Anchor"),
                                              QStringLiteral("Region filter"),
                                              QStringLiteral("Message refinement"),
                                              QStringLiteral("Heatmap tightened"),
                                              QStringLiteral("Heatmap set"),
                                              QStringLiteral("Anchor-filtered")};
    const MappingLog filter = [this](const QString& line) {
        const bool trace = std::any_of(tracePrefixes.begin(), tracePrefixes.end(),
                                       [&line](const QString& prefix) { return line.startsWith(prefix); });
        m_settings.debugLine(trace ? AXBridgeDebugOptions::mappingTrace : AXBridgeDebugOptions::diagnostics, line);
    };
    const bool logs = m_settings.debugEnabled(AXBridgeDebugOptions::mappingTrace | AXBridgeDebugOptions::diagnostics);
    const SelectionMappingResult result = SelectionReplayEngine::map(input, logs ? filter : MappingLog{});
    std::vector<WordInfo> words;
    for (const SelectionMappedWord& mapped : result.mappedWords) {
        if (mapped.sourceIndex && *mapped.sourceIndex >= 0 && *mapped.sourceIndex < static_cast<qint64>(pool.size())) {
            WordInfo word = pool[static_cast<size_t>(*mapped.sourceIndex)];
            word.text = mapped.text;
            words.push_back(std::move(word));
        } else if (!words.empty()) {
            WordInfo word = words.back();
            word.text = mapped.text;
            words.push_back(std::move(word));
        }
    }
    AXBridgeReplaySnapshot snapshot{AXBridgeExtractionPath::ocr,
                                    source,
                                    input,
                                    result,
                                    capture,
                                    windowFrame,
                                    QSizeF(screenshot.size()),
                                    m_settings.selectionOriginHint
                                        ? std::optional<double>(m_settings.selectionOriginHint->timestamp)
                                        : std::nullopt};
    return giveUp(std::move(words), std::move(snapshot));
}

namespace OverlayHighlightKitWarmup {

void warmUp(bool documents, bool recognition)
{
    static std::once_flag documentsOnce;
    static std::once_flag recognitionOnce;
    if (documents)
        std::call_once(documentsOnce, [] {
            // Loading any document loads the reader; a missing file does that and fails at once.
            (void)Platform::Pdf::openPdfTextDocument(QStringLiteral("/dev/null/warm-up.pdf"));
        });
    if (recognition)
        std::call_once(recognitionOnce, [] {
            const std::lock_guard lock(recognizerMutex());
            sharedRecognizer().warmUp();
        });
}

} // namespace OverlayHighlightKitWarmup

} // namespace OverlayHighlightKit
