#include "Database/DictationSessions/held_recordings.h"

#include "Database/Cleanup/dictation_file_storages.h"
#include "Foundation/log.h"
#include "Foundation/private_files.h"
#include "HomeFlow/home_recording_player.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUuid>

#include <algorithm>
#include <climits>
#include <optional>
#include <utility>

namespace vorela {

namespace {

const fdn::Logger& heldLog()
{
    static const fdn::Logger logger(QStringLiteral("com.vorela.ai-assistant.HeldRecordings"));
    return logger;
}

// The file id of `path` when it is the place of one of `userId`'s whole recordings.
std::optional<QUuid> fileIdOf(const QString& userId, const QString& path)
{
    const QUuid id = QUuid::fromString(QFileInfo(path).completeBaseName());
    if (id.isNull())
        return std::nullopt;
    try {
        if (recordingAudioPath(DictationFolders::forUser(userId).audio, id) == path)
            return id;
    } catch (...) {
    }
    return std::nullopt;
}

QString pathKey(const QString& path)
{
    return QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

} // namespace

HeldRecordings::HeldRecordings(QString spillFolder, qint64 memoryBound)
    : m_spillFolder(std::move(spillFolder))
    , m_memoryBound(memoryBound)
{
}

QString HeldRecordings::spillFileFor(const QString& userId, const QString& path) const
{
    const std::optional<QUuid> fileId = fileIdOf(userId, path);
    if (m_spillFolder.isEmpty() || !fileId)
        return {};
    // The user and the file id name the place again at the next start; the path's hash ties the
    // file to this data folder.
    const QByteArray key = pathKey(path).toLatin1();
    const QByteArray user = userId.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    const QString name = QString::fromLatin1(key + '.' + fileId->toString(QUuid::WithoutBraces).toLatin1() + '.' + user
                                             + QByteArrayLiteral(".wav"));
    // A name the filesystem cannot take could not tell whose it is: held in memory instead.
    if (name.size() > NAME_MAX)
        return {};
    return m_spillFolder + QStringLiteral("/recordings/") + name;
}

bool HeldRecordings::spillTo(const QString& file, const QByteArray& wav, QString* error)
{
    return QDir().mkpath(QFileInfo(file).path()) && fdn::files::writePrivateFile(file, wav, error);
}

bool HeldRecordings::hold(const QString& userId, const QString& path, const QByteArray& wav)
{
    if (!fileIdOf(userId, path))
        return false;
    drop(userId, path);
    Held held{path, spillFileFor(userId, path), {}};
    QString error;
    const bool spilled = !held.spilled.isEmpty() && spillTo(held.spilled, wav, &error);
    const std::lock_guard lock(m_mutex);
    if (!spilled) {
        if (m_inMemory + wav.size() > m_memoryBound) {
            heldLog().error(QStringLiteral("Cannot hold a recording the data folder refused: ")
                            + (error.isEmpty() ? QStringLiteral("no room in memory") : error));
            return false;
        }
        held.spilled.clear();
        held.wav = wav;
        m_inMemory += wav.size();
    }
    m_held[userId].append(held);
    heldLog().info(QStringLiteral("Holding a recording the data folder refused until there is room"));
    return true;
}

void HeldRecordings::drop(const QString& userId, const QString& path)
{
    forget(userId, path);
}

bool HeldRecordings::forget(const QString& userId, const QString& path)
{
    std::optional<Held> gone;
    {
        const std::lock_guard lock(m_mutex);
        const auto user = m_held.find(userId);
        if (user == m_held.end())
            return false;
        const auto one = std::find_if(user->begin(), user->end(),
                                      [&path](const Held& held) { return held.path == path; });
        if (one == user->end())
            return false;
        gone = *one;
        m_inMemory -= one->wav.size();
        user->erase(one);
        if (user->isEmpty())
            m_held.erase(user);
    }
    if (!gone->spilled.isEmpty())
        QFile::remove(gone->spilled);
    return true;
}

bool HeldRecordings::holdsAny(const QString& userId) const
{
    const std::lock_guard lock(m_mutex);
    return m_held.contains(userId);
}

QStringList HeldRecordings::users() const
{
    const std::lock_guard lock(m_mutex);
    return m_held.keys();
}

void HeldRecordings::takeBack(const QString& userId, const QList<DictationSession>& rows)
{
    for (const DictationSession& row : rows) {
        if (!row.audioFilePath || !fileIdOf(userId, *row.audioFilePath))
            continue;
        QString spilled = spillFileFor(userId, *row.audioFilePath);
        // An earlier build named it by the path's hash alone; the row tells whose it is.
        const QString named = m_spillFolder + QStringLiteral("/recordings/") + pathKey(*row.audioFilePath)
            + QStringLiteral(".wav");
        if (!QFileInfo(spilled).isFile() && QFileInfo(named).isFile()
            && (spilled.isEmpty() || !QFile::rename(named, spilled)))
            spilled = named;
        if (m_spillFolder.isEmpty() || !QFileInfo(spilled).isFile())
            continue;
        const std::lock_guard lock(m_mutex);
        m_held[userId].append(Held{*row.audioFilePath, spilled, {}});
    }
}

QList<HeldRecordings::Unnamed> HeldRecordings::takeBackUnnamed()
{
    QList<Unnamed> found;
    if (m_spillFolder.isEmpty())
        return found;
    QSet<QString> held;
    {
        const std::lock_guard lock(m_mutex);
        for (const QList<Held>& user : std::as_const(m_held))
            for (const Held& one : user)
                held.insert(one.spilled);
    }
    const QDir dir(m_spillFolder + QStringLiteral("/recordings"));
    for (const QString& name : dir.entryList({QStringLiteral("*.wav")}, QDir::Files)) {
        const QStringList parts = QFileInfo(name).completeBaseName().split(QLatin1Char('.'));
        if (parts.size() != 3)
            continue;
        const QString userId = QString::fromUtf8(QByteArray::fromBase64(
            parts[2].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        QString path;
        try {
            path = recordingAudioPath(DictationFolders::forUser(userId).audio, QUuid::fromString(parts[1]));
        } catch (...) {
            continue;
        }
        const QString file = spillFileFor(userId, path);
        // Another data folder's, for a process over that one.
        if (QFileInfo(file).fileName() != name || held.contains(file))
            continue;
        HomeFlow::WavLayout layout;
        {
            QFile wav(file);
            try {
                if (wav.open(QIODevice::ReadOnly))
                    layout = HomeFlow::readWavLayout(wav);
            } catch (const HomeFlow::HomeRecordingError&) {
            }
        }
        if (layout.frameCount() <= 0) {
            heldLog().warning(QStringLiteral("Removing a held recording that holds no readable audio: ") + name);
            QFile::remove(file);
            continue;
        }
        {
            const std::lock_guard lock(m_mutex);
            m_held[userId].append(Held{path, file, {}});
        }
        found.append(Unnamed{userId, path, QFileInfo(file).lastModified().toUTC(), layout.duration(), layout.sampleRate,
                             layout.channels});
    }
    if (!found.isEmpty())
        heldLog().info(
            QStringLiteral("Holding %1 recording(s) an earlier run held without their rows").arg(found.size()));
    return found;
}

qsizetype HeldRecordings::spillFromMemory()
{
    QList<std::pair<QString, Held>> inMemory;
    {
        const std::lock_guard lock(m_mutex);
        for (auto user = m_held.cbegin(); user != m_held.cend(); ++user)
            for (const Held& one : *user)
                if (one.spilled.isEmpty())
                    inMemory.append({user.key(), one});
    }
    for (const auto& [userId, held] : inMemory) {
        const QString file = spillFileFor(userId, held.path);
        if (file.isEmpty() || !spillTo(file, held.wav, nullptr))
            continue;
        bool spilledThere = false;
        {
            const std::lock_guard lock(m_mutex);
            for (Held& one : m_held[userId]) {
                if (one.path == held.path && one.spilled.isEmpty() && one.wav.isSharedWith(held.wav)) {
                    m_inMemory -= one.wav.size();
                    one.wav.clear();
                    one.spilled = file;
                }
                spilledThere = spilledThere || one.spilled == file;
            }
            if (m_held[userId].isEmpty())
                m_held.remove(userId);
        }
        // Dropped meanwhile.
        if (!spilledThere)
            QFile::remove(file);
    }
    const std::lock_guard lock(m_mutex);
    qsizetype left = 0;
    for (const QList<Held>& user : std::as_const(m_held))
        left += std::count_if(user.begin(), user.end(), [](const Held& one) { return one.spilled.isEmpty(); });
    if (left < inMemory.size())
        heldLog().info(QStringLiteral("Spilled %1 recording(s) held in memory").arg(inMemory.size() - left));
    return left;
}

QCoro::Task<void> HeldRecordings::writeAll(QString userId)
{
    QList<Held> held;
    {
        const std::lock_guard lock(m_mutex);
        held = m_held.value(userId);
        if (held.isEmpty() || m_writing.contains(userId))
            co_return;
        m_writing.insert(userId);
    }
    const auto done = qScopeGuard([this, &userId] {
        const std::lock_guard lock(m_mutex);
        m_writing.remove(userId);
    });
    DictationAudioFileStorage storage(DictationFolders::forUser(userId).audio);
    qsizetype wrote = 0;
    for (const Held& one : held) {
        QByteArray wav = one.wav;
        if (!one.spilled.isEmpty()) {
            QFile file(one.spilled);
            // Gone from the runtime folder (a logout clears it): nothing is left to write, and a
            // recording no longer held keeps nothing waiting.
            if (!file.open(QIODevice::ReadOnly)) {
                heldLog().error(QStringLiteral("Cannot read a held recording, which is lost: ") + file.errorString());
                forget(userId, one.path);
                continue;
            }
            wav = file.readAll();
        }
        const QString written = co_await storage.saveRecordingAudio(*fileIdOf(userId, one.path), wav);
        // Its row went meanwhile: so does the recording.
        if (forget(userId, one.path))
            ++wrote;
        else
            co_await storage.deleteFile(written);
    }
    if (wrote > 0)
        heldLog().info(QStringLiteral("Wrote %1 held recording(s) to the data folder").arg(wrote));
}

} // namespace vorela
