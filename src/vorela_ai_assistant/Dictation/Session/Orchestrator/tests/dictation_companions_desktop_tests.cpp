// The cues heard on the headless desktop's sound server and a copied transcript read back from
// the X clipboard by another program.
#include "Dictation/Session/Orchestrator/dictation_clipboard_service.h"
#include "Dictation/Session/Orchestrator/dictation_sound_player.h"

#include "Foundation/testing/desktop.h"
#include "Foundation/testing/run.h"
#include "PlayerEngine/testing/monitor_recorder.h"
#include "Platform/Clipboard/x11_clipboard.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using speech::testing::MonitorRecorder;

const ::testing::Environment* const awakeSink = ::testing::AddGlobalTestEnvironment(new speech::testing::AwakeSink);

class DictationCueDesktopTest : public ::testing::Test
{
protected:
    // The cues play in real time on the system clock: runs on this one only drain posted work.
    fdn::FakeClock clock;
    void SetUp() override
    {
        try {
            Platform::makePulseAudioOutput();
        } catch (const Platform::AudioOutputError& error) {
            // A missing sound server is a failure: these tests only mean something with one.
            FAIL() << error.what() << " (run under scripts/headless-desktop)";
        }
    }
    void TearDown() override
    {
        player.reset();
        fdn::testing::runUntilIdle(clock);
    }

    std::shared_ptr<DictationSoundPlayer> player = DictationSoundPlayer::create();
};

TEST_F(DictationCueDesktopTest, TheStartCueIsHeardWholeBeforeItsHandleFinishes)
{
    MonitorRecorder monitor;
    ASSERT_TRUE(monitor.start());
    ASSERT_TRUE(monitor.waitForRecording(3s));

    const auto fired = std::chrono::steady_clock::now();
    const std::shared_ptr<DictationCueHandle> handle = player->playAwaitingCompletion(DictationSound::startDictation,
                                                                                      true);
    ASSERT_TRUE(handle);
    ASSERT_TRUE(fdn::testing::eventually([&] { return handle->hasFinished(); }, 5s));
    const auto finished = std::chrono::steady_clock::now();
    ASSERT_TRUE(monitor.waitForQuietAfterSound(100ms, 3s));
    const QVector<float> heard = monitor.stop();

    // Drained means heard: at least the cue's length passed, and the tone reached the sink.
    EXPECT_GE(finished - fired, handle->duration() - 5ms);
    const auto [first, last] = speech::testing::loudSpan(heard);
    ASSERT_GE(first, 0) << "nothing reached the sink";
    const double heardSeconds = double(last - first) / MonitorRecorder::rate;
    EXPECT_NEAR(heardSeconds, std::chrono::duration<double>(handle->duration()).count(), 0.03);
    EXPECT_LE(monitor.timeOf(last), finished + 50ms) << "the handle finished before the end was heard";
}

TEST_F(DictationCueDesktopTest, AnOutputThatCannotOpenAStreamFinishesTheCueUnheard)
{
    DictationSoundPlayer::Environment environment;
    environment.output = [] {
        Platform::PulseAudioOutputOptions options;
        options.server = QStringLiteral("unix:/nonexistent/vorela-no-server");
        options.timeout = 500ms;
        return std::shared_ptr<Platform::AudioOutput>(Platform::makePulseAudioOutput(options));
    };
    auto unheard = DictationSoundPlayer::create(std::move(environment));
    const auto handle = unheard->playAwaitingCompletion(DictationSound::startDictation, true);
    ASSERT_TRUE(handle);
    ASSERT_TRUE(fdn::testing::eventually([&] { return handle->hasFinished(); }, 5s));
    EXPECT_FALSE(unheard->outputIdleGap().has_value()) << "the failed cue's time is taken back";
}

TEST(DictationClipboardDesktopTest, ACopiedTranscriptIsPlainTextForEveryReader)
{
    fdn::FakeClock clock; // drains only: the clipboard runs in real time
    ASSERT_TRUE(fdn::testing::hasXDisplay()) << "needs an X display (scripts/headless-desktop)";
    auto clipboard = std::make_shared<Platform::Clipboard::X11Clipboard>();
    ASSERT_TRUE(fdn::testing::eventually([&] { return clipboard->isConnected(); }, 5s));
    DictationClipboardService service(clipboard);
    const QString text = QString::fromUtf8(" Grüße aus dem Diktat ");
    ASSERT_TRUE(service.copyIfEnabled(text, true));

    auto read = [&clock](const QString& target) {
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"),
                    {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"), target,
                     QStringLiteral("-o")});
        xclip.closeWriteChannel();
        QByteArray out;
        while (xclip.state() != QProcess::NotRunning || xclip.bytesAvailable() > 0) {
            fdn::testing::runUntilIdle(clock);
            xclip.waitForReadyRead(20);
            out += xclip.readAllStandardOutput();
        }
        return out;
    };
    QByteArray got;
    ASSERT_TRUE(fdn::testing::eventually(
        [&] {
        got = read(QStringLiteral("UTF8_STRING"));
        return !got.isEmpty();
        },
        5s));
    EXPECT_EQ(QString::fromUtf8(got), text);

    const QByteArray targets = read(QStringLiteral("TARGETS"));
    for (const QByteArray& target : Platform::Clipboard::textTargets())
        EXPECT_TRUE(targets.contains(target)) << targets.toStdString();
    EXPECT_FALSE(targets.contains("Concealed")) << targets.toStdString();
    EXPECT_FALSE(targets.contains("passwordManagerHint")) << targets.toStdString();
    clipboard->stop();
}

} // namespace
} // namespace vorela
