// The recognizer's library: everything that calls Tesseract or Leptonica.
#include "Platform/TextRecognition/text_engine.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <QByteArray>
#include <QElapsedTimer>

#include <omp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstring>
#include <iterator>
#include <locale.h>
#include <pthread.h>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace Platform::TextRecognition {

namespace {

using detail::minStraightenedScale;

constexpr qreal screenDpi = 96;
// Fewer glyph-like shapes say nothing about the text's size or slant.
constexpr qsizetype minGlyphCount = 8;
// Smaller slants the recognizer's own line finding follows, and turning the picture would only
// blur it; larger ones (from about 2 degrees, lines descending to the right) leave it finding no
// text at all.
constexpr double minSkewDegrees = 1.2;
// The skew finder's ratio of its best to its worst score under which its angle is noise.
constexpr float minSkewConfidence = 3;

struct PixDeleter
{
    void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

// Leptonica keeps the bytes of each 32-bit word most significant first.
PixPtr pixFromGray(const QImage& gray)
{
    PixPtr pix(pixCreate(gray.width(), gray.height(), 8));
    if (!pix)
        return pix;
    l_uint32* data = pixGetData(pix.get());
    const int wordsPerLine = pixGetWpl(pix.get());
    for (int y = 0; y < gray.height(); ++y)
        std::memcpy(data + qsizetype(y) * wordsPerLine, gray.constScanLine(y), size_t(gray.width()));
    pixEndianByteSwap(pix.get());
    return pix;
}

QImage grayFromPix(Pix* pix)
{
    const PixPtr swapped(pixEndianByteSwapNew(pix));
    if (!swapped)
        return {};
    QImage gray(int(pixGetWidth(pix)), int(pixGetHeight(pix)), QImage::Format_Grayscale8);
    const l_uint32* data = pixGetData(swapped.get());
    const int wordsPerLine = pixGetWpl(swapped.get());
    for (int y = 0; y < gray.height(); ++y)
        std::memcpy(gray.scanLine(y), data + qsizetype(y) * wordsPerLine, size_t(gray.width()));
    return gray;
}

struct GrayLevels
{
    // Otsu's threshold over the whole picture, as the recognizer itself binarizes: levels up to
    // it are ink on a light picture.
    int threshold = 0;
    // The share of pixels at or under it.
    double darkShare = 0;
    int median = 0;
};

GrayLevels grayLevels(const QImage& gray)
{
    std::array<qint64, 256> histogram{};
    for (int y = 0; y < gray.height(); ++y) {
        const uchar* line = gray.constScanLine(y);
        for (int x = 0; x < gray.width(); ++x)
            ++histogram[line[x]];
    }
    GrayLevels levels;
    const double total = double(gray.width()) * gray.height();
    double sum = 0;
    for (int level = 0; level < 256; ++level)
        sum += double(level) * double(histogram[level]);
    double below = 0, belowSum = 0, best = -1;
    for (int level = 0; level < 256; ++level) {
        below += double(histogram[level]);
        belowSum += double(level) * double(histogram[level]);
        if (below <= total / 2)
            levels.median = level + 1;
        const double above = total - below;
        if (below == 0 || above == 0)
            continue;
        const double difference = belowSum / below - (sum - belowSum) / above;
        const double between = below * above * difference * difference;
        if (between > best) {
            best = between;
            levels.threshold = level;
        }
    }
    double dark = 0;
    for (int level = 0; level <= levels.threshold; ++level)
        dark += double(histogram[level]);
    levels.darkShare = total > 0 ? dark / total : 0;
    levels.median = std::min(levels.median, 255);
    return levels;
}

struct TextShapes
{
    double glyphHeight = 0;
    bool lightOnDark = false;
    // The background's gray level, once dark text is on light.
    int background = 255;
    // Leptonica's sign: negative when lines descend to the right.
    float skewAngle = 0;
};

// The size, polarity and slant of the text, from the connected shapes of the binarized picture.
TextShapes measureText(const QImage& gray, Pix* pix)
{
    TextShapes shapes;
    const GrayLevels levels = grayLevels(gray);
    shapes.lightOnDark = levels.darkShare > 0.5;
    shapes.background = shapes.lightOnDark ? 255 - levels.median : levels.median;
    const PixPtr ink(pixThresholdToBinary(pix, levels.threshold + 1));
    if (!ink)
        return shapes;
    if (shapes.lightOnDark)
        pixInvert(ink.get(), ink.get());
    Boxa* boxes = pixConnCompBB(ink.get(), 8);
    if (!boxes)
        return shapes;
    std::vector<int> heights;
    const int count = boxaGetCount(boxes);
    heights.reserve(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        l_int32 x = 0, y = 0, w = 0, h = 0;
        // Dots, rules, frames and backgrounds are no glyphs.
        if (boxaGetBoxGeometry(boxes, i, &x, &y, &w, &h) == 0 && h >= 3 && h < gray.height() / 2 && w < gray.width() / 2
            && w <= 10 * h)
            heights.push_back(h);
    }
    boxaDestroy(&boxes);
    if (qsizetype(heights.size()) < minGlyphCount)
        return shapes;
    const auto middle = heights.begin() + qsizetype(heights.size()) / 2;
    std::nth_element(heights.begin(), middle, heights.end());
    shapes.glyphHeight = *middle;
    l_float32 angle = 0, confidence = 0;
    if (gray.width() >= 64 && gray.height() >= 32 && pixFindSkew(ink.get(), &angle, &confidence) == 0
        && confidence >= minSkewConfidence && std::abs(angle) >= minSkewDegrees)
        shapes.skewAngle = angle;
    return shapes;
}

// The picture the recognizer reads and how it was made.
struct PreparedPicture
{
    PixPtr pix;
    Preparation preparation;
};

PreparedPicture prepare(const QImage& image, qint64 maxPixels)
{
    // Leptonica's messages go nowhere (a skew search on a single line warns, for one); its
    // failures come back as null pictures.
    static const bool quiet = (setMsgSeverity(L_SEVERITY_NONE), true);
    (void)quiet;
    PreparedPicture prepared;
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    prepared.pix = pixFromGray(gray);
    if (!prepared.pix)
        return prepared;
    Preparation& preparation = prepared.preparation;
    const TextShapes shapes = measureText(gray, prepared.pix.get());
    preparation.textHeight = shapes.glyphHeight;
    preparation.lightOnDark = shapes.lightOnDark;
    if (shapes.lightOnDark)
        pixInvert(prepared.pix.get(), prepared.pix.get());

    // Scaled first, then turned: turning at the capture's own size blurs thin strokes enough for
    // the recognizer to misread punctuation.
    const bool turning = shapes.skewAngle != 0;
    const double angle = shapes.skewAngle * M_PI / 180;
    const auto turnedSize = [angle](QSize size) {
        const double w = size.width(), h = size.height();
        const double c = std::cos(angle), s = std::sin(angle);
        return QSize(std::max(size.width(), int(std::lround(std::abs(w * c) + std::abs(h * s)))),
                     std::max(size.height(), int(std::lround(std::abs(w * s) + std::abs(h * c)))));
    };
    const double scale = detail::scaleForText(preparation.textHeight, turning ? turnedSize(gray.size()) : gray.size(),
                                              maxPixels, turning);
    if (scale != 1) {
        // Whole pixels rounded down, so that the limit holds.
        const int width = std::max(1, int(std::floor(gray.width() * scale)));
        const int height = std::max(1, int(std::floor(gray.height() * scale)));
        PixPtr scaled(pixScaleToSize(prepared.pix.get(), width, height));
        if (scaled) {
            preparation.toPrepared = QTransform::fromScale(double(width) / gray.width(),
                                                           double(height) / gray.height());
            preparation.scale = double(width) / gray.width();
            prepared.pix = std::move(scaled);
        }
    }

    if (turning) {
        // Embedded in a picture of the background's gray large enough for every corner to stay:
        // white corners around a gray page would be taken for the page's one big glyph.
        const QSize size(pixGetWidth(prepared.pix.get()), pixGetHeight(prepared.pix.get()));
        const QSize embedding = turnedSize(size);
        const int left = (embedding.width() - size.width()) / 2;
        const int top = (embedding.height() - size.height()) / 2;
        PixPtr embedded(pixCreate(embedding.width(), embedding.height(), 8));
        PixPtr turned;
        if (embedded && pixSetAllGray(embedded.get(), shapes.background) == 0
            && pixRasterop(embedded.get(), left, top, size.width(), size.height(), PIX_SRC, prepared.pix.get(), 0, 0)
                == 0)
            turned.reset(pixRotateAMGray(embedded.get(), float(angle), l_uint8(shapes.background)));
        if (turned) {
            // Leptonica turns about the centre in whole pixels.
            const double centreX = embedding.width() / 2;
            const double centreY = embedding.height() / 2;
            preparation.toPrepared *= QTransform::fromTranslate(left - centreX, top - centreY)
                * QTransform().rotate(shapes.skewAngle) * QTransform::fromTranslate(centreX, centreY);
            preparation.skewDegrees = -shapes.skewAngle;
            prepared.pix = std::move(turned);
        }
    }

    // Back to about the scale the text itself needs once it is straight: the recognizer's time
    // grows with the picture's, and the strokes turned at the larger scale stay whole on the way.
    const double textScale = std::max(minStraightenedScale,
                                      detail::scaleForText(preparation.textHeight, gray.size(), maxPixels, false));
    if (preparation.skewDegrees != 0 && textScale < preparation.scale) {
        const double factor = textScale / preparation.scale;
        const int width = std::max(1, int(std::lround(pixGetWidth(prepared.pix.get()) * factor)));
        const int height = std::max(1, int(std::lround(pixGetHeight(prepared.pix.get()) * factor)));
        PixPtr reduced(pixScaleToSize(prepared.pix.get(), width, height));
        if (reduced) {
            preparation.toPrepared *= QTransform::fromScale(double(width) / pixGetWidth(prepared.pix.get()),
                                                            double(height) / pixGetHeight(prepared.pix.get()));
            preparation.scale *= double(width) / pixGetWidth(prepared.pix.get());
            prepared.pix = std::move(reduced);
        }
    }
    return prepared;
}

QRectF normalizedBox(const QRectF& box, QSize size)
{
    const double w = std::max(size.width(), 1);
    const double h = std::max(size.height(), 1);
    return QRectF(box.left() / w, 1.0 - box.bottom() / h, box.width() / w, box.height() / h);
}

QString takeText(char* text)
{
    QString result = QString::fromUtf8(text).trimmed();
    delete[] text;
    return result;
}

using detail::failure;

QImage prepareForReading(const QImage& image, qint64 maxPixels, Preparation* preparation)
{
    if (image.isNull())
        return {};
    PreparedPicture prepared = prepare(image, maxPixels);
    if (preparation)
        *preparation = prepared.preparation;
    return prepared.pix ? grayFromPix(prepared.pix.get()) : QImage();
}

// The recognizer parses its data with the C locale's number format. Set for the calling thread
// alone: engines start on several threads at once, and the program's own threads keep theirs.
class CNumbersOnThisThread
{
public:
    CNumbersOnThisThread()
        : m_base(duplocale(uselocale(static_cast<locale_t>(nullptr))))
        , m_c(m_base ? newlocale(LC_NUMERIC_MASK, "C", m_base) : static_cast<locale_t>(nullptr))
        , m_previous(m_c ? uselocale(m_c) : static_cast<locale_t>(nullptr))
    {
        if (!m_c && m_base)
            freelocale(m_base);
    }
    ~CNumbersOnThisThread()
    {
        if (!m_c)
            return;
        uselocale(m_previous);
        // newlocale took the base over.
        freelocale(m_c);
    }
    CNumbersOnThisThread(const CNumbersOnThisThread&) = delete;
    CNumbersOnThisThread& operator=(const CNumbersOnThisThread&) = delete;

private:
    locale_t m_base;
    locale_t m_c;
    locale_t m_previous;
};

// Null when the recognizer cannot start (its data missing or unreadable).
std::unique_ptr<tesseract::TessBaseAPI> startApi(const QString& dataPath, RecognitionMode mode)
{
    const CNumbersOnThisThread numbers;
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    const QByteArray path = dataPath.toLocal8Bit();
    // The word lists are loaded at start-up or never: the literal engine starts without them.
    std::vector<std::string> names;
    std::vector<std::string> values;
    if (mode == RecognitionMode::literal) {
        names = {"load_system_dawg", "load_freq_dawg"};
        values = {"0", "0"};
    }
    if (api->Init(path.isEmpty() ? nullptr : path.constData(), "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names,
                  &values, false)
        != 0)
        return nullptr;
    // Its diagnostics go nowhere: outcomes are reported through our own results. The setting is
    // the process's, not the engine's: written once, before engines read side by side.
    static std::once_flag quiet;
    std::call_once(quiet, [&] { api->SetVariable("debug_file", "/dev/null"); });
    // Paragraphs are found before the words are read, not after: afterwards the finder reads
    // every line's text through iterators that walk the page from its start for each word, a
    // quarter of a full screen's time. We join lines by their geometry and need no paragraphs.
    api->SetVariable("paragraph_text_based", "0");
    api->SetPageSegMode(tesseract::PSM_AUTO);
    return api;
}

// The recognizer's network runs its gates in parallel sections whose threads spin while they
// wait: on a busy machine that made a paragraph take 1.5-3 s instead of 0.4 s, and a full screen
// miss its deadline. Lines read side by side on engines of their own gain without that cost.
void sequentialSectionsOnThisThread()
{
    omp_set_max_active_levels(0);
}

// The lines and words of what `api` has just recognized, boxes in the capture; nothing when it
// has no result to iterate.
std::optional<std::vector<RecognizedLine>> readWords(tesseract::TessBaseAPI& api, const QTransform& fromPicture,
                                                     QSize captureSize)
{
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it)
        return std::nullopt;
    std::vector<RecognizedLine> lines;
    // The words are read in the page's left-to-right order, through the base iterators: the
    // result iterator's own steps reorder each line for right-to-left scripts by walking the page
    // from its start, for every word (a third of a full screen's time), and English needs none.
    // Each call names its base class: `IsAtFinalElement` and `Next` are virtual, and the result
    // iterator's own versions make that walk for every character.
    tesseract::LTRResultIterator& reader = *it;
    const QRectF capture(QPointF(0, 0), QSizeF(captureSize));
    const auto boxOf = [&](tesseract::PageIteratorLevel level) {
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!reader.BoundingBox(level, &left, &top, &right, &bottom))
            return QRectF();
        const QRectF box = fromPicture.mapRect(QRectF(QPointF(left, top), QPointF(right, bottom)));
        return normalizedBox(box.intersected(capture), captureSize);
    };
    constexpr auto word = tesseract::RIL_WORD;
    constexpr auto line = tesseract::RIL_TEXTLINE;
    do {
        if (reader.Empty(word))
            continue;
        if (lines.empty() || reader.PageIterator::IsAtBeginningOf(line)) {
            RecognizedLine next;
            next.box = boxOf(line);
            lines.push_back(std::move(next));
        }
        RecognizedWord recognized;
        recognized.text = takeText(reader.LTRResultIterator::GetUTF8Text(word));
        if (recognized.text.isEmpty())
            continue;
        recognized.box = boxOf(word);
        recognized.confidence = reader.Confidence(word);
        // The characters' boxes: the iterator walks the word's symbols and stays on its last.
        qsizetype covered = 0;
        do {
            const QString symbolText = takeText(reader.LTRResultIterator::GetUTF8Text(tesseract::RIL_SYMBOL));
            recognized.symbols.push_back({symbolText.size(), boxOf(tesseract::RIL_SYMBOL)});
            covered += symbolText.size();
        } while (!reader.PageIterator::IsAtFinalElement(word, tesseract::RIL_SYMBOL)
                 && reader.PageIterator::Next(tesseract::RIL_SYMBOL));
        if (covered != recognized.text.size())
            recognized.symbols.clear();
        lines.back().words.push_back(std::move(recognized));
    } while (reader.PageIterator::Next(word));
    return lines;
}

// The text lines the page's layout found, in reading order, each with a margin; nothing when the
// page holds vertical lines, which only the page's own reading turns.
std::optional<std::vector<QRect>> textLines(tesseract::TessBaseAPI& api, QSize pictureSize)
{
    std::vector<QRect> lines;
    const std::unique_ptr<tesseract::PageIterator> it(api.AnalyseLayout());
    if (!it)
        return lines;
    const QRect picture(QPoint(0, 0), pictureSize);
    do {
        const tesseract::PolyBlockType type = it->BlockType();
        if (type == tesseract::PT_VERTICAL_TEXT)
            return std::nullopt;
        int left = 0, top = 0, right = 0, bottom = 0;
        // Pictures and rules are blocks without lines.
        if (!tesseract::PTIsTextType(type) || !it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
            continue;
        // A line read alone needs room around it: with none it loses words, and a tighter one
        // than this is slower.
        const int margin = std::max(1, (bottom - top) / 4);
        const QRect box =
            QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)).adjusted(-margin, -margin, margin, margin);
        lines.push_back(box.intersected(picture));
    } while (it->Next(tesseract::RIL_TEXTLINE));
    return lines;
}

class TesseractEngine final : public detail::TextEngine
{
public:
    TesseractEngine(RecognitionLimits limits, QString dataPath, RecognitionMode mode)
        : m_limits(limits)
        , m_dataPath(std::move(dataPath))
        , m_mode(mode)
    {
        const int cores = int(std::max(1U, std::thread::hardware_concurrency()));
        const int readers = m_limits.readers > 0 ? m_limits.readers : std::min(cores, maxAutomaticReaders);
        m_lineReaders.resize(size_t(readers - 1));
    }

    ~TesseractEngine() override
    {
        if (m_api)
            m_api->End();
        for (LineReader& reader : m_lineReaders)
            if (reader.api)
                reader.api->End();
    }

    bool isWarm() const override { return m_api != nullptr; }

    bool warmUp() override
    {
        if (m_api)
            return true;
        if (m_initFailed)
            return false;
        m_api = startApi(m_dataPath, m_mode);
        m_initFailed = !m_api;
        return !m_initFailed;
    }

    RecognitionOutcome recognize(const QImage& image, qreal devicePixelRatio) override
    {
        if (image.isNull())
            return failure("InvalidImage");
        QElapsedTimer elapsed;
        elapsed.start();
        PreparedPicture prepared = prepare(image, m_limits.maxPixels);
        if (!prepared.pix)
            return failure("InvalidImage");
        const double dpi = screenDpi * std::max<qreal>(devicePixelRatio, 1) * prepared.preparation.scale;
        const auto left = m_limits.deadline - std::chrono::milliseconds(elapsed.elapsed());
        return run(prepared.pix.get(), prepared.preparation.toPrepared, image.size(), int(std::lround(dpi)), left);
    }

    RecognitionOutcome recognizePrepared(const QImage& prepared) override
    {
        if (prepared.isNull())
            return failure("InvalidImage");
        const PixPtr pix = pixFromGray(prepared.convertToFormat(QImage::Format_Grayscale8));
        if (!pix)
            return failure("InvalidImage");
        return run(pix.get(), QTransform(), prepared.size(), int(screenDpi), m_limits.deadline);
    }

private:
    static constexpr int maxAutomaticReaders = 4;

    // An engine of its own for the lines of a picture, started with the first picture it helps
    // read and kept with the page's.
    struct LineReader
    {
        std::unique_ptr<tesseract::TessBaseAPI> api;
        bool startFailed = false;
    };

    RecognitionOutcome run(Pix* picture, const QTransform& toPicture, QSize captureSize, int resolution,
                           std::chrono::milliseconds deadline);
    RecognitionOutcome readPage(const QTransform& fromPicture, QSize captureSize, std::chrono::milliseconds deadline);
    RecognitionOutcome readLinesSideBySide(Pix* picture, const std::vector<QRect>& lines, const QTransform& fromPicture,
                                           QSize captureSize, int resolution, std::chrono::milliseconds deadline);

    RecognitionLimits m_limits;
    QString m_dataPath;
    RecognitionMode m_mode = RecognitionMode::standard;
    // Finds the page's layout, reads a page of one line whole, and is the first line reader.
    std::unique_ptr<tesseract::TessBaseAPI> m_api;
    bool m_initFailed = false;
    std::vector<LineReader> m_lineReaders;
};

RecognitionOutcome joinedLines(std::vector<RecognizedLine> lines)
{
    RecognitionOutcome outcome;
    outcome.lines = std::move(lines);
    std::erase_if(outcome.lines, [](const RecognizedLine& l) { return l.words.empty(); });
    for (auto& l : outcome.lines) {
        QStringList words;
        for (const auto& w : l.words)
            words.append(w.text);
        l.text = words.join(QLatin1Char(' '));
    }
    return outcome;
}

RecognitionOutcome TesseractEngine::run(Pix* picture, const QTransform& toPicture, QSize captureSize, int resolution,
                                        std::chrono::milliseconds deadline)
{
    if (!warmUp())
        return failure("RecognizerInitFailed");
    if (deadline.count() <= 0)
        return failure("DeadlineExceeded");
    QElapsedTimer elapsed;
    elapsed.start();
    sequentialSectionsOnThisThread();
    auto& api = *m_api;
    api.SetImage(picture);
    // Under 70 the recognizer would guess the resolution from the text instead.
    resolution = std::max(70, resolution);
    api.SetSourceResolution(resolution);
    const QTransform fromPicture = toPicture.inverted();
    if (!m_lineReaders.empty()) {
        const QSize size(int(pixGetWidth(picture)), int(pixGetHeight(picture)));
        const std::optional<std::vector<QRect>> lines = textLines(api, size);
        // One line is read fastest within its page, whose layout the recognition reuses.
        if (lines && lines->size() > 1) {
            const auto left = deadline - std::chrono::milliseconds(elapsed.elapsed());
            return readLinesSideBySide(picture, *lines, fromPicture, captureSize, resolution, left);
        }
    }
    return readPage(fromPicture, captureSize, deadline - std::chrono::milliseconds(elapsed.elapsed()));
}

RecognitionOutcome TesseractEngine::readPage(const QTransform& fromPicture, QSize captureSize,
                                             std::chrono::milliseconds deadline)
{
    auto& api = *m_api;
    if (deadline.count() <= 0) {
        api.Clear();
        return failure("DeadlineExceeded");
    }
    tesseract::ETEXT_DESC monitor;
    monitor.set_deadline_msecs(int(deadline.count()));
    const int status = api.Recognize(&monitor);
    if (monitor.deadline_exceeded()) {
        api.Clear();
        return failure("DeadlineExceeded");
    }
    if (status != 0) {
        api.Clear();
        return failure("RecognitionFailed");
    }
    std::optional<std::vector<RecognizedLine>> lines = readWords(api, fromPicture, captureSize);
    api.Clear();
    if (!lines) {
        RecognitionOutcome outcome;
        outcome.status = RecognitionOutcome::Status::noResults;
        return outcome;
    }
    return joinedLines(std::move(*lines));
}

RecognitionOutcome TesseractEngine::readLinesSideBySide(Pix* picture, const std::vector<QRect>& lines,
                                                        const QTransform& fromPicture, QSize captureSize,
                                                        int resolution, std::chrono::milliseconds deadline)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + deadline;
    std::vector<std::vector<RecognizedLine>> read(lines.size());
    std::atomic<size_t> next{0};
    std::atomic<bool> pastDeadline{false};
    std::atomic<bool> failed{false};

    // Each reader takes the next line not yet taken until none is left: a reader that is still
    // starting its engine leaves the lines to those that have one.
    const auto readLines = [&](tesseract::TessBaseAPI& reader) {
        reader.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
        for (size_t index = next++; index < lines.size() && !pastDeadline && !failed; index = next++) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (left.count() <= 0) {
                pastDeadline = true;
                break;
            }
            const QRect& box = lines[index];
            reader.SetRectangle(box.x(), box.y(), box.width(), box.height());
            tesseract::ETEXT_DESC monitor;
            monitor.set_deadline_msecs(int(left.count()));
            const int status = reader.Recognize(&monitor);
            if (monitor.deadline_exceeded()) {
                pastDeadline = true;
                break;
            }
            if (status != 0) {
                failed = true;
                break;
            }
            read[index] = readWords(reader, fromPicture, captureSize).value_or(std::vector<RecognizedLine>{});
        }
        reader.Clear();
        reader.SetPageSegMode(tesseract::PSM_AUTO);
    };

    // At most one reader a line; each has a copy of the picture, as the recognizer keeps its
    // own reference to the one it reads.
    const size_t helpers = std::min(m_lineReaders.size(), lines.size() - 1);
    std::vector<std::jthread> threads;
    threads.reserve(helpers);
    for (size_t i = 0; i < helpers; ++i) {
        LineReader& slot = m_lineReaders[i];
        if (slot.startFailed)
            continue;
        try {
            threads.emplace_back([&, copy = PixPtr(pixCopy(nullptr, picture))] {
                pthread_setname_np(pthread_self(), "text-lines");
                sequentialSectionsOnThisThread();
                if (!slot.api) {
                    slot.api = startApi(m_dataPath, m_mode);
                    slot.startFailed = !slot.api;
                }
                if (!slot.api || !copy || next >= lines.size())
                    return;
                slot.api->SetImage(copy.get());
                slot.api->SetSourceResolution(resolution);
                readLines(*slot.api);
            });
        } catch (const std::system_error&) {
            // No thread to be had now: the readers already started read the rest.
            break;
        }
    }
    readLines(*m_api);
    threads.clear();

    if (pastDeadline)
        return failure("DeadlineExceeded");
    if (failed)
        return failure("RecognitionFailed");
    std::vector<RecognizedLine> joined;
    for (auto& one : read)
        std::move(one.begin(), one.end(), std::back_inserter(joined));
    return joinedLines(std::move(joined));
}

} // namespace
} // namespace Platform::TextRecognition

extern "C" __attribute__((visibility("default"))) const Platform::TextRecognition::detail::TextEngineLibrary*
vorelaTextEngineLibrary()
{
    using namespace Platform::TextRecognition;
    static const detail::TextEngineLibrary library{
        detail::textEngineLibraryVersion,
        [](RecognitionLimits limits, const QString& dataPath, RecognitionMode mode) -> detail::TextEngine* {
            return new TesseractEngine(limits, dataPath, mode);
        },
        &prepareForReading,
        // The word lists stay in the recognizer's process-wide cache after its engines end.
        [] { tesseract::TessBaseAPI::ClearPersistentCache(); },
    };
    return &library;
}
