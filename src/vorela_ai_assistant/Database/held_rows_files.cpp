#include "Database/held_rows_files.h"

#include "DatabaseKit/database_configuration.h"
#include "Foundation/json.h"
#include "Foundation/log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#include <mutex>

namespace vorela::held_rows_files {

namespace {

constexpr qint64 largestFile = qint64(64) << 20;

const fdn::Logger& heldLog()
{
    static const fdn::Logger logger(QStringLiteral("com.vorela.ai-assistant.HeldRowsFiles"));
    return logger;
}

// Writes of one file land in the order they were asked for.
std::mutex& writing()
{
    static std::mutex mutex;
    return mutex;
}

// The user's data folder; empty for an id that names none.
QString dataFolderOf(const QString& userId)
{
    try {
        return DatabaseKit::DatabaseConfiguration::storageDirectoryURL(userId);
    } catch (...) {
        return {};
    }
}

QString fileName(const QString& kind, const QString& dataFolder, const QString& userId)
{
    const QByteArray key = (dataFolder + QLatin1Char('\n') + userId).toUtf8();
    return kind + QLatin1Char('-')
        + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32))
        + QStringLiteral(".json");
}

bool writeOwnerOnly(const QString& folder, const QString& name, const QByteArray& bytes, QString& error)
{
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("cannot make the folder");
        return false;
    }
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QSaveFile file(QDir(folder).filePath(name));
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(bytes) != bytes.size() || !file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

} // namespace

QString processFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QString() : runtime + QStringLiteral("/vorela/held-history");
}

void write(const QString& folder, const QString& kind, const QString& userId, const QJsonValue& rows)
{
    const QString dataFolder = dataFolderOf(userId);
    if (folder.isEmpty() || dataFolder.isEmpty())
        return;
    const QString name = fileName(kind, dataFolder, userId);
    const std::lock_guard lock(writing());
    if (rows.toArray().isEmpty()) {
        QFile::remove(QDir(folder).filePath(name));
        return;
    }
    const QJsonObject content{
        {QStringLiteral("folder"), dataFolder}, {QStringLiteral("userId"), userId}, {QStringLiteral("rows"), rows}};
    QString error;
    if (!writeOwnerOnly(folder, name, fdn::JsonWriter().write(content), error))
        heldLog().error(QStringLiteral("Failed to keep held rows in ") + QDir(folder).filePath(name)
                        + QStringLiteral(": ") + error);
}

QList<Spilled> read(const QString& folder, const QString& kind)
{
    QList<Spilled> spilled;
    if (folder.isEmpty())
        return spilled;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({kind + QStringLiteral("-*.json")}, QDir::Files)) {
        QFile file(dir.filePath(name));
        std::optional<QJsonValue> content;
        QString error;
        if (file.size() <= largestFile && file.open(QIODevice::ReadOnly))
            content = fdn::parseJson(file.readAll(), &error);
        else
            error = file.errorString();
        if (!content || !content->isObject()) {
            // Left as it is: it may hold what the user said.
            heldLog().error(QStringLiteral("Cannot read held rows in ") + file.fileName() + QStringLiteral(": ")
                            + error);
            continue;
        }
        const QJsonObject object = content->toObject();
        const QString userId = object.value(QStringLiteral("userId")).toString();
        const QString dataFolder = object.value(QStringLiteral("folder")).toString();
        if (userId.isEmpty() || dataFolder.isEmpty() || dataFolder != dataFolderOf(userId))
            continue;
        spilled.append({userId, object.value(QStringLiteral("rows"))});
    }
    return spilled;
}

} // namespace vorela::held_rows_files
