#include "Foundation/bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QStandardPaths>

#include <mutex>

namespace fdn::build_config {
extern const char* const json;
extern const char* const version;
extern const char* const buildNumber;
} // namespace fdn::build_config

namespace fdn {

namespace {

struct ConfigState
{
    std::mutex mutex;
    QMap<QString, QString> values;
    bool loaded = false;
};

ConfigState& configState()
{
    static ConfigState state;
    return state;
}

void loadLocked(ConfigState& state)
{
    if (state.loaded)
        return;
    const QJsonObject object = QJsonDocument::fromJson(QByteArray(build_config::json)).object();
    state.values.clear();
    for (auto it = object.begin(); it != object.end(); ++it)
        state.values.insert(it.key(), it.value().toString());
    state.loaded = true;
}

} // namespace

QString Bundle::identifier()
{
    return QStringLiteral("com.vorela.ai-assistant");
}
QString Bundle::version()
{
    return QString::fromLatin1(build_config::version);
}
QString Bundle::buildNumber()
{
    return QString::fromLatin1(build_config::buildNumber);
}

std::optional<QString> Bundle::optionalConfigValue(const QString& key)
{
    auto& state = configState();
    std::lock_guard lock(state.mutex);
    loadLocked(state);
    const auto it = state.values.constFind(key);
    if (it == state.values.constEnd())
        return std::nullopt;
    return *it;
}

QString Bundle::configValue(const QString& key)
{
    if (auto value = optionalConfigValue(key))
        return *value;
    qFatal("NO VALUE KEY %s", qPrintable(key));
}

QStringList Bundle::configKeys()
{
    auto& state = configState();
    std::lock_guard lock(state.mutex);
    loadLocked(state);
    return state.values.keys();
}

std::optional<QString> Bundle::findResourceFolder(const QString& folderName)
{
    // The application's folder stands for its resource folder; installed data comes next.
    QStringList candidates;
    if (QCoreApplication::instance()) {
        candidates.append(QCoreApplication::applicationDirPath());
        // Installed under any prefix: <prefix>/bin/vorela, or <prefix>/libexec/vorela/vorela, reads
        // <prefix>/share/vorela.
        candidates.append(QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/vorela")));
        candidates.append(
            QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../../share/vorela")));
    }
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        candidates.append(dir + QStringLiteral("/vorela"));
    for (const QString& dir : candidates) {
        const QString path = dir + QLatin1Char('/') + folderName;
        if (QFileInfo(path).isDir())
            return path;
    }
    return std::nullopt;
}

void Bundle::setConfigValueForTesting(const QString& key, std::optional<QString> value)
{
    auto& state = configState();
    std::lock_guard lock(state.mutex);
    loadLocked(state);
    if (value)
        state.values.insert(key, *value);
    else
        state.values.remove(key);
}

void Bundle::resetConfigForTesting()
{
    auto& state = configState();
    std::lock_guard lock(state.mutex);
    state.loaded = false;
    loadLocked(state);
}

} // namespace fdn
