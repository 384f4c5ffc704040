// The voice steps' sample adapter over the preview player with a scripted fetch and the
// in-memory sound output.
#include "Onboarding/Adapters/app_onboarding_voice_preview_service.h"

#include "TextToSpeechFlow/tests/fake_sample_fetch.h"

#include "Platform/AudioOutput/fake_audio_output.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using fdn::testing::runTask;
using fdn::testing::runUntilIdle;
using OnboardingFlow::OnboardingVoice;
using OnboardingFlow::VoicePreviewPlayback;
using OnboardingFlow::VoicePreviewPlaybackState;
using Platform::AudioStreamState;
using TextToSpeechFlow::testing::FakeFetch;
using TextToSpeechFlow::testing::toneWav;
using PS = VoicePreviewPlaybackState;

// Gathers what a stream yields, as it arrives; take() hands over what came since the last take.
template<typename T>
class Collector
{
public:
    explicit Collector(fdn::AsyncStream<T> stream)
    {
        m_task = fdn::spawn(
            fdn::mainExecutor(),
            [values = m_values, stream = std::move(stream)](std::stop_token token) mutable -> QCoro::Task<void> {
                while (true) {
                    const auto value = co_await stream.next(token);
                    if (!value)
                        co_return;
                    values->push_back(*value);
                }
            });
        runUntilIdle();
    }
    ~Collector() { m_task.cancel(); }
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    std::vector<T> take()
    {
        runUntilIdle();
        return std::exchange(*m_values, {});
    }

private:
    std::shared_ptr<std::vector<T>> m_values = std::make_shared<std::vector<T>>();
    fdn::TaskHandle<void> m_task;
};

OnboardingVoice voice(const QString& id, std::optional<QUrl> url)
{
    OnboardingVoice out;
    out.id = id;
    out.previewURL = std::move(url);
    return out;
}

QByteArray envelope(const QByteArray& payload)
{
    QByteArray out("\x0A", 1);
    quint64 length = payload.size();
    do {
        char byte = char(length & 0x7F);
        length >>= 7;
        if (length)
            byte = char(byte | 0x80);
        out.append(byte);
    } while (length);
    return out + payload;
}

class AppOnboardingVoicePreviewServiceTest : public ::testing::Test
{
protected:
    AppOnboardingVoicePreviewServiceTest()
    {
        TextToSpeechFlow::VoicePreviewPlayer::Environment environment;
        environment.fetch = fetch.function();
        environment.output = [this] { return output; };
        environment.streamExecutor = &fdn::mainExecutor();
        service = std::make_unique<AppOnboardingVoicePreviewService>(std::move(environment));
    }

    FakeFetch fetch;
    std::shared_ptr<Platform::FakeAudioOutput> output = std::make_shared<Platform::FakeAudioOutput>();
    std::unique_ptr<AppOnboardingVoicePreviewService> service;
    const QUrl sample{QStringLiteral("https://samples.example/ada.wav")};
};

TEST(AppOnboardingVoicePreviewPayload, UnwrapsOnlyAWellFormedEnvelope)
{
    const QByteArray wav = toneWav();
    const QByteArray mp3("ID3\x04rest", 8);
    const QByteArray frame("\xFF\xFB\x90\x00", 4);
    struct Case
    {
        const char* name;
        QByteArray in;
        QByteArray out;
    };
    const std::vector<Case> cases{
        {"plain wav", wav, wav},
        {"plain mp3", mp3, mp3},
        {"frame sync", frame, frame},
        {"enveloped wav", envelope(wav), wav},
        {"enveloped with trailing fields", envelope(mp3) + QByteArray("\x12\x01x", 3), mp3},
        {"length past the end",
         QByteArray("\x0A\x09"
                    "abc",
                    5),
         QByteArray("\x0A\x09"
                    "abc",
                    5)},
        {"zero length", QByteArray("\x0A\x00zz", 4), QByteArray("\x0A\x00zz", 4)},
        {"varint too long", QByteArray("\x0A\xFF\xFF\xFF\xFF\xFF\x01", 7),
         QByteArray("\x0A\xFF\xFF\xFF\xFF\xFF\x01", 7)},
        {"html", QByteArray("<html>404</html>"), QByteArray("<html>404</html>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppOnboardingVoicePreviewService::unwrapAudioPayload(c.in), c.out);
    }
}

TEST(AppOnboardingVoicePreviewPayload, MapsPowerToTheMetersLevel)
{
    EXPECT_FLOAT_EQ(AppOnboardingVoicePreviewService::level(0), 1.0F);
    EXPECT_FLOAT_EQ(AppOnboardingVoicePreviewService::level(-30), 0.5F);
    EXPECT_FLOAT_EQ(AppOnboardingVoicePreviewService::level(-60), 0.0F);
    EXPECT_FLOAT_EQ(AppOnboardingVoicePreviewService::level(-120), 0.0F);
    EXPECT_FLOAT_EQ(AppOnboardingVoicePreviewService::level(std::nanf("")), 0.0F);
}

TEST_F(AppOnboardingVoicePreviewServiceTest, EverySubscriberHearsASampleFromLoadingToIdle)
{
    Collector<VoicePreviewPlayback> first(service->playbackStates());
    Collector<VoicePreviewPlayback> second(service->playbackStates());
    Collector<float> levels(service->audioLevels());
    runTask(service->play(voice(QStringLiteral("ada"), sample), 1.5F));
    runUntilIdle();
    ASSERT_EQ(fetch.requests.size(), 1U);
    fetch.answer(0, envelope(toneWav()));
    ASSERT_EQ(output->streams.size(), 1U);
    output->streams[0]->finish(AudioStreamState::Drained);
    runUntilIdle();

    const std::vector<VoicePreviewPlayback> expected{
        {QStringLiteral("ada"), PS::loading}, {QStringLiteral("ada"), PS::playing}, {QStringLiteral("ada"), PS::idle}};
    EXPECT_EQ(first.take(), expected);
    EXPECT_EQ(second.take(), expected);
    const std::vector<float> heard = levels.take();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), 0.0F) << "the meter falls back when the sample ends";

    runTask(service->playAtCurrentRate(voice(QStringLiteral("bo"), sample)));
    runUntilIdle();
    EXPECT_EQ(fetch.requests.size(), 2U);
    service->stop();
    runUntilIdle();
    EXPECT_EQ(
        first.take(),
        (std::vector<VoicePreviewPlayback>{{QStringLiteral("bo"), PS::loading}, {QStringLiteral("bo"), PS::idle}}));
    EXPECT_TRUE(fetch.requests[1]->cancelled);
}

TEST_F(AppOnboardingVoicePreviewServiceTest, SamplesThatCannotPlayReportFailedThenIdle)
{
    struct Case
    {
        const char* name;
        std::optional<QUrl> url;
        std::optional<QByteArray> body;
        bool fetched;
    };
    const std::vector<Case> cases{
        {"no sample address", std::nullopt, std::nullopt, false},
        {"not a web address", QUrl::fromLocalFile(QStringLiteral("/etc/passwd")), std::nullopt, false},
        {"refused", sample, std::nullopt, true},
        {"error page", sample, QByteArray("<html><body>404 Not Found</body></html>"), true},
        {"truncated", sample, toneWav().left(40), true},
    };
    Collector<VoicePreviewPlayback> states(service->playbackStates());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t requests = fetch.requests.size();
        runTask(service->play(voice(QStringLiteral("v"), c.url), 1.0F));
        runUntilIdle();
        ASSERT_EQ(fetch.requests.size(), requests + (c.fetched ? 1 : 0));
        if (c.fetched)
            fetch.answer(requests, c.body);
        std::vector<VoicePreviewPlayback> seen = states.take();
        if (!seen.empty() && seen.front().state == PS::loading)
            seen.erase(seen.begin());
        EXPECT_EQ(
            seen,
            (std::vector<VoicePreviewPlayback>{{QStringLiteral("v"), PS::failed}, {QStringLiteral("v"), PS::idle}}));
        EXPECT_TRUE(output->streams.empty());
    }
}

} // namespace
} // namespace vorela
