#include "DictationSession/dictation_input_gain.h"
#include "DictationSession/lid_state.h"

#include "Foundation/testing/log_capture.h"
#include "Platform/AudioInput/fake_audio_input.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vorela {
namespace {

class InputGainTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Before the reads' logger is first made, so it writes here.
        fdn::LoggingSystem::bootstrap([](const QString& label) {
            labels().append(label);
            return std::make_unique<fdn::testing::CapturingLogHandler>(captured());
        });
    }
    static QStringList& labels()
    {
        static QStringList made;
        return made;
    }
    static std::shared_ptr<fdn::testing::CapturedLogLines> captured()
    {
        static const auto lines = std::make_shared<fdn::testing::CapturedLogLines>();
        return lines;
    }
    QStringList newLines() const { return captured()->lines().mid(m_linesBefore); }

    Platform::FakeAudioInput input;
    qsizetype m_linesBefore = captured()->lines().size();
};

TEST_F(InputGainTest, ReadsMuteAndVolume)
{
    input.putSource(Platform::fakeSource(3, QStringLiteral("alsa_input.pci"), QStringLiteral("Internal Microphone")));
    input.muted[3] = true;
    input.volumes[3] = 0.25f;
    const AudioInputDeviceCaptureState state{CoreAudioInputGain::readMuteState(input, 3),
                                             CoreAudioInputGain::readVolume(input, 3)};
    EXPECT_EQ(state, (AudioInputDeviceCaptureState{true, 0.25f}));
    EXPECT_NE(state, (AudioInputDeviceCaptureState{true, std::nullopt}));
    input.muted[3] = false;
    EXPECT_EQ(CoreAudioInputGain::readMuteState(input, 3), false);
    EXPECT_TRUE(newLines().isEmpty());
}

TEST_F(InputGainTest, AFailedReadOfAPresentDeviceWritesOneDebugLine)
{
    input.putSource(Platform::fakeSource(3, QStringLiteral("alsa_input.pci"), QStringLiteral("Internal Microphone")));
    EXPECT_EQ(CoreAudioInputGain::readMuteState(input, 3), std::nullopt);
    EXPECT_EQ(CoreAudioInputGain::readVolume(input, 3), std::nullopt);
    const QStringList lines = newLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(labels().contains(QStringLiteral("com.vorela.ai-assistant.CoreAudioInputGain")));
    EXPECT_TRUE(lines[0].contains(QStringLiteral("Failed to read mute state on device 3: OSStatus 2003329396")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("Failed to read input volume on device 3: OSStatus 2003329396")))
        << lines[1].toStdString();
}

TEST_F(InputGainTest, ADeviceThatIsGoneAnswersNoneSilently)
{
    EXPECT_EQ(CoreAudioInputGain::readMuteState(input, 8), std::nullopt);
    EXPECT_EQ(CoreAudioInputGain::readVolume(input, 8), std::nullopt);
    EXPECT_TRUE(newLines().isEmpty());
}

TEST(LidStateTest, AcpiLidButtons)
{
    const auto write = [](const QString& folder, const QString& lid, const QByteArray& text) {
        ASSERT_TRUE(QDir(folder).mkpath(lid));
        QFile file(folder + u'/' + lid + QStringLiteral("/state"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    QTemporaryDir root;
    const QString none = root.filePath(QStringLiteral("none"));
    EXPECT_EQ(acpiLidClosed(none), std::nullopt) << "no lid folder";

    const QString open = root.filePath(QStringLiteral("open"));
    write(open, QStringLiteral("LID0"), "state:      open\n");
    EXPECT_EQ(acpiLidClosed(open), false);

    const QString closed = root.filePath(QStringLiteral("closed"));
    write(closed, QStringLiteral("LID0"), "state:      open\n");
    write(closed, QStringLiteral("LID1"), "state:      closed\n");
    EXPECT_EQ(acpiLidClosed(closed), true) << "any closed lid";

    const QString odd = root.filePath(QStringLiteral("odd"));
    write(odd, QStringLiteral("LID0"), QByteArray(100000, 'x'));
    EXPECT_EQ(acpiLidClosed(odd), std::nullopt);
}

} // namespace
} // namespace vorela
