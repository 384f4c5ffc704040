// Dictations on the headless desktop's test microphone down the whole road: the core loop, the
// executors, the real recorder behind the managed recorder, the real detector and recording
// session, with flite speech played into the test sink. Each ends in stopCommitted and
// teardownComplete with a WAV that holds every delivered sample once, in order, and the spoken
// utterance, and a private session log without the transcript. A lost device and a microphone
// gone silent keep what was captured.
#include "Dictation/Session/Executors/testing/dictation_road.h"
#include "Dictation/Input/Recording/testing/test_speech.h"

#include "Database/Cleanup/dictation_file_storages.h"
#include "Dictation/Contracts/Manager/testing/fake_session_manager.h"
#include "Dictation/Input/Recording/record_session.h"

#include "Foundation/paths.h"
#include "Foundation/testing/desktop.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using namespace dictation_testing;
using fdn::testing::eventually;
using E = SessionEvent;

const QString spokenText = QStringLiteral("the quick brown fox jumps over the lazy dog");
const QString transcript = QStringLiteral("quick brown fox transcript");

// Reads every processed chunk of a recording session to the stream's end.
struct DeliveredChunks
{
    std::shared_ptr<std::vector<RecordChunkResult>> chunks = std::make_shared<std::vector<RecordChunkResult>>();
    fdn::TaskHandle<void> reader;

    void follow(fdn::AsyncStream<RecordChunkResult> stream)
    {
        reader = fdn::spawn(fdn::mainExecutor(),
                            [chunks = chunks, stream = std::move(stream)]() mutable -> QCoro::Task<void> {
                                while (auto chunk = co_await stream.next())
                                    chunks->push_back(std::move(*chunk));
                            });
    }
    QByteArray pcm() const
    {
        QByteArray all;
        for (const auto& chunk : *chunks)
            all.append(chunk.pcmData);
        return all;
    }
};

class DictationRoadDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(defaultSoundSource(), QStringLiteral("testmic")) << "run inside scripts/headless-desktop";
        ASSERT_TRUE(root.isValid());
        QString error;
        auto spoken = makeUtterance(spokenText, root.path(), &error);
        ASSERT_TRUE(spoken) << error.toStdString();
        utterance = *spoken;

        DictationRoadSetup setup;
        setup.makeRecorder = desktopRecorders();
        setup.transcript = transcript;
        road = std::make_unique<DictationRoad>(setup);
        road->onManagerMade([this](const std::shared_ptr<FakeSessionManager>& manager) {
            made.push_back(manager);
            delivered.follow(manager->recordSession()->processedChunks());
        });
        // The prepared recorder, as the program keeps one ready.
        road->managedRecorder()->warmUp();
    }

    SessionID startAndWaitForRecording(DictationActivationMode mode, DictationTrigger trigger)
    {
        road->request(E::StartRequested{mode, trigger, std::nullopt});
        const bool live = eventually([&] { return road->phase().as<SessionPhase::ActivePhase>() != nullptr; }, 20s);
        EXPECT_TRUE(live) << road->phase().description().toStdString();
        return road->phase().sessionID().value_or(SessionID::make());
    }

    void speak()
    {
        // A lead of room silence, the sentence, a tail for the detector to close it.
        eventually([] { return false; }, 300ms);
        QString error;
        ASSERT_TRUE(playIntoTestMicrophone(utterance.wavPath, &error)) << error.toStdString();
        eventually([] { return false; }, 800ms);
    }

    // Waits for the stop and the teardown and checks what every dictation must leave: one
    // stopCommitted, one teardownComplete, the WAV of the delivered samples and the utterance in
    // it, and the private session log.
    StopOutcomeValue finish(const SessionID& id, bool expectUtterance = true)
    {
        const bool done = eventually(
            [&] {
            return road->reportsOf(id).contains(QStringLiteral("teardownComplete"))
                && road->phase().as<SessionPhase::Idle>();
            },
            30s);
        EXPECT_TRUE(done) << road->phase().description().toStdString() << " "
                          << road->reportsOf(id).join(u',').toStdString();
        const QStringList reports = road->reportsOf(id);
        EXPECT_EQ(reports.count(QStringLiteral("launchSucceeded")), 1) << reports.join(u',').toStdString();
        EXPECT_EQ(reports.count(QStringLiteral("stopCommitted")), 1) << reports.join(u',').toStdString();
        EXPECT_EQ(reports.count(QStringLiteral("teardownComplete")), 1) << reports.join(u',').toStdString();

        StopOutcomeValue outcome;
        for (const auto& entry : road->journal()) {
            if (entry.event && entry.kind == RoadJournalEntry::Kind::reported) {
                if (const auto* committed = entry.event->as<E::StopCommitted>(); committed && committed->id == id)
                    outcome = committed->outcome;
            }
        }

        // The stop's WAV: every delivered sample once, in order, and the utterance in it.
        EXPECT_TRUE(eventually([&] { return delivered.reader.isFinished(); }, 5s));
        const QByteArray wav = recordedWav(id);
        EXPECT_TRUE(wav.startsWith("RIFF"));
        EXPECT_FALSE(delivered.chunks->empty());
        EXPECT_EQ(wavPcm(wav), delivered.pcm()) << "the WAV is not the delivered samples";
        if (expectUtterance) {
            const EnvelopeMatch match = matchEnvelope(utterance.samples, wavSamples(wav));
            EXPECT_GT(match.correlation, utteranceMatchThreshold)
                << "the utterance is not in the recording (offset " << match.offset << " s)";
        }

        // The private session log, finalised a moment after the teardown.
        const QString logs = DictationFolders::forUser(QStringLiteral("road-user")).logs;
        const QString logFile = QDir(logs).filePath(DictationSessionLogStorage::logFileName(id.rawValue));
        QString problems;
        QStringList lines;
        EXPECT_TRUE(eventually(
            [&] {
            problems = sessionLogProblems(logFile, logs, spokenText.split(u' ') + transcript.split(u' '), &lines);
            return problems.isEmpty() && lines.size() > 2;
            },
            5s))
            << problems.toStdString();
        return outcome;
    }

    QByteArray recordedWav(const SessionID& id)
    {
        for (const auto& manager : made) {
            if (manager->sessionId() == id.rawValue && manager->lastStopResult())
                return manager->lastStopResult()->audioData;
        }
        ADD_FAILURE() << "no stop result of the session's manager";
        return {};
    }

    QTemporaryDir root;
    fdn::paths::ScopedRootOverride folders{root.path()};
    TestUtterance utterance;
    std::unique_ptr<DictationRoad> road;
    // Kept past their teardown, for their stop results.
    std::vector<std::shared_ptr<FakeSessionManager>> made;
    DeliveredChunks delivered;
};

TEST_F(DictationRoadDesktopTest, HoldToDictateRecordsTheUtteranceAndCommitsIt)
{
    const SessionID id = startAndWaitForRecording(DictationActivationMode::hold, DictationTrigger::hotkey);
    speak();
    road->request(E::HoldReleased{id, 3.0, false});
    const StopOutcomeValue outcome = finish(id);
    EXPECT_EQ(outcome.transcriptionOutcome, TranscriptionOutcome::success(transcript));
}

TEST_F(DictationRoadDesktopTest, HandsFreeDictationRecordsTheUtteranceAndCommitsIt)
{
    const SessionID id = startAndWaitForRecording(DictationActivationMode::handsFree, DictationTrigger::click);
    speak();
    road->request(E::StopRequested{id, DictationStopMethod::stopButton, 3.0});
    const StopOutcomeValue outcome = finish(id);
    EXPECT_EQ(outcome.transcriptionOutcome, TranscriptionOutcome::success(transcript));
}

TEST_F(DictationRoadDesktopTest, AMicrophoneGoneSilentKeepsWhatWasCaptured)
{
    const SessionID id = startAndWaitForRecording(DictationActivationMode::handsFree, DictationTrigger::hotkey);
    speak();
    // The test sink's monitor gives digital silence once nothing plays: the no-signal rule.
    ASSERT_TRUE(eventually([&] { return road->reportsOf(id).contains(QStringLiteral("noMicSignal")); }, 10s));
    road->request(E::StopRequested{id, DictationStopMethod::stopButton, 6.0});
    finish(id);
}

// The test microphone is unloaded under the recording and brought back afterwards.
class TestMicrophoneUnloaded
{
public:
    bool unload()
    {
        QProcess list;
        list.start(QStringLiteral("pactl"),
                   {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")});
        if (!list.waitForFinished(3000))
            return false;
        for (const QByteArray& line : list.readAllStandardOutput().split('\n')) {
            if (line.contains("module-remap-source") && line.contains("source_name=testmic"))
                m_module = QString::fromUtf8(line.split('\t').value(0));
        }
        return !m_module.isEmpty() && pactl({QStringLiteral("unload-module"), m_module});
    }
    ~TestMicrophoneUnloaded()
    {
        if (m_module.isEmpty())
            return;
        pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
               QStringLiteral("master=testsink.monitor"), QStringLiteral("source_name=testmic"),
               QStringLiteral("source_properties=device.description=TestMic")});
        pactl({QStringLiteral("set-default-source"), QStringLiteral("testmic")});
    }

private:
    static bool pactl(const QStringList& arguments)
    {
        QProcess process;
        process.start(QStringLiteral("pactl"), arguments);
        return process.waitForFinished(5000) && process.exitCode() == 0;
    }

    QString m_module;
};

TEST_F(DictationRoadDesktopTest, ALostMicrophoneKeepsWhatWasCaptured)
{
    const SessionID id = startAndWaitForRecording(DictationActivationMode::handsFree, DictationTrigger::hotkey);
    speak();
    TestMicrophoneUnloaded unloaded;
    ASSERT_TRUE(unloaded.unload());
    ASSERT_TRUE(eventually([&] { return road->reportsOf(id).contains(QStringLiteral("micDisconnected")); }, 10s))
        << road->reportsOf(id).join(u',').toStdString();
    finish(id);
}

} // namespace
} // namespace vorela
