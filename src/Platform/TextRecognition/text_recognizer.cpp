#include "Platform/TextRecognition/text_recognizer.h"

#include "Foundation/heap.h"
#include "Foundation/shared_library.h"
#include "Platform/TextRecognition/text_engine.h"

#include <QLoggingCategory>

#include <dlfcn.h>

namespace Platform::TextRecognition {

namespace {

Q_LOGGING_CATEGORY(lcTextRecognition, "vorela.textrecognition")

using detail::failure;

const detail::TextEngineLibrary* openLibrary()
{
    // Kept open for the process: its engines and the pages they read live in it.
    QString failure;
    void* handle = fdn::openProgramLibrary(detail::textEngineLibraryFile, &failure);
    if (!handle) {
        qCWarning(lcTextRecognition) << "Text recognition: the recognizer's library did not load:" << failure;
        return nullptr;
    }
    using Entry = const detail::TextEngineLibrary* (*)();
    const auto entry = reinterpret_cast<Entry>(dlsym(handle, detail::textEngineLibraryEntry));
    const detail::TextEngineLibrary* library = entry ? entry() : nullptr;
    if (!library || library->version != detail::textEngineLibraryVersion) {
        qCWarning(lcTextRecognition) << "Text recognition:" << detail::textEngineLibraryFile << "is not of this build";
        return nullptr;
    }
    return library;
}

} // namespace

namespace detail {

const TextEngineLibrary* textEngineLibrary()
{
    static const TextEngineLibrary* const library = openLibrary();
    return library;
}

} // namespace detail

double preparationScale(double textHeight, QSize size, qint64 maxPixels, bool turned)
{
    return detail::scaleForText(textHeight, size, maxPixels, turned);
}

QImage prepareForRecognition(const QImage& image, qint64 maxPixels, Preparation* preparation)
{
    if (image.isNull())
        return {};
    const detail::TextEngineLibrary* library = detail::textEngineLibrary();
    return library ? library->prepare(image, maxPixels, preparation) : QImage();
}

std::optional<QRectF> RecognizedWord::boxOfRange(qsizetype start, qsizetype length) const
{
    if (start < 0 || length <= 0 || start + length > text.size())
        return std::nullopt;
    if (symbols.empty())
        return box;
    QRectF joined;
    qsizetype offset = 0;
    for (const RecognizedSymbol& symbol : symbols) {
        const qsizetype end = offset + symbol.length;
        if (end > start && offset < start + length)
            joined = joined.isNull() ? symbol.box : joined.united(symbol.box);
        offset = end;
    }
    if (joined.isNull())
        return std::nullopt;
    return joined;
}

TextRecognizer::TextRecognizer(RecognitionLimits limits, QString dataPath, RecognitionMode mode)
    : m_limits(limits)
    , m_dataPath(std::move(dataPath))
    , m_mode(mode)
{
}

TextRecognizer::~TextRecognizer() = default;

bool TextRecognizer::isWarm() const
{
    return m_engine && m_engine->isWarm();
}

detail::TextEngine* TextRecognizer::engine()
{
    if (!m_engine && !m_libraryMissing) {
        if (const detail::TextEngineLibrary* library = detail::textEngineLibrary())
            m_engine.reset(library->makeEngine(m_limits, m_dataPath, m_mode));
        m_libraryMissing = !m_engine;
    }
    return m_engine.get();
}

void TextRecognizer::release()
{
    // An engine that could not start stays, and so does its verdict.
    if (!isWarm())
        return;
    m_engine.reset();
    if (const detail::TextEngineLibrary* library = detail::textEngineLibrary())
        library->freeSharedTables();
    // The engine's tables are many small blocks in this thread's arena: untrimmed, it keeps them.
    fdn::returnFreedHeapToSystem();
}

bool TextRecognizer::warmUp()
{
    detail::TextEngine* engine = this->engine();
    return engine && engine->warmUp();
}

RecognitionOutcome TextRecognizer::recognize(const QImage& image, qreal devicePixelRatio)
{
    if (image.isNull())
        return failure("InvalidImage");
    detail::TextEngine* engine = this->engine();
    return engine ? engine->recognize(image, devicePixelRatio) : failure("RecognizerInitFailed");
}

RecognitionOutcome TextRecognizer::recognizePrepared(const QImage& prepared)
{
    if (prepared.isNull())
        return failure("InvalidImage");
    detail::TextEngine* engine = this->engine();
    return engine ? engine->recognizePrepared(prepared) : failure("RecognizerInitFailed");
}

} // namespace Platform::TextRecognition
