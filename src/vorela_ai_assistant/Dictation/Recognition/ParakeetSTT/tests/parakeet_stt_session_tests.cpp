// The Parakeet session: its language hint, its life cycle and errors over a scripted manager,
// chunk order at finish, and chunk files spelled through the tiny models end to end.
#include "Dictation/Recognition/ParakeetSTT/parakeet_stt_session.h"
#include "Dictation/Recognition/ParakeetSTT/tests/parakeet_models_fixture.h"

#include "AudioRecordingKit/wav_export.h"
#include "Foundation/oneshot.h"
#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace vorela {
namespace {

using namespace parakeet_testing;
using fdn::testing::runTask;

// Answers by the number of samples it is given, after that count's gate opens when it has one.
class ScriptedTranscriber final : public ParakeetTranscribing
{
public:
    QCoro::Task<void> ensureLoaded() override
    {
        if (!loaded)
            throw STTError::modelLoadFailed(SessionErrorValue(QStringLiteral("bundledModelMissing")));
        co_return;
    }
    QCoro::Task<ParakeetTranscription> transcribe(std::vector<float> samples, std::optional<QString> language) override
    {
        languages.push_back(language);
        const std::size_t count = samples.size();
        if (const auto gate = gates.find(count); gate != gates.end()) {
            const fdn::OneShot<bool> open = gate->second;
            co_await open.wait();
        }
        if (failing.count(count))
            throw STTError::transcriptionFailed(SessionErrorValue(QStringLiteral("recognizer failed")));
        ParakeetTranscription result{texts.at(count), 0.75f};
        co_return result;
    }

    bool loaded = true;
    std::map<std::size_t, QString> texts;
    std::map<std::size_t, fdn::OneShot<bool>> gates;
    std::set<std::size_t> failing;
    std::vector<std::optional<QString>> languages;
};

class ParakeetSTTSessionTest : public ::testing::Test
{
protected:
    // A 16 kHz chunk file of these 16-bit sample values.
    DictationChunkInfo chunk(std::int64_t index, const std::vector<int>& values)
    {
        QByteArray pcm;
        for (const int v : values) {
            const auto s = static_cast<qint16>(v);
            pcm.append(static_cast<char>(s & 0xff));
            pcm.append(static_cast<char>((s >> 8) & 0xff));
        }
        const QString path = dir.path() + QStringLiteral("/chunk_") + QString::number(index) + QStringLiteral(".wav");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(AudioRecordingKit::AudioExportUtility::exportToWAV(pcm, 16000, 1));
        DictationChunkInfo info;
        info.index = index;
        info.sampleRate = 16000;
        info.channels = 1;
        info.audioFilePath = path;
        return info;
    }
    // A chunk of `samples` silent samples, for the scripted manager.
    DictationChunkInfo silentChunk(std::int64_t index, std::size_t samples)
    {
        return chunk(index, std::vector<int>(samples, 0));
    }

    std::shared_ptr<ParakeetSTTSession> makeSession(QStringList codes = {QStringLiteral("en")})
    {
        return std::make_shared<ParakeetSTTSession>(
            transcriber, std::move(codes),
            fdn::Logger(QStringLiteral("com.vorela.ai-assistant.ParakeetSTTSession"),
                        std::make_shared<fdn::testing::CapturingLogHandler>(captured)));
    }

    QTemporaryDir dir;
    std::shared_ptr<ScriptedTranscriber> transcriber = std::make_shared<ScriptedTranscriber>();
    std::shared_ptr<fdn::testing::CapturedLogLines> captured = std::make_shared<fdn::testing::CapturedLogLines>();
};

TEST(ParakeetLanguageHintTest, OnlyLatinScriptLanguagesGiveTheHint)
{
    struct Case
    {
        QStringList codes;
        std::optional<QString> hint;
    };
    const QString en = QStringLiteral("en");
    const std::vector<Case> cases{
        {{QStringLiteral("sv"), QStringLiteral("fi")}, en},
        {{QStringLiteral("EN")}, en},
        {{QStringLiteral("de-AT")}, en},
        {{QStringLiteral("pt_BR"), QStringLiteral("bs")}, en},
        {{QStringLiteral("en"), QStringLiteral("ru")}, std::nullopt},
        {{QStringLiteral("el")}, std::nullopt},
        {{QStringLiteral("en"), QStringLiteral("ja")}, std::nullopt},
        {{QStringLiteral("english")}, std::nullopt},
        {{QString()}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParakeetSTTSession::languageHint(c.codes), c.hint) << c.codes.join(QLatin1Char(',')).toStdString();
}

TEST_F(ParakeetSTTSessionTest, OrderOfOperationsAndTheirErrors)
{
    transcriber->texts = {{10, QStringLiteral("one")}};
    const auto session = makeSession();
    EXPECT_EQ(session->providerName(), QStringLiteral("parakeet"));
    EXPECT_EQ(session->displayName(), QStringLiteral("Parakeet"));
    EXPECT_EQ(failureOf(session->processChunk(silentChunk(0, 10))).errorCase(), STTError::Case::sessionNotStarted);
    EXPECT_EQ(failureOf(session->finish()).errorCase(), STTError::Case::sessionNotStarted);

    runTask(session->start());
    EXPECT_EQ(failureOf(session->start()).errorCase(), STTError::Case::sessionAlreadyStarted);
    EXPECT_EQ(runTask(session->processFinalChunk(silentChunk(0, 10))), QStringLiteral("one"));
    EXPECT_EQ(runTask(session->finish()), QStringLiteral("one"));
    EXPECT_EQ(failureOf(session->finish()).errorCase(), STTError::Case::sessionAlreadyFinished);
    EXPECT_EQ(failureOf(session->processChunk(silentChunk(1, 10))).errorCase(), STTError::Case::sessionNotStarted);
    EXPECT_EQ(transcriber->languages, (std::vector<std::optional<QString>>{QStringLiteral("en")}));

    // Cancelled, it starts afresh.
    runTask(session->cancel());
    runTask(session->start());
    EXPECT_EQ(runTask(session->finish()), QString());
    const QStringList lines = captured->lines();
    EXPECT_EQ(lines.filter(QStringLiteral("Parakeet STT session started (language: en)")).size(), 2);
    EXPECT_EQ(lines.filter(QStringLiteral("Parakeet STT session finished (assembled). 1 chunks, 3 chars")).size(), 1);
    EXPECT_EQ(lines.filter(QStringLiteral("Parakeet STT session finished (assembled). 0 chunks, 0 chars")).size(), 1);
    EXPECT_EQ(lines.filter(QStringLiteral("Parakeet STT session cancelled")).size(), 1);
    EXPECT_EQ(lines.filter(QStringLiteral("Parakeet STT chunk 0 transcribed: 3 chars, confidence 0.75")).size(), 1);
}

TEST_F(ParakeetSTTSessionTest, AStartWithoutModelsStaysStartedAndWorksOnceTheyLoad)
{
    transcriber->loaded = false;
    transcriber->texts = {{10, QStringLiteral("later")}};
    const auto session = makeSession({QStringLiteral("ru")});
    const STTError error = failureOf(session->start());
    EXPECT_EQ(error.errorCase(), STTError::Case::modelLoadFailed);
    EXPECT_EQ(error.underlying().text(), QStringLiteral("Failed to load STT model: bundledModelMissing"));
    EXPECT_EQ(failureOf(session->start()).errorCase(), STTError::Case::sessionAlreadyStarted);
    transcriber->loaded = true;
    EXPECT_EQ(runTask(session->processChunk(silentChunk(0, 10))), QStringLiteral("later"));
    EXPECT_EQ(transcriber->languages, (std::vector<std::optional<QString>>{std::nullopt}));
}

TEST_F(ParakeetSTTSessionTest, FailedChunksAddNothingAndLeaveTheSessionUsable)
{
    transcriber->texts = {{10, QStringLiteral("kept")}};
    transcriber->failing = {20};
    const auto session = makeSession();
    runTask(session->start());

    DictationChunkInfo missing;
    missing.index = 1;
    missing.audioFilePath = dir.path() + QStringLiteral("/absent.wav");
    DictationChunkInfo pathless;
    pathless.index = 2;
    const QString garbagePath = dir.path() + QStringLiteral("/garbage.wav");
    QFile garbage(garbagePath);
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("RIFF not really");
    garbage.close();
    DictationChunkInfo unreadable;
    unreadable.index = 3;
    unreadable.audioFilePath = garbagePath;
    const auto fileOf = [&](std::int64_t index, const QByteArray& bytes) {
        DictationChunkInfo info;
        info.index = index;
        info.audioFilePath = dir.path() + QStringLiteral("/bytes_") + QString::number(index) + QStringLiteral(".wav");
        QFile file(*info.audioFilePath);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return info;
    };
    // Nothing at all, and a header followed by half a sample.
    const DictationChunkInfo empty = fileOf(6, QByteArray());
    const DictationChunkInfo halfSample = fileOf(
        7, AudioRecordingKit::AudioExportUtility::exportToWAV(QByteArray(1, '\x01'), 16000, 1));
    struct Case
    {
        DictationChunkInfo chunk;
        STTError::Case errorCase;
        QString path;
    };
    const std::vector<Case> cases{
        {missing, STTError::Case::audioReadFailed, *missing.audioFilePath},
        {pathless, STTError::Case::audioReadFailed, QString()},
        {unreadable, STTError::Case::audioReadFailed, garbagePath},
        {empty, STTError::Case::audioReadFailed, *empty.audioFilePath},
        {halfSample, STTError::Case::audioReadFailed, *halfSample.audioFilePath},
        {silentChunk(4, 20), STTError::Case::transcriptionFailed, QString()},
    };
    for (const Case& c : cases) {
        const STTError error = failureOf(session->processChunk(c.chunk));
        EXPECT_EQ(error.errorCase(), c.errorCase) << c.chunk.index;
        EXPECT_EQ(error.path(), c.path) << c.chunk.index;
    }
    EXPECT_EQ(runTask(session->processChunk(silentChunk(5, 10))), QStringLiteral("kept"));
    EXPECT_EQ(runTask(session->finish()), QStringLiteral("kept"));
    EXPECT_EQ(captured->lines().filter(QStringLiteral("finished (assembled). 1 chunks, 4 chars")).size(), 1);
}

TEST_F(ParakeetSTTSessionTest, ChunksFinishingOutOfOrderAreJoinedByIndexWithoutEmptyTexts)
{
    transcriber->texts = {{10, QStringLiteral("zero")},
                          {11, QStringLiteral("one")},
                          {12, QStringLiteral(" two\n")},
                          {13, QStringLiteral(" \t\n")},
                          {14, QStringLiteral("late")}};
    for (const std::size_t n : {10, 11, 12, 14})
        transcriber->gates[n] = fdn::OneShot<bool>();
    const auto session = makeSession();
    runTask(session->start());
    std::vector<QCoro::Task<QString>> tasks;
    for (std::int64_t i = 0; i < 3; ++i)
        tasks.push_back(session->processChunk(silentChunk(i, 10 + static_cast<std::size_t>(i))));
    EXPECT_EQ(runTask(session->processChunk(silentChunk(3, 13))), QString());
    QCoro::Task<QString> late = session->processChunk(silentChunk(4, 14));
    std::map<std::int64_t, QString> returned;
    for (const std::int64_t i : {2, 0, 1}) {
        transcriber->gates[10 + static_cast<std::size_t>(i)].resolve(true);
        returned[i] = runTask(std::move(tasks[static_cast<size_t>(i)]));
    }
    EXPECT_EQ(returned[2], QStringLiteral("two"));
    EXPECT_EQ(runTask(session->finish()), QStringLiteral("zero one two"));
    EXPECT_EQ(captured->lines().filter(QStringLiteral("finished (assembled). 4 chunks, 12 chars")).size(), 1);
    // A chunk under way at finish still answers its caller.
    transcriber->gates[14].resolve(true);
    EXPECT_EQ(runTask(std::move(late)), QStringLiteral("late"));
}

TEST_F(ParakeetSTTSessionTest, ChunkFilesAreSpelledThroughTheModelsEndToEnd)
{
    auto manager = std::make_shared<ParakeetModelManager>([] { return std::optional<QString>(models("good")); });
    manager->loadIfChosen(DictationFlow::DictationEngine::parakeetMultilingual);
    runTask(manager->initialization());
    const auto session = std::make_shared<ParakeetSTTSession>(manager, QStringList{QStringLiteral("de")});
    runTask(session->start());
    // The second chunk comes first: the texts follow the chunks' indices.
    EXPECT_EQ(runTask(session->processChunk(chunk(1, {frameValue(wor, 1, 1), frameValue(ld, 2, 1), 0, 0}))),
              QStringLiteral("world"));
    EXPECT_EQ(runTask(session->processChunk(chunk(0, {0, frameValue(hel, 1, 2), 0, frameValue(lo, 2, 1)}))),
              QStringLiteral("hello"));
    EXPECT_EQ(runTask(session->processFinalChunk(chunk(2, {}))), QString());
    EXPECT_EQ(runTask(session->finish()), QStringLiteral("hello world"));
}

} // namespace
} // namespace vorela
