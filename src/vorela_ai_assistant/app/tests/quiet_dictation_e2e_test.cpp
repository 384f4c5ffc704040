// A quiet microphone in the real executable on the headless desktop: the user's speech reaches the
// program at -46.6 dBFS, under the -45 dBFS floor the on-device replay keeps for audio without
// speech, while fn is held in a GTK3 field. A minute of it over the voice-typing stand-in that
// hears speech as it arrives (as scripts/run's does) is typed whole; a sentence whose cloud final
// never comes (with or without partial text before) is heard again on the device and typed (and
// when the device hears nothing, its partials are typed and the pill says so); with
// the network down from the start, the on-device recogniser that hears the sentence as it is
// captured types it too.
#include "accessible_vorela.h"
#include "dictation_desktop.h"
#include "e2e_support.h"
#include "read_aloud_desktop.h"

#include "Dictation/Recognition/OnDeviceSTT/tests/on_device_stt_test_support.h"
#include "OnlineServiceStandIns/voice_typing_service_fake.h"
#include "Platform/SpeechRecognition/speech_recognizer.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace vorela::e2e {
namespace {

using namespace std::chrono_literals;
namespace sr = Platform::SpeechRecognition;

// The level of the dictations that were lost.
constexpr double quietDBFS = -46.6;

using on_device_testing::matchedWords;
using on_device_testing::wordsOf;

class QuietDictationEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "needs scripts/headless-desktop";
        ASSERT_TRUE(user.stored());
        ASSERT_TRUE(Platform::Accessibility::testing::setAccessibilityEnabled(true));
        ASSERT_TRUE(desktop.start());
        const QString microphoneProblem = microphone.start();
        ASSERT_TRUE(microphoneProblem.isEmpty()) << microphoneProblem.toStdString();
    }

    // `text` spoken by flite at `dbfs`, as a file for the microphone.
    void speakQuietly(const QString& text, double dbfs = quietDBFS)
    {
        QString problem;
        utterance = dictation_testing::makeUtterance(text, speech.path(), &problem);
        ASSERT_TRUE(utterance) << problem.toStdString();
        double sum = 0;
        for (const float sample : utterance->samples)
            sum += double(sample) * double(sample);
        const double factor = std::pow(10.0, dbfs / 20.0) / std::sqrt(sum / double(utterance->samples.size()));
        quietFile = speech.filePath(QStringLiteral("quiet.wav"));
        ASSERT_EQ(
            QProcess::execute(QStringLiteral("sox"),
                              {QStringLiteral("-v"), QString::number(factor, 'f', 6), utterance->wavPath, quietFile}),
            0);
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment e = applicationEnvironment(user);
        e.insert(QStringLiteral("VORELA_TEST_VOICE_TYPING_WS_URL"), standIn.url().toString());
        return e;
    }

    // Holds fn, and once the microphone delivers and the start cue has sounded (on a busy machine
    // each takes seconds) plays the quiet speech into it, then lets go; what the field gained, once
    // it has changed and then stayed for two seconds.
    QString dictateInto(DictationTarget& field, const Application& vorela)
    {
        const QString before = field.text();
        EXPECT_TRUE(holdFnUntilTheStartCue(keys, vorela));
        EXPECT_TRUE(microphone.startSpeaking(quietFile));
        EXPECT_TRUE(microphone.waitUntilSpoken(std::chrono::milliseconds(qint64(utterance->seconds() * 1000)) + 30s));
        settle(300ms);
        keys.releaseFn();
        fdn::testing::eventually([&] { return field.text() != before; }, 60s);
        fdn::testing::eventually([&] { return field.text(), field.nowMs() - field.changedAtMs() >= 2000; }, 20s);
        return field.text().mid(before.size());
    }

    // The quiet sentence dictated into a GTK3 field, the program started through `launcher`: most
    // of its words typed.
    void dictateTheQuietSentence(Application& vorela, const QStringList& launcher = {})
    {
        ASSERT_NO_FATAL_FAILURE(speakQuietly(quietSentence));
        DictationTarget field;
        ASSERT_TRUE(field.start());
        ASSERT_TRUE(startFocused(vorela, environment(), field.window(), launcher));
        const QString typed = dictateInto(field, vorela);
        EXPECT_GE(matchedWords(quietSentence, typed) * 10, int(wordsOf(quietSentence).size()) * 6)
            << typed.toStdString() << "\n"
            << vorela.logs().toStdString();
    }

    // The stand-in hearing the speech as it arrives with the decoder scripts/run gives it.
    void letTheStandInRecognise()
    {
        auto recognizer = sr::makePocketSphinxRecognizer(sr::PocketSphinxModel::installedUsEnglish());
        fdn::testing::runTask(recognizer->prepare(), {30s});
        ASSERT_TRUE(sr::holdsLoadedDecoder(*recognizer))
            << "pocketsphinx-en-us is missing (scripts/bootstrap installs it)";
        standIn.recognizeFinalWith(recognizer, Platform::ServiceFakes::sideBySidePocketSphinxDecoders());
    }

    // A minute of quiet speech for the microphone, and the stand-in hearing it.
    void speakAQuietMinuteToTheStandIn()
    {
        QStringList sentences;
        for (int round = 0; round < 6; ++round) {
            sentences << QStringLiteral("please send the quarterly report to the whole team before friday.")
                      << QStringLiteral("the weather will be sunny with a light wind in the afternoon.")
                      << QStringLiteral("we should meet again next week to talk about the new project.");
        }
        minute = sentences.join(u' ');
        ASSERT_NO_FATAL_FAILURE(speakQuietly(minute));
        ASSERT_GE(utterance->seconds(), 55.0);
        ASSERT_NO_FATAL_FAILURE(letTheStandInRecognise());
    }

    // None of the minute lost: the decoder mishears about one word in four, it drops none of it.
    void expectTheWholeMinute(const QString& heard, const QByteArray& logs) const
    {
        const int words = int(wordsOf(minute).size());
        EXPECT_GE(wordsOf(heard).size(), words * 3 / 4) << heard.toStdString() << "\n" << logs.toStdString();
        EXPECT_GE(matchedWords(minute, heard) * 2, words) << heard.toStdString();
    }

    QString minute;
    const QString quietSentence = QStringLiteral("open the door and close the window then turn off the light");

    UserFolders folders;
    SignedInUser user;
    Desktop desktop;
    SpeechMicrophone microphone;
    QTemporaryDir speech;
    std::optional<dictation_testing::TestUtterance> utterance;
    QString quietFile;
    Platform::ServiceFakes::VoiceTypingServiceFake standIn{[](const QString& token) { return !token.isEmpty(); }};
    DictationKeys keys;
};

TEST_F(QuietDictationEndToEnd, AMinuteOfQuietSpeechOverTheCloudIsTypedWhole)
{
    ASSERT_NO_FATAL_FAILURE(speakAQuietMinuteToTheStandIn());
    DictationTarget field;
    ASSERT_TRUE(field.start());
    Application vorela;
    ASSERT_TRUE(startFocused(vorela, environment(), field.window()));

    const QString typed = dictateInto(field, vorela);
    expectTheWholeMinute(typed, vorela.logs());
    EXPECT_FALSE(sessionLogsText(vorela.dataHome()).contains(QStringLiteral("degrading to accumulated partials")));
}

// Retry sends the whole recording at once, faster than it was spoken: the row gets every sentence
// back.
TEST_F(QuietDictationEndToEnd, HomesRetryOfAQuietMinuteOverTheCloudGivesItWholeBack)
{
    ASSERT_NO_FATAL_FAILURE(speakAQuietMinuteToTheStandIn());
    DictationTarget field;
    ASSERT_TRUE(field.start());
    QString dataHome;
    {
        Application vorela;
        ASSERT_TRUE(startFocused(vorela, environment(), field.window()));
        dataHome = vorela.dataHome();
        dictateInto(field, vorela);
        ASSERT_TRUE(vorela.quit());
    }
    ASSERT_EQ(storedDictations(dataHome).size(), 1);

    statusbar::testing::SniHostProbe host;
    ASSERT_TRUE(host.start(QStringLiteral(VORELA_SNI_WATCHER)));
    RunningVorela home(user, host, QStringLiteral(VORELA_EXECUTABLE), voiceTypingAt(standIn.url()));
    ASSERT_TRUE(homeOpensFromTheTray(home)) << home.error() << home.logs().toStdString();
    const qsizetype logsBefore = home.logs().size();
    ASSERT_NO_FATAL_FAILURE(pressRetryOnHome(home));
    // The row is rewritten once Retry says how long its text is.
    qsizetype length = -1;
    ASSERT_TRUE(fdn::testing::eventually(
        [&] {
        const QString logs = QString::fromUtf8(home.logs().mid(logsBefore));
        const QRegularExpressionMatch said =
            QRegularExpression(QStringLiteral("retry transcription: [a-z ]+ succeeded \\| textLength=(\\d+)"))
                .match(logs);
        length = said.hasMatch() ? said.captured(1).toLongLong() : -1;
        return length >= 0 || logs.contains(QStringLiteral("retry transcription: offline fallback returned empty"));
        },
        120s))
        << home.logs().toStdString();
    ASSERT_GE(length, 0) << home.logs().toStdString();
    QString text;
    EXPECT_TRUE(fdn::testing::eventually(
        [&] {
        text = succeededTranscript(dataHome);
        return text.size() == length;
        },
        20s))
        << storedDictations(dataHome).join('\n').toStdString();
    // Whether the cloud's final or the device's replay gave it (a busy machine can make the final
    // late), the row holds the whole minute, never the partials heard before the wait ran out.
    expectTheWholeMinute(text, home.logs());
    EXPECT_TRUE(home.quit());
}

TEST_F(QuietDictationEndToEnd, AQuietSentenceWhoseCloudFinalNeverComesIsHeardOnTheDevice)
{
    standIn.setFinalMode(Platform::ServiceFakes::VoiceTypingServiceFake::FinalMode::missing);
    Application vorela;
    ASSERT_NO_FATAL_FAILURE(dictateTheQuietSentence(vorela));
    EXPECT_TRUE(
        sessionLogsText(vorela.dataHome())
            .contains(QStringLiteral("fallbackTranscribeOffline below speech floor - voice detector heard speech")));
}

// The stand-in sends partial text as the audio arrives, never the final: the device hears the
// recording again, and its text is typed and kept, not the partials.
TEST_F(QuietDictationEndToEnd, AQuietSentenceWithPartialsButNoFinalIsTypedFromTheDevice)
{
    standIn.setPartialText(QStringLiteral("open"));
    standIn.setFinalMode(Platform::ServiceFakes::VoiceTypingServiceFake::FinalMode::missing);
    Application vorela;
    ASSERT_NO_FATAL_FAILURE(dictateTheQuietSentence(vorela));
    ASSERT_TRUE(vorela.quit());
    const QStringList rows = storedDictations(vorela.dataHome());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows.first().endsWith(QStringLiteral("|PocketSphinx (offline fallback)")))
        << rows.first().toStdString();
    EXPECT_TRUE(sessionLogsText(vorela.dataHome()).contains(QStringLiteral("Final transcription missing - degrading")))
        << "the partials came";
}

// Partial text and no final, and speech too faint for the device to hear: the partials are typed,
// and the pill says the words may be short of the recording, which Home keeps for a retry.
TEST_F(QuietDictationEndToEnd, PartialsTypedBecauseTheDeviceHeardNothingAreToldOnThePill)
{
    standIn.setPartialText(QStringLiteral("open"));
    standIn.setFinalMode(Platform::ServiceFakes::VoiceTypingServiceFake::FinalMode::missing);
    ASSERT_NO_FATAL_FAILURE(speakQuietly(quietSentence, -85.0));
    Application vorela;
    DictationTarget field;
    ASSERT_TRUE(field.start());
    ASSERT_TRUE(startFocused(vorela, environment(), field.window()));
    const QString typed = dictateInto(field, vorela);
    EXPECT_EQ(typed.trimmed(), QStringLiteral("open")) << vorela.logs().toStdString();
    EXPECT_TRUE(fdn::testing::eventually([&] { return vorela.logs().contains("tooltip=partialText"); }, 10s))
        << vorela.logs().toStdString();
    EXPECT_TRUE(sessionLogsText(vorela.dataHome())
                    .contains(QStringLiteral("Device replay gave nothing - typing the partial text")));
}

// No network from the start (a network namespace of its own): the recogniser on the device hears
// the sentence while fn is held, at the level it hears speech at.
TEST_F(QuietDictationEndToEnd, AQuietSentenceDictatedWithTheNetworkDownIsTypedFromTheDevice)
{
    ASSERT_EQ(QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-cn"), QStringLiteral("true")}), 0)
        << "unshare -cn refused (no user namespaces here)";
    Application vorela;
    ASSERT_NO_FATAL_FAILURE(dictateTheQuietSentence(vorela, {QStringLiteral("unshare"), QStringLiteral("-cn")}));
    EXPECT_TRUE(standIn.connections().empty());
}

} // namespace
} // namespace vorela::e2e
