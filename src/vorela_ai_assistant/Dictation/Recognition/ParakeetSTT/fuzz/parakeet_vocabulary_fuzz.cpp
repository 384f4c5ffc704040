// Any bytes as the Parakeet model's vocabulary file. It is read as one text for each id 0..n-1
// of a non-empty object, or refused as a malformed vocabulary; what is read writes back and
// reads the same, and a vocabulary written from the input's lines reads back as those lines.
#include "Dictation/Recognition/ParakeetSTT/parakeet_recognizer.h"

#include "Foundation/fuzz/fuzz_support.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>

namespace {

using vorela::ParakeetModelLoaderError;
using vorela::parseParakeetVocabulary;

[[noreturn]] void fail(const char* what, const QByteArray& input)
{
    fdn::fuzz::failWithBytes(what, input);
}

QByteArray written(const QStringList& pieces)
{
    QJsonObject object;
    for (qsizetype id = 0; id < pieces.size(); ++id)
        object.insert(QString::number(id), pieces[id]);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<QStringList> read(const QByteArray& json, const QByteArray& input)
{
    try {
        return parseParakeetVocabulary(json);
    } catch (const ParakeetModelLoaderError& error) {
        if (error.errorCase() != ParakeetModelLoaderError::Case::vocabularyMalformed)
            fail("a vocabulary refused for another reason", input);
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const auto pieces = read(input, input)) {
        const QJsonObject object = QJsonDocument::fromJson(input).object();
        if (pieces->isEmpty() || pieces->size() != object.size())
            fail("a vocabulary not one text for each id", input);
        if (read(written(*pieces), input) != pieces)
            fail("a vocabulary that does not read back", input);
    }

    // Qt's JSON reader drops a byte-order mark that opens a string; no model's piece has one.
    QStringList lines = QString::fromUtf8(input).split(QLatin1Char('\n'));
    for (QString& line : lines)
        while (line.startsWith(QChar(0xFEFF)))
            line.remove(0, 1);
    if (read(written(lines), input) != lines)
        fail("a written vocabulary reads back as another", written(lines));
    return 0;
}
