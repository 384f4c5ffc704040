// On-device text recognition of screen pictures: recognizer engines kept warm until released
// (each start-up costs 55-140 ms; the lines of a picture are read by up to four side by side), a
// capture prepared the way the recognizer reads it best (gray, dark text on light, straightened,
// scaled up only when its text is small), and every line with its words and boxes. Not
// thread-safe: one caller thread at a time.
#pragma once

#include <QImage>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace Platform::TextRecognition {

namespace detail {
class TextEngine;
}

// Boxes are fractions of the picture (0 to 1) with the origin at the bottom left, y upward.
struct RecognizedSymbol
{
    // Its UTF-16 units in the word's text.
    qsizetype length = 0;
    QRectF box;
};

struct RecognizedWord
{
    QString text;
    QRectF box;
    float confidence = 0;
    // One per recognised character, in text order; empty when the recognizer gave none.
    std::vector<RecognizedSymbol> symbols{};

    // The joined boxes of the characters in [start, start + length) of the text; the word's box
    // when it has no character boxes; nothing for a range outside the text.
    std::optional<QRectF> boxOfRange(qsizetype start, qsizetype length) const;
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

// Standard: the language's word lists correct what is read. Literal: the same recognizer
// without them (a second engine), for text that is not words of the language (names, code).
enum class RecognitionMode { standard, literal };

struct RecognitionLimits
{
    // A recognition running longer is abandoned as failed.
    std::chrono::milliseconds deadline{10000};
    // The prepared picture never has more pixels than this: larger inputs are scaled down.
    qint64 maxPixels = 40'000'000;
    // Engines that read the lines of one picture side by side, each on a thread of its own for
    // that picture; 0: one a core, at most four. Each engine holds about 18 MB while warm.
    int readers = 0;
};

// What preparing a capture found in it and did to it.
struct Preparation
{
    // Median height of the capture's glyph shapes in its own pixels (about the x-height); 0 when
    // it shows too few to tell.
    double textHeight = 0;
    // Light text on a dark background: the prepared picture is inverted.
    bool lightOnDark = false;
    // The capture's lines descend to the right by this many degrees (negative: they rise); the
    // prepared picture is turned back.
    double skewDegrees = 0;
    // Prepared pixels per capture pixel.
    double scale = 1;
    // From the capture's pixels to the prepared picture's (both with the origin at the top left).
    QTransform toPrepared;
};

// The factor a capture is scaled by: 1 when its text is large enough for the recognizer (glyphs
// of 7 pixels and more, or unknown), else up to about 12 pixels, at most 3; at least 1.3 while it
// is `turned` back straight (then scaled back to the text's own factor, at least 1.1); reduced so that a
// picture of `size` stays within `maxPixels`.
double preparationScale(double textHeight, QSize size, qint64 maxPixels, bool turned = false);
// Gray, dark text on light, scaled as `preparationScale` says and straightened; what was done
// goes to `preparation`.
QImage prepareForRecognition(const QImage& image, qint64 maxPixels, Preparation* preparation = nullptr);

class TextRecognizer
{
public:
    // `dataPath`: the folder of the language data; empty = the system's.
    explicit TextRecognizer(RecognitionLimits limits = {}, QString dataPath = {},
                            RecognitionMode mode = RecognitionMode::standard);
    ~TextRecognizer();
    TextRecognizer(const TextRecognizer&) = delete;
    TextRecognizer& operator=(const TextRecognizer&) = delete;

    // Starts the engine now instead of at the first recognition; false when it cannot start.
    bool warmUp();
    // Frees the engines (about 20 MB each of word lists, character sets and adapted templates) and
    // hands their pages back to the system; the next recognition starts them again.
    void release();
    bool isWarm() const;
    // Prepares `image` and recognizes it; the boxes refer to `image` itself. The pixel ratio
    // tells the recognizer the screen's density.
    RecognitionOutcome recognize(const QImage& image, qreal devicePixelRatio = 1);
    // Recognizes a picture as it stands (for comparisons with other readers of the same file);
    // the boxes refer to it.
    RecognitionOutcome recognizePrepared(const QImage& prepared);

private:
    // Made with the first use, when the recognizer's library is opened; null without the library.
    detail::TextEngine* engine();

    RecognitionLimits m_limits;
    QString m_dataPath;
    RecognitionMode m_mode = RecognitionMode::standard;
    std::unique_ptr<detail::TextEngine> m_engine;
    bool m_libraryMissing = false;
};

} // namespace Platform::TextRecognition
