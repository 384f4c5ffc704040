#include "Dictation/Input/Recording/testing/test_speech.h"

#include "Foundation/testing/run.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vorela::dictation_testing {
namespace {

constexpr int frameSamples = 160; // 10 ms at 16 kHz
// The test sink sleeps while nothing plays and its monitor then gives no samples, so a recording
// can begin a few frames into the utterance; up to 0.3 s may be missing at its start.
constexpr std::size_t maxLeadFrames = 30;

bool runTool(const QString& program, const QStringList& arguments, QString* error)
{
    if (QStandardPaths::findExecutable(program).isEmpty()) {
        *error = program + QStringLiteral(" is missing (scripts/bootstrap installs it)");
        return false;
    }
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAllStandardError());
        return false;
    }
    return true;
}

std::vector<float> int16ToFloat(const char* data, qsizetype bytes)
{
    std::vector<float> samples(static_cast<std::size_t>(bytes / 2));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        std::int16_t value = 0;
        std::memcpy(&value, data + 2 * i, 2);
        samples[i] = static_cast<float>(value) / 32767.0f;
    }
    return samples;
}

std::vector<double> envelope(const std::vector<float>& samples)
{
    std::vector<double> frames(samples.size() / frameSamples);
    for (std::size_t f = 0; f < frames.size(); ++f) {
        double sum = 0;
        for (std::size_t i = f * frameSamples; i < (f + 1) * frameSamples; ++i)
            sum += double(samples[i]) * double(samples[i]);
        frames[f] = std::sqrt(sum / frameSamples);
    }
    return frames;
}

// Over the stretch where `a` (shifted by `lag` frames) and `b` overlap.
double pearson(const std::vector<double>& a, const std::vector<double>& b, std::ptrdiff_t lag)
{
    const std::size_t skip = lag < 0 ? std::size_t(-lag) : 0;
    const std::size_t start = lag < 0 ? 0 : std::size_t(lag);
    const std::size_t n = std::min(a.size() - skip, b.size() - start);
    double meanA = 0;
    double meanB = 0;
    for (std::size_t i = 0; i < n; ++i) {
        meanA += a[skip + i];
        meanB += b[start + i];
    }
    meanA /= double(n);
    meanB /= double(n);
    double cross = 0;
    double varA = 0;
    double varB = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = a[skip + i] - meanA;
        const double y = b[start + i] - meanB;
        cross += x * y;
        varA += x * x;
        varB += y * y;
    }
    if (varA <= 0 || varB <= 0)
        return 0;
    return cross / std::sqrt(varA * varB);
}

QString modeProblem(const QString& path, mode_t wanted, bool directory)
{
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return path + QStringLiteral(" is missing");
    if (S_ISLNK(info.st_mode))
        return path + QStringLiteral(" is a link");
    if (directory != S_ISDIR(info.st_mode))
        return path + (directory ? QStringLiteral(" is not a folder") : QStringLiteral(" is not a file"));
    const mode_t mode = info.st_mode & 0777;
    if (mode != wanted)
        return path + QStringLiteral(" has mode 0") + QString::number(mode, 8) + QStringLiteral(", not 0")
            + QString::number(wanted, 8);
    return {};
}

} // namespace

std::optional<TestUtterance> makeUtterance(const QString& text, const QString& folder, QString* error)
{
    TestUtterance utterance;
    utterance.wavPath = QDir(folder).filePath(QStringLiteral("utterance.wav"));
    const QString raw = QDir(folder).filePath(QStringLiteral("utterance.raw"));
    if (!runTool(QStringLiteral("flite"),
                 {QStringLiteral("-voice"), QStringLiteral("kal16"), QStringLiteral("-t"), text, QStringLiteral("-o"),
                  utterance.wavPath},
                 error))
        return std::nullopt;
    // flite's header is not always the canonical one: let sox give the bare samples.
    if (!runTool(QStringLiteral("sox"),
                 {utterance.wavPath, QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-r"),
                  QStringLiteral("16000"), QStringLiteral("-e"), QStringLiteral("signed"), QStringLiteral("-b"),
                  QStringLiteral("16"), QStringLiteral("-c"), QStringLiteral("1"), raw},
                 error))
        return std::nullopt;
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read ") + raw;
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    utterance.samples = int16ToFloat(bytes.constData(), bytes.size());
    if (utterance.samples.empty()) {
        *error = QStringLiteral("flite made no speech");
        return std::nullopt;
    }
    return utterance;
}

QString defaultSoundSource()
{
    if (QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty())
        return {};
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("get-default-source")});
    if (!pactl.waitForFinished(3000))
        return {};
    return QString::fromUtf8(pactl.readAllStandardOutput().trimmed());
}

bool playIntoTestMicrophone(const QString& wavPath, QString* error, int limitMs)
{
    if (QStandardPaths::findExecutable(QStringLiteral("paplay")).isEmpty()) {
        *error = QStringLiteral("paplay is missing (scripts/bootstrap installs pulseaudio-utils)");
        return false;
    }
    QProcess player;
    player.start(QStringLiteral("paplay"), {wavPath});
    if (!player.waitForStarted(3000)) {
        *error = QStringLiteral("paplay did not start");
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    while (player.state() != QProcess::NotRunning) {
        if (timer.elapsed() > limitMs) {
            player.kill();
            player.waitForFinished(1000);
            *error = QStringLiteral("paplay took longer than ") + QString::number(limitMs) + QStringLiteral(" ms");
            return false;
        }
        fdn::testing::runUntilIdle();
        QThread::msleep(5);
    }
    if (player.exitStatus() != QProcess::NormalExit || player.exitCode() != 0) {
        *error = QStringLiteral("paplay failed: ") + QString::fromLocal8Bit(player.readAllStandardError());
        return false;
    }
    return true;
}

QByteArray wavPcm(const QByteArray& wav)
{
    if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
        return {};
    qsizetype at = 12;
    while (at + 8 <= wav.size()) {
        std::uint32_t size = 0;
        std::memcpy(&size, wav.constData() + at + 4, 4);
        const QByteArray id = wav.mid(at, 4);
        if (id == "data")
            return wav.mid(at + 8, std::min<qsizetype>(qsizetype(size), wav.size() - at - 8));
        at += 8 + qsizetype(size) + (size % 2);
    }
    return {};
}

std::vector<float> wavSamples(const QByteArray& wav)
{
    const QByteArray pcm = wavPcm(wav);
    return int16ToFloat(pcm.constData(), pcm.size());
}

EnvelopeMatch matchEnvelope(const std::vector<float>& utterance, const std::vector<float>& recording)
{
    const auto played = envelope(utterance);
    const auto recorded = envelope(recording);
    EnvelopeMatch best;
    if (played.empty() || recorded.size() + maxLeadFrames < played.size())
        return best;
    const auto lowest = -std::ptrdiff_t(std::min(maxLeadFrames, played.size() - 1));
    const auto highest = std::ptrdiff_t(recorded.size()) - std::ptrdiff_t(played.size());
    for (std::ptrdiff_t lag = lowest; lag <= highest; ++lag) {
        const double r = pearson(played, recorded, lag);
        if (r > best.correlation) {
            best.correlation = r;
            best.offset = double(lag * frameSamples) / 16000.0;
        }
    }
    return best;
}

QString sessionLogProblems(const QString& logFile, const QString& logsFolder, const QStringList& forbidden,
                           QStringList* lines)
{
    if (auto problem = modeProblem(logFile, 0600, false); !problem.isEmpty())
        return problem;
    const QString root = QDir::cleanPath(logsFolder);
    for (QString folder = QFileInfo(logFile).absolutePath(); folder.startsWith(root);
         folder = QFileInfo(folder).absolutePath()) {
        if (auto problem = modeProblem(folder, 0700, true); !problem.isEmpty())
            return problem;
        if (folder == root)
            break;
    }
    QFile file(logFile);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read ") + logFile;
    const QString text = QString::fromUtf8(file.readAll());
    if (!text.endsWith(u'\n'))
        return QStringLiteral("the log does not end with a line feed");
    const QStringList all = text.left(text.size() - 1).split(u'\n');
    static const QRegularExpression form(
        QStringLiteral(R"(^\[(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)\] \[([A-Z]+)\] ([^|]*)( \| .*)?$)"));
    QString previous;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const auto match = form.match(all[i]);
        if (!match.hasMatch())
            return QStringLiteral("line ") + QString::number(i + 1) + QStringLiteral(" is not in the log form: ")
                + all[i];
        const QString stamp = match.captured(1);
        if (stamp < previous)
            return QStringLiteral("line ") + QString::number(i + 1) + QStringLiteral(" is older than the one before");
        previous = stamp;
        for (const auto& word : forbidden) {
            if (!word.isEmpty() && all[i].contains(word, Qt::CaseInsensitive))
                return QStringLiteral("line ") + QString::number(i + 1) + QStringLiteral(" holds \"") + word
                    + QStringLiteral("\"");
        }
    }
    if (all.isEmpty() || !all.front().contains(QStringLiteral("] Session logger initialized")))
        return QStringLiteral("the log does not begin with its header entry");
    if (lines)
        *lines = all;
    return {};
}

} // namespace vorela::dictation_testing
