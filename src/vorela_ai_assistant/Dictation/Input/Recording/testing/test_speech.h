#pragma once
// Speech for dictations on the headless desktop's test microphone: an utterance made at run time
// with flite, played into the test sink (whose monitor is "testmic"), and the checks that a
// recording holds it. Every function reports a missing tool as an error, never as a skip.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vorela::dictation_testing {

struct TestUtterance
{
    // The flite WAV file, ready for paplay.
    QString wavPath;
    // 16 kHz mono, each 16-bit value / 32767.
    std::vector<float> samples;
    double seconds() const { return double(samples.size()) / 16000.0; }
};

// Empty with `error` set when flite or sox is missing or fails.
std::optional<TestUtterance> makeUtterance(const QString& text, const QString& folder, QString* error);

// The answer of `pactl get-default-source` (empty when pactl is missing or fails).
QString defaultSoundSource();

// Plays the file into the default sink and waits for the player to end, running the main
// thread's events meanwhile; false with `error` set when paplay is missing, fails or takes longer
// than `limitMs`.
bool playIntoTestMicrophone(const QString& wavPath, QString* error, int limitMs = 20000);

// The 16-bit little-endian samples of a WAV file's "data" chunk as floats; empty when the bytes
// are no RIFF/WAVE file with one.
std::vector<float> wavSamples(const QByteArray& wav);
// The "data" chunk's bytes unchanged; empty as above.
QByteArray wavPcm(const QByteArray& wav);

// How well the played utterance's loudness contour (10 ms RMS frames) lines up with some stretch
// of the recording: the best Pearson correlation over every offset, the utterance's first 0.3 s
// allowed to precede the recording; -1 when the recording is shorter than that. Loudness
// contours survive the sound server's resampling and gain, where sample-exact comparison would not.
struct EnvelopeMatch
{
    double correlation = -1;
    // Seconds into the recording where the utterance begins; negative when it began before.
    double offset = 0;
};
EnvelopeMatch matchEnvelope(const std::vector<float>& utterance, const std::vector<float>& recording);
// The correlation above which a recording counts as holding the utterance.
inline constexpr double utteranceMatchThreshold = 0.8;

// Reads a private session log and says what is wrong with it: empty when the file is 0600 and
// not a link, every folder from `logsFolder` down to it 0700, its lines in the shared form with
// non-decreasing timestamps, the first of them "Session logger initialized", and none holds any
// of `forbidden` (transcript text must never reach it).
QString sessionLogProblems(const QString& logFile, const QString& logsFolder, const QStringList& forbidden,
                           QStringList* lines = nullptr);

} // namespace vorela::dictation_testing
