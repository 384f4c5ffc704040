#include "Dictation/Recognition/OnDeviceSTT/audio_silence_padder.h"

#include "Dictation/Recognition/OnDeviceSTT/wav_audio.h"

#include "Foundation/private_files.h"

#include <QFile>
#include <QUuid>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace vorela::AudioSilencePadder {
namespace {

constexpr double maximumFrames = double(std::numeric_limits<std::uint32_t>::max());

QString errnoText(int number)
{
    return QString::fromLocal8Bit(std::strerror(number));
}

// Empties the folder open at `fd` and closes it.
void emptyFolder(int fd)
{
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    while (dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        if (::unlinkat(fd, name, 0) == 0 || (errno != EISDIR && errno != EPERM))
            continue;
        const int child = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0)
            continue;
        emptyFolder(child);
        ::unlinkat(fd, name, AT_REMOVEDIR);
    }
    ::closedir(dir);
}

} // namespace

PadResult padFile(const QString& input, const QString& into, double padSeconds)
{
    WavReadResult read = readWavFile(input);
    if (!read.audio)
        return {std::nullopt, read.error};
    const WavAudio& audio = *read.audio;
    const double wanted = std::round(padSeconds * static_cast<double>(audio.sampleRate));
    if (wanted > maximumFrames || static_cast<double>(audio.frameCount()) > maximumFrames)
        return {std::nullopt, QStringLiteral("audio too long to pad")};
    const qint64 silenceFrames = wanted > 0 ? static_cast<qint64>(wanted) : 0;

    WavAudio padded = audio;
    const qint64 silenceBytes = silenceFrames * audio.bytesPerFrame();
    padded.data = QByteArray(silenceBytes, '\0');
    padded.data.append(audio.data);
    padded.data.append(QByteArray(silenceBytes, '\0'));
    const QByteArray bytes = wavBytes(padded);
    if (bytes.isEmpty())
        return {std::nullopt, QStringLiteral("padded audio does not fit a WAV file")};

    const QString path = into + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
        + QStringLiteral(".wav");
    const int fd = fdn::files::openPrivateFile(path, O_WRONLY | O_EXCL);
    if (fd < 0)
        return {std::nullopt, errnoText(errno)};
    QFile output;
    if (!output.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {std::nullopt, output.errorString()};
    }
    if (output.write(bytes) != bytes.size() || !output.flush())
        return {std::nullopt, output.errorString()};
    return {path, {}};
}

std::optional<double> rmsDBFS(const QString& path)
{
    const WavReadResult read = readWavFile(path);
    if (!read.audio || read.audio->frameCount() == 0)
        return std::nullopt;
    const std::vector<float> samples = read.audio->floatSamples();
    double sum = 0;
    for (float sample : samples)
        sum += double(sample) * double(sample);
    const double meanSquare = sum / static_cast<double>(samples.size());
    if (meanSquare > 0)
        return 10.0 * std::log10(meanSquare);
    return -std::numeric_limits<double>::infinity();
}

bool makeFolder(const QString& folder, QString* error)
{
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) == 0)
        return true;
    if (error)
        *error = errnoText(errno);
    return false;
}

void removeFolder(const QString& folder)
{
    const QByteArray native = QFile::encodeName(folder);
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    emptyFolder(fd);
    ::rmdir(native.constData());
}

} // namespace vorela::AudioSilencePadder
