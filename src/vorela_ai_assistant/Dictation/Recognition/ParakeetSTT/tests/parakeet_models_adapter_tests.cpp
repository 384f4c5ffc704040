// The on-device provider over the process's model manager: the system recognizer until the models
// load, then Parakeet sessions that spell chunks through them.
#include "Dictation/Recognition/ParakeetSTT/parakeet_models_adapter.h"
#include "Dictation/Recognition/ParakeetSTT/tests/parakeet_models_fixture.h"

#include "AudioRecordingKit/wav_export.h"
#include "Dictation/Recognition/OnDeviceSTT/offline_stt_session_provider.h"
#include "Foundation/testing/run.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace parakeet_testing;
using fdn::testing::runTask;

DictationChunkInfo chunkFile(const QString& path, const std::vector<int>& values)
{
    QByteArray pcm;
    for (const int v : values) {
        const auto s = static_cast<qint16>(v);
        pcm.append(static_cast<char>(s & 0xff));
        pcm.append(static_cast<char>((s >> 8) & 0xff));
    }
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(AudioRecordingKit::AudioExportUtility::exportToWAV(pcm, 16000, 1));
    DictationChunkInfo info;
    info.sampleRate = 16000;
    info.channels = 1;
    info.audioFilePath = path;
    return info;
}

TEST(ParakeetModelsAdapterTest, TheProviderPicksParakeetOnceTheManagerHasLoaded)
{
    auto manager = std::make_shared<ParakeetModelManager>([] { return std::optional<QString>(models("good")); });
    OfflineSTTSessionProvider provider(parakeetModelsOf(manager),
                                       Platform::SpeechRecognition::sharedPocketSphinxRecognizer());
    const QStringList languages{QStringLiteral("en")};

    EXPECT_EQ(runTask(provider.makePreferredSession(languages))->providerName(), QStringLiteral("pocketsphinx"));
    EXPECT_EQ(runTask(provider.makeSession(OfflineSTTStrategy::parakeet, languages)), nullptr);

    manager->loadIfChosen(DictationFlow::DictationEngine::parakeetMultilingual);
    runTask(manager->initialization());
    const auto session = runTask(provider.makePreferredSession(languages));
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->providerName(), QStringLiteral("parakeet"));

    QTemporaryDir dir;
    runTask(session->start());
    // A chunk fills the model's whole fixed window: seconds of decoding under the address sanitizer.
    const fdn::testing::Guard decoding{std::chrono::seconds(60)};
    EXPECT_EQ(runTask(session->processChunk(chunkFile(dir.filePath(QStringLiteral("chunk.wav")),
                                                      {frameValue(hel, 1, 1), frameValue(lo, 2, 1), 0, 0})),
                      decoding),
              QStringLiteral("hello"));
    EXPECT_EQ(runTask(session->finish()), QStringLiteral("hello"));
}

} // namespace
} // namespace vorela
