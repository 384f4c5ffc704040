// Between the program and the recognizer's library, which the program opens with the first
// recognition: Tesseract and Leptonica bring some fifty libraries of their own that a start with
// no recognition never maps. Both sides are built together from this tree.
#pragma once

#include "Platform/TextRecognition/text_recognizer.h"

#include <algorithm>
#include <cmath>

namespace Platform::TextRecognition::detail {

// Glyphs shorter than this are small for the recognizer: 9-11 pixel fonts lose words at their own
// size and read whole when their glyphs are brought to about `readableGlyphHeight`.
inline constexpr double smallGlyphHeight = 7;
inline constexpr double readableGlyphHeight = 12;
inline constexpr double maxUpscale = 3;
// A picture is blurred a little by the turn: turned at this scale or more it reads whole, also
// once scaled back to the smaller one (at its own size "rn" read as "m" in low-contrast text).
inline constexpr double minTurnedScale = 1.3;
inline constexpr double minStraightenedScale = 1.1;

inline double scaleForText(double textHeight, QSize size, qint64 maxPixels, bool turned)
{
    double scale = turned ? minTurnedScale : 1;
    if (textHeight > 0 && textHeight < smallGlyphHeight)
        scale = std::max(scale, std::min(maxUpscale, readableGlyphHeight / textHeight));
    const double pixels = double(std::max(size.width(), 1)) * std::max(size.height(), 1);
    if (maxPixels > 0 && pixels * scale * scale > double(maxPixels))
        scale = std::sqrt(double(maxPixels) / pixels);
    return scale;
}

// Both sides give failures the same way.
inline RecognitionOutcome failure(const char* errorType)
{
    RecognitionOutcome outcome;
    outcome.status = RecognitionOutcome::Status::failed;
    outcome.errorType = QString::fromLatin1(errorType);
    return outcome;
}

// One recognizer engine: what `TextRecognizer` does once the library is open.
class TextEngine
{
public:
    virtual ~TextEngine() = default;
    virtual bool warmUp() = 0;
    virtual bool isWarm() const = 0;
    virtual RecognitionOutcome recognize(const QImage& image, qreal devicePixelRatio) = 0;
    virtual RecognitionOutcome recognizePrepared(const QImage& prepared) = 0;
};

struct TextEngineLibrary
{
    int version = 0;
    TextEngine* (*makeEngine)(RecognitionLimits limits, const QString& dataPath, RecognitionMode mode) = nullptr;
    QImage (*prepare)(const QImage& image, qint64 maxPixels, Preparation* preparation) = nullptr;
    // Frees what the engines leave shared once none holds it. While the process runs only: the
    // shared tables are statics of the library, gone at exit before a late engine.
    void (*freeSharedTables)() = nullptr;
};

// Raised with any change to the two classes above.
inline constexpr int textEngineLibraryVersion = 3;
// Found through the program's run path: the build tree's, or lib/vorela of an installed copy.
inline constexpr const char* textEngineLibraryFile = "libvorela-text-recognition.so";
// extern "C" const TextEngineLibrary* vorelaTextEngineLibrary();
inline constexpr const char* textEngineLibraryEntry = "vorelaTextEngineLibrary";

// The library's table, opened once for the process; null when it cannot be (said in the log).
const TextEngineLibrary* textEngineLibrary();

} // namespace Platform::TextRecognition::detail
