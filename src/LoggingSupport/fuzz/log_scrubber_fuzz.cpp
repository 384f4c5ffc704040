// Any text through the scrubber (the first byte picks UTF-8, raw UTF-16 with lone surrogates, or
// metadata as key/value pairs): scrub and scrubInPlace agree, the result is at most the length cap
// plus the suffix in user-perceived characters and grows at most twofold before it, the
// metadata forms agree, preserved keys stay and credential keys are hidden; digests keep their
// form.
#include "Foundation/fuzz/fuzz_support.h"
#include "LoggingSupport/log_message_scrubber.h"
#include "LoggingSupport/redacted.h"

#include <QTextBoundaryFinder>

#include <cstdint>
#include <cstring>

using namespace LoggingSupport;

namespace {

using fdn::fuzz::fail;

qsizetype graphemes(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

void checkText(const QString& text)
{
    const QString scrubbed = LogMessageScrubber::scrub(text);
    QString inPlace = text;
    LogMessageScrubber::scrubInPlace(inPlace);
    if (inPlace != scrubbed)
        fail("scrubInPlace differs from scrub", text);
    const QString& suffix = LogMessageScrubber::truncationSuffix();
    if (scrubbed.endsWith(suffix) && !text.endsWith(suffix)) {
        if (graphemes(scrubbed) > LogMessageScrubber::maxLength + graphemes(suffix))
            fail("a truncated text exceeds the cap", text);
    } else if (scrubbed.size() > 2 * text.size()) {
        fail("scrubbing more than doubled the text", text);
    }
    const QString digest = shortDigest(text);
    if (digest.size() != 23 || !digest.startsWith(QLatin1String("sha256:")))
        fail("a digest of another form", digest);
}

void checkMetadata(const std::map<QString, QString>& metadata)
{
    const std::map<QString, QString> scrubbed = LogMessageScrubber::scrubMetadata(metadata);
    std::map<QString, QString> inPlace = metadata;
    LogMessageScrubber::scrubMetadataInPlace(inPlace);
    if (inPlace != scrubbed)
        fail("scrubMetadataInPlace differs from scrubMetadata");
    fdn::LogMetadata typed;
    for (const auto& [key, value] : metadata)
        typed.emplace(key, fdn::LogMetadataValue(value));
    const fdn::LogMetadata typedScrubbed = LogMessageScrubber::scrubMetadata(typed);
    if (typedScrubbed.size() != scrubbed.size())
        fail("the metadata forms keep other keys");
    for (const auto& [key, value] : scrubbed) {
        const auto typedValue = typedScrubbed.find(key);
        if (typedValue == typedScrubbed.end() || !typedValue->second.string() || *typedValue->second.string() != value)
            fail("the metadata forms disagree", key);
        if (LogMessageScrubber::preservedMetadataKeys().contains(key) && value != metadata.at(key))
            fail("a preserved value changed", key);
        if (key.endsWith(QLatin1String("token"), Qt::CaseInsensitive) && value != QLatin1String("<secret>")
            && !LogMessageScrubber::preservedMetadataKeys().contains(key))
            fail("a token survived", key);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const char* bytes = reinterpret_cast<const char*>(data) + 1;
    const auto length = static_cast<qsizetype>(size - 1);
    switch (data[0] & 3) {
    case 1: {
        QString text(length / 2, Qt::Uninitialized);
        std::memcpy(text.data(), bytes, static_cast<std::size_t>(length / 2) * 2);
        checkText(text);
        break;
    }
    case 2: {
        const QList<QByteArray> parts = QByteArray(bytes, length).split('\0');
        std::map<QString, QString> metadata;
        for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
            metadata.emplace(QString::fromUtf8(parts[i]), QString::fromUtf8(parts[i + 1]));
        checkMetadata(metadata);
        break;
    }
    default:
        checkText(QString::fromUtf8(bytes, length));
        break;
    }
    return 0;
}
