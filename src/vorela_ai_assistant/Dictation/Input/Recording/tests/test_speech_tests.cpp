// The checks the desktop dictations rest on: the utterance is found in a recording only where it
// was played, and a session log passes only when it is private, ordered and free of the text.
#include "Dictation/Input/Recording/testing/test_speech.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace vorela::dictation_testing {
namespace {

// Syllable-like bursts of a tone whose loudness follows `pattern`, 80 ms per step.
std::vector<float> bursts(const std::vector<float>& pattern)
{
    std::vector<float> samples;
    for (std::size_t step = 0; step < pattern.size(); ++step) {
        for (int i = 0; i < 1280; ++i)
            samples.push_back(pattern[step] * std::sin(float(samples.size()) * 0.13f));
    }
    return samples;
}

std::vector<float> noise(std::size_t count, float level, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-level, level);
    std::vector<float> samples(count);
    for (auto& sample : samples)
        sample = uniform(random);
    return samples;
}

TEST(TestSpeechTest, TheUtteranceIsFoundWhereItWasPlayedAndNowhereElse)
{
    const auto utterance = bursts({0.1f, 0.6f, 0.2f, 0.0f, 0.8f, 0.4f, 0.7f, 0.0f, 0.3f, 0.9f, 0.1f, 0.5f});
    const auto other = bursts({0.9f, 0.1f, 0.1f, 0.9f, 0.0f, 0.0f, 0.2f, 0.9f, 0.9f, 0.0f, 0.3f, 0.0f});

    // Room noise, the utterance at half its level 0.4 s in, room noise again.
    auto recording = noise(6400, 0.01f, 1);
    for (float sample : utterance)
        recording.push_back(0.5f * sample);
    const auto tail = noise(8000, 0.01f, 2);
    recording.insert(recording.end(), tail.begin(), tail.end());

    const EnvelopeMatch found = matchEnvelope(utterance, recording);
    EXPECT_GT(found.correlation, 0.95);
    EXPECT_NEAR(found.offset, 0.4, 0.011);
    EXPECT_LT(matchEnvelope(other, recording).correlation, utteranceMatchThreshold);
    EXPECT_LT(matchEnvelope(utterance, noise(40000, 0.2f, 3)).correlation, utteranceMatchThreshold);
    EXPECT_EQ(matchEnvelope(utterance, std::vector<float>(800)).correlation, -1);

    // A recording that began 50 ms into the utterance still holds it.
    const std::vector<float> late(utterance.begin() + 800, utterance.end());
    const EnvelopeMatch lateMatch = matchEnvelope(utterance, late);
    EXPECT_GT(lateMatch.correlation, 0.95);
    EXPECT_NEAR(lateMatch.offset, -0.05, 0.011);
}

TEST(TestSpeechTest, WavSamplesComeFromTheDataChunk)
{
    // A header with an extra chunk before "data", as some writers make.
    QByteArray wav("RIFF\0\0\0\0WAVEfmt \x10\0\0\0", 20);
    wav.append(QByteArray(16, '\0'));
    wav.append(QByteArray("LIST\x02\0\0\0xy", 10));
    wav.append(QByteArray("data\x04\0\0\0", 8));
    wav.append(QByteArray("\xff\x7f\x01\x80", 4));
    EXPECT_EQ(wavPcm(wav), QByteArray("\xff\x7f\x01\x80", 4));
    const auto samples = wavSamples(wav);
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_FLOAT_EQ(samples[0], 1.0f);
    EXPECT_FLOAT_EQ(samples[1], -1.0f);
    EXPECT_TRUE(wavPcm(QByteArray("not a wav file at all")).isEmpty());
}

struct LogCase
{
    const char* name;
    QByteArray text;
    QFile::Permissions filePermissions;
    bool link;
    // Empty when the log must pass.
    QString problem;
};

TEST(TestSpeechTest, ASessionLogPassesOnlyWhenPrivateOrderedAndWithoutTheText)
{
    const QByteArray header = "[2026-01-02T03:04:05.000Z] [SYSTEM] Session logger initialized | appVersion=1(1) "
                              "bundleId=x device=d os=6\n";
    const QByteArray later = "[2026-01-02T03:04:06.000Z] [INSERTION] Text inserted | chars=12 words=3\n";
    const QByteArray earlier = "[2026-01-02T03:04:04.000Z] [AUDIO] device event | event=x state=recording\n";
    const auto privateFile = QFile::ReadOwner | QFile::WriteOwner;
    const std::vector<LogCase> cases{
        {"good", header + later, privateFile, false, {}},
        {"readable by others", header + later, privateFile | QFile::ReadOther, false, QStringLiteral("mode 0")},
        {"a link", header + later, privateFile, true, QStringLiteral("is a link")},
        {"out of order", header + later + earlier, privateFile, false, QStringLiteral("older than")},
        {"the transcript", header + "[2026-01-02T03:04:06.000Z] [STT] text=brown fox\n", privateFile, false,
         QStringLiteral("holds \"brown\"")},
        {"no header", later, privateFile, false, QStringLiteral("header entry")},
        {"not the line form", header + "free text\n", privateFile, false, QStringLiteral("not in the log form")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        const QString logs = root.filePath(QStringLiteral("DictationLogs"));
        const QString folder = logs + QStringLiteral("/sessions/ABC");
        ASSERT_TRUE(QDir().mkpath(folder));
        for (const QString& path : QStringList{logs, logs + QStringLiteral("/sessions"), folder})
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString target = c.link ? root.filePath(QStringLiteral("elsewhere.log")) : folder + "/session.log";
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.text);
        file.close();
        QFile::setPermissions(target, c.filePermissions);
        if (c.link) {
            ASSERT_TRUE(QFile::link(target, folder + "/session.log"));
        }

        const QString problem = sessionLogProblems(folder + "/session.log", logs,
                                                   {QStringLiteral("quick"), QStringLiteral("brown")});
        if (c.problem.isEmpty()) {
            EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
        } else {
            EXPECT_TRUE(problem.contains(c.problem)) << problem.toStdString();
        }
    }
}

TEST(TestSpeechTest, AnOpenFolderOnTheWayToTheLogFails)
{
    QTemporaryDir root;
    const QString logs = root.filePath(QStringLiteral("DictationLogs"));
    const QString folder = logs + QStringLiteral("/sessions/ABC");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(folder + "/session.log");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[2026-01-02T03:04:05.000Z] [SYSTEM] Session logger initialized\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    QFile::setPermissions(logs, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // "sessions" keeps mkpath's 0755.
    EXPECT_TRUE(sessionLogProblems(folder + "/session.log", logs, {}).contains(QStringLiteral("sessions has mode")));
}

} // namespace
} // namespace vorela::dictation_testing
