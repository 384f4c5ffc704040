#include "Platform/TextRecognition/text_recognizer.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <QByteArray>

#include <algorithm>
#include <clocale>
#include <cmath>

namespace Platform::TextRecognition {

namespace {

constexpr qreal screenDpi = 96;

QRectF normalizedBox(int left, int top, int right, int bottom, int width, int height)
{
    const double w = std::max(width, 1);
    const double h = std::max(height, 1);
    return QRectF(left / w, 1.0 - bottom / h, (right - left) / w, (bottom - top) / h);
}

QString takeText(char* text)
{
    QString result = QString::fromUtf8(text).trimmed();
    delete[] text;
    return result;
}

RecognitionOutcome failure(const char* errorType)
{
    RecognitionOutcome outcome;
    outcome.status = RecognitionOutcome::Status::failed;
    outcome.errorType = QString::fromLatin1(errorType);
    return outcome;
}

} // namespace

double preparationScale(QSize size, qreal devicePixelRatio, qint64 maxPixels)
{
    double scale = devicePixelRatio >= 2 ? 2.0 : 3.0;
    const double pixels = double(std::max(size.width(), 1)) * std::max(size.height(), 1);
    if (maxPixels > 0 && pixels * scale * scale > double(maxPixels))
        scale = std::sqrt(double(maxPixels) / pixels);
    return scale;
}

QImage prepareForRecognition(const QImage& image, qreal devicePixelRatio, qint64 maxPixels)
{
    if (image.isNull())
        return {};
    const double scale = preparationScale(image.size(), devicePixelRatio, maxPixels);
    const int width = std::max(1, int(std::floor(image.width() * scale)));
    const int height = std::max(1, int(std::floor(image.height() * scale)));
    QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    if (width == gray.width() && height == gray.height())
        return gray;
    return gray.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

struct TextRecognizer::Engine
{
    tesseract::TessBaseAPI api;
};

TextRecognizer::TextRecognizer(RecognitionLimits limits, QString dataPath)
    : m_limits(limits)
    , m_dataPath(std::move(dataPath))
{
}

TextRecognizer::~TextRecognizer()
{
    if (m_engine)
        m_engine->api.End();
}

bool TextRecognizer::warmUp()
{
    if (m_engine)
        return true;
    if (m_initFailed)
        return false;
    // The recognizer parses its data with the C locale's number format.
    const std::string previousLocale = std::setlocale(LC_NUMERIC, nullptr);
    std::setlocale(LC_NUMERIC, "C");
    auto engine = std::make_unique<Engine>();
    const QByteArray path = m_dataPath.toLocal8Bit();
    const int status = engine->api.Init(path.isEmpty() ? nullptr : path.constData(), "eng", tesseract::OEM_LSTM_ONLY);
    std::setlocale(LC_NUMERIC, previousLocale.c_str());
    if (status != 0) {
        m_initFailed = true;
        return false;
    }
    engine->api.SetPageSegMode(tesseract::PSM_AUTO);
    // Its diagnostics go nowhere: outcomes are reported through our own results.
    engine->api.SetVariable("debug_file", "/dev/null");
    m_engine = std::move(engine);
    return true;
}

RecognitionOutcome TextRecognizer::recognize(const QImage& image, qreal devicePixelRatio)
{
    if (image.isNull())
        return failure("InvalidImage");
    return recognizePrepared(prepareForRecognition(image, devicePixelRatio, m_limits.maxPixels));
}

RecognitionOutcome TextRecognizer::recognizePrepared(const QImage& input)
{
    if (input.isNull())
        return failure("InvalidImage");
    if (!warmUp())
        return failure("RecognizerInitFailed");
    const QImage prepared = input.format() == QImage::Format_Grayscale8
        ? input
        : input.convertToFormat(QImage::Format_Grayscale8);
    auto& api = m_engine->api;
    api.SetImage(prepared.constBits(), prepared.width(), prepared.height(), 1, int(prepared.bytesPerLine()));
    const double scale = double(prepared.width()) / std::max(1, input.width());
    api.SetSourceResolution(std::max(70, int(std::lround(screenDpi * 3 * scale))));

    tesseract::ETEXT_DESC monitor;
    monitor.set_deadline_msecs(int(std::max<qint64>(1, m_limits.deadline.count())));
    const int status = api.Recognize(&monitor);
    if (monitor.deadline_exceeded()) {
        api.Clear();
        return failure("DeadlineExceeded");
    }
    if (status != 0) {
        api.Clear();
        return failure("RecognitionFailed");
    }
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it) {
        api.Clear();
        RecognitionOutcome outcome;
        outcome.status = RecognitionOutcome::Status::noResults;
        return outcome;
    }

    RecognitionOutcome outcome;
    const int width = prepared.width();
    const int height = prepared.height();
    constexpr auto word = tesseract::RIL_WORD;
    constexpr auto line = tesseract::RIL_TEXTLINE;
    do {
        if (it->Empty(word))
            continue;
        int left = 0, top = 0, right = 0, bottom = 0;
        if (outcome.lines.empty() || it->IsAtBeginningOf(line)) {
            RecognizedLine next;
            if (it->BoundingBox(line, &left, &top, &right, &bottom))
                next.box = normalizedBox(left, top, right, bottom, width, height);
            outcome.lines.push_back(std::move(next));
        }
        RecognizedWord recognized;
        recognized.text = takeText(it->GetUTF8Text(word));
        if (recognized.text.isEmpty())
            continue;
        if (it->BoundingBox(word, &left, &top, &right, &bottom))
            recognized.box = normalizedBox(left, top, right, bottom, width, height);
        recognized.confidence = it->Confidence(word);
        outcome.lines.back().words.push_back(std::move(recognized));
    } while (it->Next(word));
    api.Clear();

    std::erase_if(outcome.lines, [](const RecognizedLine& l) { return l.words.empty(); });
    for (auto& l : outcome.lines) {
        QStringList words;
        for (const auto& w : l.words)
            words.append(w.text);
        l.text = words.join(QLatin1Char(' '));
    }
    return outcome;
}

} // namespace Platform::TextRecognition
