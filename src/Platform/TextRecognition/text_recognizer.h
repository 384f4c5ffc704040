// On-device text recognition of screen pictures: one recognizer engine kept warm (its start-up
// costs 100-140 ms), screen text prepared the way the recognizer reads it best (gray, scaled up),
// and every line with its words and boxes. Not thread-safe: one caller thread at a time.
#pragma once

#include <QImage>
#include <QRectF>
#include <QString>

#include <chrono>
#include <memory>
#include <vector>

namespace Platform::TextRecognition {

// Boxes are fractions of the picture (0 to 1) with the origin at the bottom left, y upward.
struct RecognizedWord
{
    QString text;
    QRectF box;
    float confidence = 0;
};

struct RecognizedLine
{
    QString text;
    QRectF box;
    std::vector<RecognizedWord> words;
};

struct RecognitionOutcome
{
    enum class Status {
        recognized,
        // The recognizer failed, could not start, or ran past its deadline.
        failed,
        // It ran but produced nothing to iterate.
        noResults,
    };
    Status status = Status::recognized;
    // With `failed`: what went wrong, as a type name ("DeadlineExceeded", "RecognizerInitFailed", ...).
    QString errorType;
    std::vector<RecognizedLine> lines;
};

struct RecognitionLimits
{
    // A recognition running longer is abandoned as failed.
    std::chrono::milliseconds deadline{10000};
    // The prepared picture never has more pixels than this: larger inputs are scaled down.
    qint64 maxPixels = 40'000'000;
};

// The factor a screen picture is scaled by before recognition: 3 at a pixel ratio below 2
// (small screen text), else 2, reduced so that the result stays within `maxPixels`.
double preparationScale(QSize size, qreal devicePixelRatio, qint64 maxPixels);
// Gray, scaled by `preparationScale`, smooth.
QImage prepareForRecognition(const QImage& image, qreal devicePixelRatio, qint64 maxPixels);

class TextRecognizer
{
public:
    // `dataPath`: the folder of the language data; empty = the system's.
    explicit TextRecognizer(RecognitionLimits limits = {}, QString dataPath = {});
    ~TextRecognizer();
    TextRecognizer(const TextRecognizer&) = delete;
    TextRecognizer& operator=(const TextRecognizer&) = delete;

    // Starts the engine now instead of at the first recognition; false when it cannot start.
    bool warmUp();
    // Prepares `image` and recognizes it; the boxes refer to `image` itself.
    RecognitionOutcome recognize(const QImage& image, qreal devicePixelRatio = 1);
    // Recognizes a picture already prepared (for comparisons with other readers of the same file).
    RecognitionOutcome recognizePrepared(const QImage& prepared);

private:
    struct Engine;
    RecognitionLimits m_limits;
    QString m_dataPath;
    std::unique_ptr<Engine> m_engine;
    bool m_initFailed = false;
};

} // namespace Platform::TextRecognition
