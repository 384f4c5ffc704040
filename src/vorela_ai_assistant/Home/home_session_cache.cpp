#include "Home/home_session_cache.h"

#include "Foundation/idle_thread_end.h"
#include "Foundation/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <stdexcept>

namespace vorela {

using HomeFlow::HomeDictationSession;

namespace {

constexpr QFileDevice::Permissions ownerOnlyFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner
    | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions ownerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

QString folderName(const QString& userId)
{
    QString name = userId;
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    name.replace(QLatin1Char(':'), QLatin1Char('-'));
    return name;
}

struct ReadOutcome
{
    QList<HomeDictationSession> sessions;
    bool complete = true;
};

class CacheFailure : public std::runtime_error
{
public:
    explicit CacheFailure(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString description() const { return QString::fromStdString(what()); }
};

} // namespace

struct HomeSessionCache::State
{
    fdn::Logger logger{QStringLiteral("com.vorela.ai-assistant.HomeSessionCache")};
    // Only touched on the queue.
    QSet<QString> unreadablePaths;

    QList<HomeDictationSession> read(const QString& userId)
    {
        const std::optional<QString> path = cacheFilePath(userId);
        if (!path) {
            logger.error(QStringLiteral("Cache read skipped: application support directory unavailable"));
            return {};
        }
        QFile file(*path);
        if (!file.exists()) {
            unreadablePaths.remove(*path);
            return {};
        }
        try {
            ReadOutcome outcome = decode(file);
            if (outcome.complete)
                unreadablePaths.remove(*path);
            else
                unreadablePaths.insert(*path);
            return outcome.sessions;
        } catch (const CacheFailure& failure) {
            unreadablePaths.insert(*path);
            logger.error(QStringLiteral("Cache read failed: ") + failure.description());
            return {};
        }
    }

    ReadOutcome decode(QFile& file) const
    {
        if (!file.open(QIODevice::ReadOnly))
            throw CacheFailure(file.errorString());
        if (file.size() > maximumFileSize)
            throw CacheFailure(QStringLiteral("the file is larger than %1 bytes").arg(maximumFileSize));
        // Qt's read reserves the whole length asked for: ask for what the file holds, one byte more
        // to see a file that grew since.
        const QByteArray data = file.read(file.size() + 1);
        if (data.size() > maximumFileSize)
            throw CacheFailure(QStringLiteral("the file is larger than %1 bytes").arg(maximumFileSize));
        QString error;
        std::optional<HomeFlow::HomeSessionList> list = HomeFlow::decodeHomeSessionList(data, &error);
        if (!list)
            throw CacheFailure(error);
        ReadOutcome outcome;
        outcome.sessions = std::move(list->sessions);
        if (list->dropped > 0) {
            outcome.complete = false;
            logger.error(QStringLiteral("Cache read dropped %1 of %2 rows")
                             .arg(list->dropped)
                             .arg(outcome.sessions.size() + list->dropped));
        }
        return outcome;
    }

    void write(const QList<HomeDictationSession>& sessions, const QString& userId)
    {
        const std::optional<QString> path = cacheFilePath(userId);
        if (!path) {
            logger.error(QStringLiteral("Cache write skipped: application support directory unavailable"));
            return;
        }
        try {
            writeFile(*path, sessions);
            unreadablePaths.remove(*path);
        } catch (const CacheFailure& failure) {
            logger.error(QStringLiteral("Cache write failed: ") + failure.description());
        }
    }

    static void writeFile(const QString& path, const QList<HomeDictationSession>& sessions)
    {
        const QFileInfo info(path);
        const QString userFolder = info.absolutePath();
        const QString cacheFolder = QFileInfo(userFolder).absolutePath();
        if (!QDir().mkpath(userFolder))
            throw CacheFailure(QStringLiteral("cannot create the folder ") + userFolder);
        QFile::setPermissions(cacheFolder, ownerOnlyFolder);
        if (!QFile::setPermissions(userFolder, ownerOnlyFolder))
            throw CacheFailure(QStringLiteral("cannot restrict the folder ") + userFolder);
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw CacheFailure(file.errorString());
        const QByteArray data = HomeFlow::encodeHomeSessionList(sessions);
        if (file.write(data) != data.size())
            throw CacheFailure(file.errorString());
        if (!file.commit())
            throw CacheFailure(file.errorString());
        if (!QFile::setPermissions(path, ownerOnlyFile))
            throw CacheFailure(QStringLiteral("cannot restrict the file ") + path);
    }

    bool canRewrite(const QString& operation, const QString& userId) const
    {
        const std::optional<QString> path = cacheFilePath(userId);
        if (!path)
            return false;
        if (!unreadablePaths.contains(*path))
            return true;
        logger.error(QStringLiteral("Skipping ") + operation
                     + QStringLiteral(": cache is unreadable and rewriting it would drop rows"));
        return false;
    }
};

HomeSessionCache::HomeSessionCache()
    : m_state(std::make_shared<State>())
    , m_queue(std::make_unique<fdn::SerialQueue>(QStringLiteral("com.vorela.ai-assistant.HomeSessionCache")))
{
    fdn::endThreadWhenIdle(*m_queue);
}

HomeSessionCache::~HomeSessionCache() = default;

std::optional<QString> HomeSessionCache::cacheFilePath(const QString& userId)
{
    const QString name = folderName(userId);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return std::nullopt;
    const QString base = fdn::paths::appDataDirectory();
    if (base.isEmpty())
        return std::nullopt;
    return QDir(base).filePath(QStringLiteral("cache/") + name + QStringLiteral("/home_sessions.json"));
}

QCoro::Task<QList<HomeDictationSession>> HomeSessionCache::read(QString userId)
{
    return m_queue->run([state = m_state, userId] { return state->read(userId); });
}

QCoro::Task<void> HomeSessionCache::write(QList<HomeDictationSession> sessions, QString userId)
{
    return m_queue->run([state = m_state, sessions = std::move(sessions), userId] { state->write(sessions, userId); });
}

QCoro::Task<void> HomeSessionCache::removeSessions(QSet<QUuid> ids, QString userId)
{
    return m_queue->run([state = m_state, ids = std::move(ids), userId] {
        if (ids.isEmpty())
            return;
        QList<HomeDictationSession> sessions = state->read(userId);
        if (!state->canRewrite(QStringLiteral("removeSessions"), userId))
            return;
        const qsizetype removed = sessions.removeIf(
            [&ids](const HomeDictationSession& session) { return ids.contains(session.id()); });
        if (removed > 0)
            state->write(sessions, userId);
    });
}

QCoro::Task<void> HomeSessionCache::upsertSession(HomeDictationSession session, QString userId)
{
    return m_queue->run([state = m_state, session = std::move(session), userId] {
        QList<HomeDictationSession> sessions = state->read(userId);
        if (!state->canRewrite(QStringLiteral("upsertSession"), userId))
            return;
        const auto stored = std::find_if(sessions.begin(), sessions.end(),
                                         [&session](const HomeDictationSession& s) { return s.id() == session.id(); });
        if (stored != sessions.end())
            *stored = session;
        else
            sessions.append(session);
        std::stable_sort(sessions.begin(), sessions.end(),
                         [](const HomeDictationSession& a, const HomeDictationSession& b) {
            if (a.startedAt() != b.startedAt())
                return a.startedAt() > b.startedAt();
            return a.idText() > b.idText();
        });
        state->write(sessions, userId);
    });
}

} // namespace vorela
