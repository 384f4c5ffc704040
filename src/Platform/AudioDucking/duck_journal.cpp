#include "Platform/AudioDucking/duck_journal.h"

#include "Foundation/paths.h"
#include "Foundation/private_files.h"

#include <pulse/volume.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace Platform {
namespace {

constexpr char header[] = "vorela audio ducking 1";
// Before the checksum.
constexpr qsizetype fieldCount = 9;
// Far above any journal we write; a bigger file is not ours.
constexpr qint64 maxJournalBytes = 4 * 1024 * 1024;

std::uint64_t fnv1a(const QByteArray& bytes)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : bytes) {
        hash ^= std::uint8_t(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

// Strings are percent-encoded behind a marker, so an empty one still is a field.
QByteArray text(const QString& value)
{
    return '=' + value.toUtf8().toPercentEncoding();
}

std::optional<QString> untext(const QByteArray& field)
{
    if (!field.startsWith('='))
        return std::nullopt;
    return QString::fromUtf8(QByteArray::fromPercentEncoding(field.mid(1)));
}

QByteArray volumes(const std::vector<std::uint32_t>& values)
{
    QByteArray out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i)
            out += ',';
        out += QByteArray::number(values[i]);
    }
    return out;
}

std::optional<std::vector<std::uint32_t>> unvolumes(const QByteArray& field)
{
    std::vector<std::uint32_t> values;
    for (const QByteArray& part : field.split(',')) {
        bool ok = false;
        const qulonglong value = part.toULongLong(&ok);
        if (!ok || value > PA_VOLUME_MAX)
            return std::nullopt;
        values.push_back(std::uint32_t(value));
    }
    if (values.empty() || values.size() > PA_CHANNELS_MAX)
        return std::nullopt;
    return values;
}

std::optional<bool> flag(const QByteArray& field)
{
    if (field == "0")
        return false;
    if (field == "1")
        return true;
    return std::nullopt;
}

std::optional<std::uint32_t> number(const QByteArray& field, int base)
{
    bool ok = false;
    const qulonglong value = field.toULongLong(&ok, base);
    if (!ok || value > 0xffffffffull)
        return std::nullopt;
    return std::uint32_t(value);
}

QByteArray encodeLine(const DuckedStream& s)
{
    QByteArray line = QByteArray::number(s.serverCookie, 16) + ' ' + QByteArray::number(s.sinkInput) + ' '
        + (s.muteMode ? "m" : "v") + ' ' + volumes(s.originalVolume) + ' ' + (s.originalMute ? "1" : "0") + ' '
        + volumes(s.duckedVolume) + ' ' + (s.duckedMute ? "1" : "0") + ' ' + text(s.application) + ' '
        + text(s.restoreKey);
    return line + ' ' + QByteArray::number(qulonglong(fnv1a(line)), 16);
}

std::optional<DuckedStream> decodeLine(const QByteArray& line)
{
    const int lastSpace = line.lastIndexOf(' ');
    if (lastSpace < 0)
        return std::nullopt;
    bool ok = false;
    const qulonglong sum = line.mid(lastSpace + 1).toULongLong(&ok, 16);
    const QByteArray body = line.left(lastSpace);
    if (!ok || sum != fnv1a(body))
        return std::nullopt;
    const QList<QByteArray> f = body.split(' ');
    if (f.size() != fieldCount || (f[2] != "m" && f[2] != "v"))
        return std::nullopt;
    const auto cookie = number(f[0], 16);
    const auto index = number(f[1], 10);
    const auto original = unvolumes(f[3]);
    const auto originalMute = flag(f[4]);
    const auto ducked = unvolumes(f[5]);
    const auto duckedMute = flag(f[6]);
    const auto application = untext(f[7]);
    const auto key = untext(f[8]);
    if (!cookie || !index || !original || !originalMute || !ducked || !duckedMute || !application || !key
        || original->size() != ducked->size())
        return std::nullopt;
    DuckedStream s;
    s.serverCookie = *cookie;
    s.sinkInput = *index;
    s.muteMode = f[2] == "m";
    s.originalVolume = *original;
    s.originalMute = *originalMute;
    s.duckedVolume = *ducked;
    s.duckedMute = *duckedMute;
    s.application = *application;
    s.restoreKey = *key;
    return s;
}

constexpr char journalPrefix[] = "ducking-";
constexpr char journalSuffix[] = ".journal";

} // namespace

QByteArray encodeDuckJournal(const std::vector<DuckedStream>& streams)
{
    QByteArray out = QByteArray(header) + '\n';
    for (const DuckedStream& s : streams)
        out += encodeLine(s) + '\n';
    return out;
}

std::vector<DuckedStream> decodeDuckJournal(const QByteArray& bytes)
{
    std::vector<DuckedStream> streams;
    QList<QByteArray> lines = bytes.split('\n');
    if (lines.isEmpty() || lines.front() != header)
        return streams;
    // A line without its end was cut off mid-write.
    lines.removeLast();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (auto s = decodeLine(lines[i]))
            streams.push_back(std::move(*s));
    }
    return streams;
}

QString duckJournalFolder()
{
    return fdn::paths::appDataDirectory() + QStringLiteral("/AudioDucking");
}

QString duckJournalPath(const QString& folder, long long pid)
{
    return folder + '/' + QLatin1String(journalPrefix) + QString::number(pid) + QLatin1String(journalSuffix);
}

QStringList duckJournals(const QString& folder)
{
    QStringList paths;
    const QDir dir(folder);
    const QStringList names = dir.entryList({QLatin1String(journalPrefix) + '*' + QLatin1String(journalSuffix)},
                                            QDir::Files | QDir::System | QDir::Hidden, QDir::Time | QDir::Reversed);
    for (const QString& name : names)
        paths << dir.filePath(name);
    return paths;
}

bool writeDuckJournal(const QString& path, const std::vector<DuckedStream>& streams, QString* error)
{
    if (!fdn::files::makePrivateFolder(QFileInfo(path).absolutePath(), error))
        return false;
    return fdn::files::writePrivateFile(path, encodeDuckJournal(streams), error);
}

std::vector<DuckedStream> readDuckJournal(const QString& path)
{
    // Read where it lies: never through a link, never creating it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    return decodeDuckJournal(file.read(maxJournalBytes));
}

void removeDuckJournal(const QString& path)
{
    QFile::remove(path);
}

} // namespace Platform
