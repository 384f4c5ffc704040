// Speech that starts with the key press keeps its first word, with the start cue on and off: the
// orchestrator over the real road on the headless desktop (network down, PocketSphinx), flite's
// sentences played into the test sink, the key pressed the moment the test microphone hears a
// sentence begin (the sink kept awake), the program's own cue player (heard by the test microphone
// too) when sound effects are on. Short first words ("please", "can") are the ones a late start
// of the capture cuts.
#include "Dictation/Session/Orchestrator/tests/desktop_dictation_road.h"

#include "Dictation/Input/Recording/testing/test_speech.h"
#include "Platform/AudioInput/audio_input.h"
#include "Platform/AudioOutput/audio_output.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <numbers>
#include <thread>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using orchestrator_testing::DesktopDictationRoad;
using orchestrator_testing::DesktopDictationRoadSetup;
using Case = DictationState::Case;

struct Sentence
{
    const char* text;
    const char* firstWord;
};

const Sentence sentences[] = {
    {"please open the door", "please"},
    {"can you open the door", "can"},
    {"open the door", "open"},
};
constexpr int runsPerSentence = 10;

// A sample this loud is the speech, not the silence around it.
constexpr float audible = 0.02f;
// Ahead of each sentence a hum far below the speech (-50 dB, 100 Hz) that the test's own ear hears
// first: the key is pressed then, and the sentence begins at about the press. The ear learns of
// sound a block of the sound server late (10-15 ms here); pressed on the speech itself, the
// sentence would begin before the press.
constexpr float markerLevel = 0.003f;
constexpr int markerSamples = 16000 * 25 / 1000;

QString firstWord(const QString& text)
{
    const QStringList words = text.toLower().split(QRegularExpression(QStringLiteral("[^a-z']+")), Qt::SkipEmptyParts);
    return words.isEmpty() ? QString() : words.first();
}

// Speaks into the test microphone at once: a stream of its own for each sentence, like a cue's,
// while a pacat fed with silence from a thread of its own keeps the test sink from sleeping.
class TestMicrophoneSpeaker
{
public:
    ~TestMicrophoneSpeaker()
    {
        m_stopping = true;
        if (m_keeper.joinable())
            m_keeper.join();
        if (m_pipe)
            pclose(m_pipe);
        m_stream.reset();
    }

    // Empty when ready, otherwise why not.
    QString start()
    {
        // A pacat that dies must fail the write, not end the test program.
        std::signal(SIGPIPE, SIG_IGN);
        m_pipe = popen("pacat --playback --raw --format=s16le --rate=16000 --channels=1 --latency-msec=50", "w");
        if (!m_pipe)
            return QStringLiteral("pacat did not start");
        m_keeper = std::thread([this] {
            const std::vector<std::int16_t> silence(160, 0);
            auto next = std::chrono::steady_clock::now();
            while (!m_stopping) {
                next += std::chrono::milliseconds(10);
                std::this_thread::sleep_until(next);
                if (std::fwrite(silence.data(), sizeof(std::int16_t), silence.size(), m_pipe) != silence.size())
                    return;
                std::fflush(m_pipe);
            }
        });
        try {
            m_output = Platform::makePulseAudioOutput();
        } catch (const std::exception& error) {
            return QStringLiteral("no sound server: ") + QString::fromUtf8(error.what());
        }
        return {};
    }

    void say(const std::vector<float>& samples)
    {
        m_stream.reset();
        m_stream = m_output->openStream(Platform::AudioFormat{1, 16000}, {});
        m_stream->write(QVector<float>(samples.begin(), samples.end()));
        m_stream->drain();
    }

private:
    FILE* m_pipe = nullptr;
    std::thread m_keeper;
    std::atomic<bool> m_stopping = false;
    std::unique_ptr<Platform::AudioOutput> m_output;
    std::unique_ptr<Platform::AudioStream> m_stream;
};

// A record stream of the test's own on the test microphone, in short fragments: it tells when
// the microphone hears the marker before a sentence, which is when the key is pressed.
class TestMicrophoneEar
{
public:
    // Empty when listening, otherwise why not.
    QString start()
    {
        m_input = Platform::makePulseAudioInput();
        try {
            Platform::AudioCaptureRequest request;
            request.sourceIndex = m_input->defaultSourceIndex();
            request.fragment = 5ms;
            Platform::AudioCaptureCallbacks callbacks;
            callbacks.onSamples = [this](const std::int16_t* samples, std::size_t count) {
                if (!m_listening)
                    return;
                const auto loud = [](std::int16_t s) { return std::abs(int(s)) >= int(markerLevel * 0.6f * 32767); };
                if (std::any_of(samples, samples + count, loud))
                    m_listening = false;
            };
            m_stream = m_input->openCapture(request, std::move(callbacks));
        } catch (const std::exception& error) {
            return QStringLiteral("the test microphone cannot be heard: ") + QString::fromUtf8(error.what());
        }
        return {};
    }

    void listen() { m_listening = true; }

    // True once the microphone heard speech after `listen()`, false after `limit`.
    bool awaitSpeech(std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (m_listening) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(200us);
        }
        return true;
    }

private:
    std::shared_ptr<Platform::AudioInput> m_input;
    std::unique_ptr<Platform::AudioCaptureStream> m_stream;
    std::atomic<bool> m_listening = false;
};

DesktopDictationRoadSetup roadSetup(bool soundEffects)
{
    DesktopDictationRoadSetup setup;
    setup.spokenText = QString::fromLatin1(sentences[0].text);
    setup.onDevice = true;
    setup.soundEffects = soundEffects;
    return setup;
}

// A sentence as played (the marker, then the speech) and its speech alone.
struct Spoken
{
    std::vector<float> played;
    std::vector<float> speech;
};

// What a dictation gave: the stored text, or why none, and how much of the sentence's start the
// recording lacks.
struct Dictated
{
    QString text;
    std::optional<double> leadLost;
};

class FirstWordDesktopTest : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(speechFolder.isValid());
        for (const Sentence& sentence : sentences) {
            QString problem;
            const auto utterance = dictation_testing::makeUtterance(QString::fromLatin1(sentence.text),
                                                                    speechFolder.path(), &problem);
            ASSERT_TRUE(utterance) << problem.toStdString();
            // The speech begins at its first clearly audible sample.
            std::vector<float> speech = utterance->samples;
            const auto onset = std::find_if(speech.begin(), speech.end(),
                                            [](float s) { return std::fabs(s) >= audible; });
            speech.erase(speech.begin(), onset);
            ASSERT_FALSE(speech.empty());
            std::vector<float> played(markerSamples);
            for (int i = 0; i < markerSamples; ++i)
                played[std::size_t(i)] = markerLevel * float(std::sin(2 * std::numbers::pi * 100 * i / 16000.0));
            played.insert(played.end(), speech.begin(), speech.end());
            spoken.push_back({std::move(played), std::move(speech)});
        }
        QString problem = road.start();
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        problem = microphone.start();
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        problem = ear.start();
        ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
        // The sink wakes and the paced stream settles.
        road.waitUntil([] { return false; }, 1500ms);
        // The on-device decoder's running mean starts from its model's and follows what it hears:
        // the first utterance after it loads can come back with another first word whatever the
        // recording kept (one recording of "please open the door": "worries open the door" from a
        // fresh decoder, word for word from one that had heard an utterance before). A dictation
        // first, not counted, as a user's earlier one.
        dictateFromThePress(spoken[2]);
    }

    // One hold dictation whose key is pressed as the sentence begins.
    Dictated dictateFromThePress(const Spoken& sentence)
    {
        const std::vector<float>& speech = sentence.speech;
        DictationOrchestrator& orchestrator = road.orchestrator();
        ear.listen();
        microphone.say(sentence.played);
        if (!ear.awaitSpeech(3s))
            return {QStringLiteral("<speech not heard>"), {}};
        orchestrator.startDictation(DictationActivationMode::hold, DictationTrigger::hotkey, false, std::nullopt);
        if (!road.waitUntil([&] { return orchestrator.activeSession().has_value(); }, 20s))
            return {QStringLiteral("<no session>"), {}};
        const QUuid id = orchestrator.activeSession()->id;
        // The sentence and a tail for the recogniser.
        road.waitUntil([] { return false; }, std::chrono::milliseconds(qint64(speech.size()) / 16 + 700));
        if (!road.run(road.orchestrator().releaseHoldSession(3.0, false, id), 30s))
            return {QStringLiteral("<release did not end>"), {}};
        if (!road.waitUntil([&] { return road.stateCase() == Case::idle && !orchestrator.activeSession(); }, 30s))
            return {QStringLiteral("<not idle>"), {}};
        std::optional<DictationSession> row;
        road.waitUntil(
            [&] {
            row = road.storedRow(id);
            return row && row->transcriptionText;
            },
            10s);
        if (!row || !row->transcriptionText)
            return {QStringLiteral("<no text>"), {}};
        Dictated dictated{*row->transcriptionText, {}};
        if (row->audioFilePath) {
            QFile wav(*row->audioFilePath);
            if (wav.open(QIODevice::ReadOnly)) {
                const auto match = dictation_testing::matchEnvelope(speech,
                                                                    dictation_testing::wavSamples(wav.readAll()));
                if (match.correlation > dictation_testing::utteranceMatchThreshold)
                    dictated.leadLost = std::max(0.0, -match.offset);
            }
        }
        return dictated;
    }

    QTemporaryDir speechFolder;
    std::vector<Spoken> spoken;
    DesktopDictationRoad road{roadSetup(GetParam())};
    TestMicrophoneSpeaker microphone;
    TestMicrophoneEar ear;
};

TEST_P(FirstWordDesktopTest, SpeechThatStartsWithTheKeyPressKeepsItsFirstWord)
{
    QStringList lost;
    int kept = 0;
    int runs = 0;
    for (int round = 0; round < runsPerSentence; ++round) {
        for (std::size_t i = 0; i < std::size(sentences); ++i) {
            // The previous dictation and its cues have died away.
            road.waitUntil([] { return false; }, 1200ms);
            const Dictated dictated = dictateFromThePress(spoken[i]);
            ++runs;
            if (firstWord(dictated.text) == QLatin1String(sentences[i].firstWord)) {
                ++kept;
                continue;
            }
            lost << QStringLiteral("\"%1\" heard as \"%2\" (lead lost: %3)")
                        .arg(QString::fromLatin1(sentences[i].text), dictated.text,
                             dictated.leadLost ? QString::number(*dictated.leadLost, 'f', 2) + QStringLiteral(" s")
                                               : QStringLiteral("unknown"));
        }
    }
    RecordProperty("kept", kept);
    std::cout << "first words kept: " << kept << " of " << runs << "\n";
    EXPECT_EQ(kept, runs) << lost.join(QStringLiteral("\n")).toStdString();
}

std::string cueName(const ::testing::TestParamInfo<bool>& param)
{
    return param.param ? "cueOn" : "cueOff";
}

INSTANTIATE_TEST_SUITE_P(StartCue, FirstWordDesktopTest, ::testing::Values(false, true), cueName);

} // namespace
} // namespace vorela
