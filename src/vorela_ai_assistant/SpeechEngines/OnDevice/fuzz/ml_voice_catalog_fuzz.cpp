// Any bytes as the catalogue file: load never throws, and gives either nothing or, by id, the first
// record of that id as fromJson reads it. fromJson refuses a record with
// OfflineMLRawVoiceDecodingError only, and an accepted record converts to a framework voice or to
// nothing without failing.
#include "SpeechEngines/OnDevice/ml_voice_catalog.h"

#include "Foundation/fuzz/fuzz_support.h"
#include "Foundation/log.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>

using vorela::speech::MLVoiceCatalog;
using vorela::speech::MLVoiceCatalogMap;
using vorela::speech::OfflineMLRawVoice;
using vorela::speech::OfflineMLRawVoiceDecodingError;

namespace {

using fdn::fuzz::fail;

class SilentLogHandler : public fdn::LogHandler
{
public:
    SilentLogHandler() : fdn::LogHandler(fdn::LogLevel::critical) {}
    void log(fdn::LogLevel, const QString&, const fdn::LogMetadata&, const QString&, const char*, const char*,
             int) override
    {
    }
};

QTemporaryDir* folder = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    // Every refused file is one error line.
    fdn::LoggingSystem::bootstrap([](const QString&) { return std::make_unique<SilentLogHandler>(); });
    folder = new QTemporaryDir;
    if (!folder->isValid())
        fail("no temporary folder");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString path = folder->filePath(QStringLiteral("ml_voice_catalog.json"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(input) != input.size())
            fail("cannot write the catalogue file");
    }
    const MLVoiceCatalogMap loaded = MLVoiceCatalog::load(path);
    QFile::remove(path);

    const QJsonDocument document = QJsonDocument::fromJson(input);
    MLVoiceCatalogMap expected;
    bool refused = !document.isArray();
    if (document.isArray()) {
        for (const QJsonValue& entry : document.array()) {
            try {
                const OfflineMLRawVoice voice = OfflineMLRawVoice::fromJson(entry);
                (void)voice.toTessalineVoice();
                if (!expected.contains(voice.id))
                    expected.insert(voice.id, voice);
            } catch (const OfflineMLRawVoiceDecodingError&) {
                refused = true;
            }
        }
    }
    if (refused ? !loaded.isEmpty() : loaded != expected)
        fail("the loaded catalogue is not the first record of each id");
    return 0;
}
