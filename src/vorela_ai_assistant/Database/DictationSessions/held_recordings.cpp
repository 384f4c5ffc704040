#include "Database/DictationSessions/held_recordings.h"

#include "Database/Cleanup/dictation_file_storages.h"
#include "Foundation/log.h"
#include "Foundation/private_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUuid>

#include <algorithm>
#include <optional>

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

} // namespace

HeldRecordings::HeldRecordings(QString spillFolder, qint64 memoryBound)
    : m_spillFolder(std::move(spillFolder))
    , m_memoryBound(memoryBound)
{
}

QString HeldRecordings::spillFileFor(const QString& path) const
{
    if (m_spillFolder.isEmpty())
        return {};
    const QByteArray key = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return m_spillFolder + QStringLiteral("/recordings/") + QString::fromLatin1(key) + QStringLiteral(".wav");
}

bool HeldRecordings::hold(const QString& userId, const QString& path, const QByteArray& wav)
{
    if (!fileIdOf(userId, path))
        return false;
    drop(userId, path);
    Held held{path, spillFileFor(path), {}};
    QString error;
    const bool spilled = !held.spilled.isEmpty() && QDir().mkpath(QFileInfo(held.spilled).path())
        && fdn::files::writePrivateFile(held.spilled, wav, &error);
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
        const QString spilled = spillFileFor(*row.audioFilePath);
        if (spilled.isEmpty() || !QFileInfo(spilled).isFile())
            continue;
        const std::lock_guard lock(m_mutex);
        m_held[userId].append(Held{*row.audioFilePath, spilled, {}});
    }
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
