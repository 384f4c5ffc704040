// The cue player over an output the test ends by hand, its streams opened on the main thread.
#include "Dictation/Session/Orchestrator/dictation_sound_player.h"

#include "DictationSession/dictation_startup_trace.h"
#include "Foundation/raw_value.h"
#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using Platform::AudioStreamState;

// What one stream was given, kept after the stream itself is gone.
struct StreamRecord
{
    Platform::AudioFormat format;
    QVector<float> written;
    bool drained = false;
    bool destroyed = false;
    std::function<void(AudioStreamState)> end;
};

class RecordingStream final : public Platform::AudioStream
{
public:
    RecordingStream(std::shared_ptr<StreamRecord> record, Platform::AudioStreamCallbacks callbacks)
        : m_record(std::move(record))
    {
        std::weak_ptr<bool> alive = m_alive;
        m_record->end = [alive, callbacks](AudioStreamState state) {
            callbacks.executor->post([alive, onEnded = callbacks.onEnded, state] {
                if (alive.lock())
                    onEnded(state);
            });
        };
    }
    ~RecordingStream() override { m_record->destroyed = true; }

    void write(const QVector<float>& samples) override { m_record->written += samples; }
    void drain() override { m_record->drained = true; }
    void stop() override {}
    void setPaused(bool) override {}
    void flush() override {}
    std::chrono::microseconds playedTime() const override { return {}; }

private:
    std::shared_ptr<StreamRecord> m_record;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

class RecordingOutput final : public Platform::AudioOutput
{
public:
    std::unique_ptr<Platform::AudioStream> openStream(const Platform::AudioFormat& format,
                                                      Platform::AudioStreamCallbacks callbacks) override
    {
        if (refuseNext) {
            refuseNext = false;
            throw Platform::AudioOutputError(Platform::AudioOutputError::Kind::StreamFailed, "refused");
        }
        auto record = std::make_shared<StreamRecord>();
        record->format = format;
        streams.push_back(record);
        return std::make_unique<RecordingStream>(record, std::move(callbacks));
    }

    bool refuseNext = false;
    std::vector<std::shared_ptr<StreamRecord>> streams;
};

float peak(const QVector<float>& samples)
{
    float result = 0;
    for (const float s : samples)
        result = std::max(result, std::abs(s));
    return result;
}

class DictationSoundPlayerTest : public fdn::testing::FakeClockTest
{
protected:
    void SetUp() override { clock.setWallTime(QDateTime(QDate(2026, 12, 20), QTime(6, 0), Qt::UTC)); }
    void TearDown() override
    {
        DictationStartupTrace::clearCurrent();
        player.reset();
        fdn::testing::runUntilIdle(clock);
    }

    std::shared_ptr<DictationSoundPlayer> make()
    {
        DictationSoundPlayer::Environment environment;
        environment.soundFile = [this](DictationSound sound) -> std::optional<QByteArray> {
            if (fileOverride)
                return fileOverride(sound);
            return builtInCueFile(sound);
        };
        environment.output = [this]() -> std::shared_ptr<Platform::AudioOutput> {
            ++outputRequests;
            return output;
        };
        environment.streamExecutor = &fdn::mainExecutor();
        environment.clock = &clock;
        environment.logger = fdn::Logger(QStringLiteral("com.vorela.ai-assistant.DictationSoundPlayer"),
                                         std::make_shared<fdn::testing::CapturingLogHandler>(logs));
        player = DictationSoundPlayer::create(std::move(environment));
        return player;
    }

    std::shared_ptr<StreamRecord> lastStream() const
    {
        return output->streams.empty() ? nullptr : output->streams.back();
    }

    std::shared_ptr<RecordingOutput> output = std::make_shared<RecordingOutput>();
    int outputRequests = 0;
    std::function<std::optional<QByteArray>(DictationSound)> fileOverride;
    std::shared_ptr<fdn::testing::CapturedLogLines> logs = std::make_shared<fdn::testing::CapturedLogLines>();
    std::shared_ptr<DictationSoundPlayer> player;
};

TEST_F(DictationSoundPlayerTest, EachCueIsAShortToneOfOurOwnPlayedWholeAtItsVolume)
{
    make();
    const auto decoder = Platform::makeSndfileAudioDecoder();
    for (const DictationSound sound : fdn::allCases<DictationSound>()) {
        SCOPED_TRACE(fdn::rawValue(sound).toStdString());
        const std::optional<QByteArray> file = builtInCueFile(sound);
        ASSERT_TRUE(file.has_value());
        const Platform::DecodedAudio decoded = decoder->decode(*file);
        EXPECT_GT(decoded.durationSeconds(), 0.1);
        EXPECT_LT(decoded.durationSeconds(), 0.5);
        EXPECT_GT(peak(decoded.samples), 0.3f) << "audible";
        ASSERT_TRUE(player->duration(sound).has_value());
        EXPECT_NEAR(std::chrono::duration<double>(*player->duration(sound)).count(), decoded.durationSeconds(), 1e-6);

        player->play(sound, true);
        fdn::testing::runUntilIdle(clock);
        const std::shared_ptr<StreamRecord> stream = lastStream();
        ASSERT_TRUE(stream);
        EXPECT_EQ(stream->format.sampleRate, decoded.sampleRate);
        EXPECT_EQ(stream->format.channels, decoded.channels);
        ASSERT_EQ(stream->written.size(), decoded.samples.size());
        const float volume = sound == DictationSound::error ? 0.5f : 1.0f;
        EXPECT_FLOAT_EQ(peak(stream->written), volume * peak(decoded.samples));
        EXPECT_TRUE(stream->drained);
    }
    EXPECT_EQ(fdn::fromRawValue<DictationSound>(u"notification"), DictationSound::error);
    EXPECT_FALSE(fdn::fromRawValue<DictationSound>(u"error").has_value());
}

TEST_F(DictationSoundPlayerTest, DisabledCuesPlayNothingAndLeaveTheLastCueTime)
{
    make();
    EXPECT_FALSE(player->outputIdleGap().has_value());
    EXPECT_EQ(player->playAwaitingCompletion(DictationSound::startDictation, false), nullptr);
    player->play(DictationSound::endDictation, false);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(output->streams.empty());
    EXPECT_FALSE(player->outputIdleGap().has_value());

    player->play(DictationSound::endDictation, true);
    EXPECT_EQ(player->outputIdleGap(), fdn::Duration(0));
    clock.advance(1500ms);
    EXPECT_EQ(player->outputIdleGap(), fdn::Duration(1500ms));
}

TEST_F(DictationSoundPlayerTest, ATrackedCueFinishesWhenDrainedAndLogsWhenItBecameAudible)
{
    make();
    auto trace = std::make_shared<DictationStartupTrace>(QStringLiteral("test"), clock);
    DictationStartupTrace::setCurrent(trace);
    const std::shared_ptr<DictationCueHandle> handle = player->playAwaitingCompletion(DictationSound::startDictation,
                                                                                      true);
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->firedAt(), clock.wallNow());
    EXPECT_EQ(handle->duration(), player->duration(DictationSound::startDictation));
    fdn::testing::runUntilIdle(clock);
    ASSERT_TRUE(lastStream());
    EXPECT_FALSE(handle->hasFinished()) << "the caller never waits for the sound";

    // The cue is 175 ms long: heard to its end 225 ms after it was fired, it became audible
    // 50 ms after firing.
    clock.advance(225ms);
    lastStream()->end(AudioStreamState::Drained);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(handle->hasFinished());
    EXPECT_EQ(handle->finishedAt(), clock.wallNow());
    EXPECT_TRUE(lastStream()->destroyed) << "a finished stream is let go";

    const QStringList lines = logs->lines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("Start cue audible: fire→audible=50.0ms (cueDuration=175.0ms)")))
        << lines[0].toStdString();
    bool recorded = false;
    for (const DictationStartupTrace::Entry& entry : trace->entries()) {
        if (entry.label == QStringLiteral("cue.audibleStart(derived)")) {
            recorded = true;
            EXPECT_NEAR(entry.offset, 0.050, 0.0015);
        }
    }
    EXPECT_TRUE(recorded);
}

TEST_F(DictationSoundPlayerTest, ASecondStartRestartsTheCueAndLetsTheFirstHandleGoUnfinished)
{
    make();
    const auto first = player->playAwaitingCompletion(DictationSound::startDictation, true);
    fdn::testing::runUntilIdle(clock);
    const std::shared_ptr<StreamRecord> firstStream = lastStream();
    clock.advance(50ms);
    const auto second = player->playAwaitingCompletion(DictationSound::startDictation, true);
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(output->streams.size(), 2u);
    EXPECT_TRUE(firstStream->destroyed) << "the first playback is cut off";
    EXPECT_EQ(lastStream()->written.size(), firstStream->written.size()) << "from the beginning";

    // An end that the first stream reported on its way out changes nothing.
    firstStream->end(AudioStreamState::Stopped);
    lastStream()->end(AudioStreamState::Drained);
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(first->hasFinished());
    EXPECT_TRUE(second->hasFinished());
}

TEST_F(DictationSoundPlayerTest, AStopCutsOffTheCueStillPlayingAndNoLaterOne)
{
    make();
    const auto cue = player->playAwaitingCompletion(DictationSound::startDictation, true);
    fdn::testing::runUntilIdle(clock);
    const std::shared_ptr<StreamRecord> first = lastStream();
    player->stop(DictationSound::startDictation);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(first->destroyed);
    EXPECT_FALSE(cue->hasFinished());

    // A stop of another cue, or one that came before a new start, leaves the new one playing.
    player->playAwaitingCompletion(DictationSound::startDictation, true);
    player->stop(DictationSound::endDictation);
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(output->streams.size(), 2u);
    EXPECT_FALSE(lastStream()->destroyed);
}

struct FailureCase
{
    const char* name;
    // Whether the server refuses the stream outright (else it drops it while playing).
    bool refused;
    // Whether another cue starts before the failure is known.
    bool laterCue;
};

class CueFailureTest : public DictationSoundPlayerTest, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(CueFailureTest, AFailedTrackedCueFinishesAndGivesBackTheEarlierCueTime)
{
    const FailureCase& c = GetParam();
    make();
    player->play(DictationSound::endDictation, true);
    fdn::testing::runUntilIdle(clock);
    clock.advance(2s);

    output->refuseNext = c.refused;
    const auto handle = player->playAwaitingCompletion(DictationSound::startDictation, true);
    clock.advance(1s);
    if (c.laterCue)
        player->play(DictationSound::error, true);
    fdn::testing::runUntilIdle(clock);
    if (!c.refused)
        output->streams[1]->end(AudioStreamState::Failed);
    fdn::testing::runUntilIdle(clock);

    EXPECT_TRUE(handle->hasFinished());
    EXPECT_TRUE(logs->lines().isEmpty()) << "nothing was heard";
    // Two seconds before the failed cue plus one since, or none since the later cue.
    EXPECT_EQ(player->outputIdleGap(), c.laterCue ? fdn::Duration(0) : fdn::Duration(3s));

    player->play(DictationSound::endDictation, true);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(outputRequests, c.refused ? 2 : 1) << "an output that refused a stream is asked for again";
    EXPECT_TRUE(lastStream()->drained) << "the next cue plays";
}

INSTANTIATE_TEST_SUITE_P(
    RefusedOrDropped, CueFailureTest,
    ::testing::Values(FailureCase{"Refused", true, false}, FailureCase{"RefusedThenAnotherCue", true, true},
                      FailureCase{"Dropped", false, false}, FailureCase{"DroppedThenAnotherCue", false, true}),
    [](const ::testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

TEST_F(DictationSoundPlayerTest, AnUntrackedRefusalIsIgnored)
{
    make();
    output->refuseNext = true;
    player->play(DictationSound::error, true);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(player->outputIdleGap(), fdn::Duration(0)) << "the time of an untracked cue stays";
    player->play(DictationSound::error, true);
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(output->streams.size(), 1u);
}

struct MissingFileCase
{
    const char* name;
    std::optional<QByteArray> file;
};

class MissingCueTest : public DictationSoundPlayerTest, public ::testing::WithParamInterface<MissingFileCase>
{
};

TEST_P(MissingCueTest, ACueWithoutAReadableFileIsSilentUntilItsFileCanBeRead)
{
    bool broken = true;
    fileOverride = [&](DictationSound sound) -> std::optional<QByteArray> {
        if (sound == DictationSound::error && broken)
            return GetParam().file;
        return builtInCueFile(sound);
    };
    make();
    EXPECT_FALSE(player->isLoaded(DictationSound::error));
    EXPECT_TRUE(player->isLoaded(DictationSound::startDictation));
    EXPECT_FALSE(player->duration(DictationSound::error).has_value());
    EXPECT_EQ(player->playAwaitingCompletion(DictationSound::error, true), nullptr);
    player->play(DictationSound::error, true);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(output->streams.empty());
    EXPECT_FALSE(player->outputIdleGap().has_value());

    broken = false;
    EXPECT_TRUE(player->playAwaitingCompletion(DictationSound::error, true));
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(output->streams.size(), 1u);
    EXPECT_TRUE(player->isLoaded(DictationSound::error));
}

INSTANTIATE_TEST_SUITE_P(MissingOrUnreadable, MissingCueTest,
                         ::testing::Values(MissingFileCase{"Missing", std::nullopt},
                                           MissingFileCase{"NotAudio", QByteArray("RIFF....WAVEnot really")},
                                           MissingFileCase{"Empty", QByteArray()}),
                         [](const ::testing::TestParamInfo<MissingFileCase>& param) {
    return std::string(param.param.name);
});

} // namespace
} // namespace vorela
