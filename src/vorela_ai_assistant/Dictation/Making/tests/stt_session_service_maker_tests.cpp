// The service the maker builds from the factory's decisions: online first over the application's
// network monitor, and after an online failure every saved chunk replayed on the device through
// the fallback engine, the text after the user's dictionary.
#include "Dictation/Making/stt_session_service_maker.h"
#include "Dictation/Making/testing/fixed_network_monitor.h"

#include "AudioRecordingKit/wav_export.h"
#include "Dictation/NetworkDiagnostics/dictation_network_diagnostics.h"
#include "Dictation/Recognition/SpeechToText/speech_to_text_service.h"
#include "Dictation/Recognition/SpeechToText/testing/fake_stt.h"

#include "Foundation/testing/run.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vorela {
namespace {

using fdn::testing::runTask;
using Op = FakeSTTSession::Operation;

// A saved chunk of 0.1 s of a loud square wave, well above the speech floor.
DictationChunkInfo loudChunk(const QTemporaryDir& dir, std::int64_t index)
{
    QByteArray pcm;
    for (int i = 0; i < 1600; ++i) {
        const auto s = static_cast<qint16>((i / 8) % 2 == 0 ? 12000 : -12000);
        pcm.append(static_cast<char>(s & 0xff));
        pcm.append(static_cast<char>((s >> 8) & 0xff));
    }
    DictationChunkInfo chunk;
    chunk.index = index;
    chunk.sampleRate = 16000;
    chunk.channels = 1;
    const QString path = dir.filePath(QStringLiteral("chunk-%1.wav").arg(index));
    chunk.audioFilePath = path;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(AudioRecordingKit::AudioExportUtility::exportToWAV(pcm, 16000, 1));
    return chunk;
}

TEST(STTSessionServiceMakerTest, AfterAnOnlineFailureTheMadeServiceReplaysEverySavedChunkOnTheDevice)
{
    auto cloud = std::make_shared<FakeSTTSession>();
    cloud->provider = QStringLiteral("vorela_cloud");
    cloud->failures[Op::processChunk] = std::make_exception_ptr(
        STTError::connectionFailed(SessionErrorValue(QStringLiteral("reset"))));
    auto offline = std::make_shared<FakeSTTSession>();
    offline->provider = QStringLiteral("pocketsphinx");
    offline->finalText = QStringLiteral("teh whole dictation");

    STTServiceMakingConfiguration configuration;
    configuration.bundle = {cloud, offline};
    configuration.networkMonitor = std::make_shared<making_testing::FixedNetworkMonitor>();
    configuration.preferOnline = true;
    configuration.userDictionaryContext.mappings = {{QStringLiteral("teh"), QStringLiteral("the")}};
    configuration.sessionId = QUuid::createUuid();
    configuration.engineName = QStringLiteral("Vorela Cloud");
    configuration.observability = std::make_shared<DictationSTTObservability>();
    configuration.terminalErrorTracker = std::make_shared<STTTerminalErrorTracker>();
    configuration.fallbackEngine = {configuration.bundle, configuration.sessionId, configuration.observability,
                                    configuration.terminalErrorTracker};
    STTSessionServiceMaker maker([](CloudSTTSessionConfiguration) { return CloudSTTSession{}; });
    const auto made = maker.makeService(configuration);
    const auto service = std::dynamic_pointer_cast<STTSessionService>(made);
    ASSERT_NE(service, nullptr);

    // The connected network puts the dictation on the cloud session.
    runTask(service->start());
    EXPECT_EQ(cloud->calls(Op::start), 1);
    EXPECT_EQ(offline->calls(Op::start), 0);

    QTemporaryDir dir;
    const std::vector<DictationChunkInfo> saved{loudChunk(dir, 0), loudChunk(dir, 1), loudChunk(dir, 2)};
    EXPECT_THROW(runTask(service->processTransportChunk(saved[0])), STTError);
    runTask(service->finish());
    ASSERT_TRUE(service->requiresFullReplay());

    EXPECT_EQ(runTask(service->recoverOffline(saved)), QStringLiteral("the whole dictation"));
    std::vector<std::int64_t> replayed;
    for (const auto& chunk : offline->chunks)
        replayed.push_back(chunk.index);
    for (const auto& chunk : offline->finalChunks)
        replayed.push_back(chunk.index);
    EXPECT_EQ(replayed, (std::vector<std::int64_t>{0, 1, 2}));
}

// The settings the maker is given are the service's own, defaults included: a configuration that
// names no engine starts where a service built directly would, on the cloud while connected.
TEST(STTSessionServiceMakerTest, UnsetSettingsStartTheMadeServiceWhereTheServiceItselfStarts)
{
    const auto startedOnline = [](std::shared_ptr<STTSessionServicing> service, const FakeSTTSession& cloud) {
        runTask(service->start());
        return cloud.calls(Op::start) == 1;
    };
    auto network = std::make_shared<making_testing::FixedNetworkMonitor>();

    auto madeCloud = std::make_shared<FakeSTTSession>();
    STTServiceMakingConfiguration making;
    making.bundle = {madeCloud, std::make_shared<FakeSTTSession>()};
    making.networkMonitor = network;
    STTSessionServiceMaker maker([](CloudSTTSessionConfiguration) { return CloudSTTSession{}; });
    const bool madeOnline = startedOnline(maker.makeService(making), *madeCloud);

    auto directCloud = std::make_shared<FakeSTTSession>();
    STTSessionServiceConfiguration direct;
    direct.bundle = {directCloud, std::make_shared<FakeSTTSession>()};
    direct.networkMonitor = std::make_shared<STTNetworkMonitorAdapter>(network);
    const bool directOnline = startedOnline(STTSessionService::make(direct), *directCloud);

    EXPECT_TRUE(directOnline);
    EXPECT_EQ(madeOnline, directOnline);
}

} // namespace
} // namespace vorela
