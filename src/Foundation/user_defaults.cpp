#include "Foundation/user_defaults.h"

#include "Foundation/bundle.h"
#include "Foundation/json.h"
#include "Foundation/log.h"
#include "Foundation/notification_center.h"
#include "Foundation/paths.h"
#include "Foundation/private_files.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QFileInfo>

#include <cmath>
#include <map>

namespace fdn {

namespace {

const Logger& logger()
{
    static const Logger log(QStringLiteral("fdn.UserDefaults"));
    return log;
}

struct SuiteRegistry
{
    std::mutex mutex;
    std::map<QString, std::shared_ptr<UserDefaults>> suites;
};

struct SetAsideRegistry
{
    std::mutex mutex;
    QList<UserDefaults::SetAsideFile> files;
};

SetAsideRegistry& setAsideRegistry()
{
    static auto* r = new SetAsideRegistry();
    return *r;
}

SuiteRegistry& registry()
{
    // Never destroyed: suites may be used from static destructors.
    static auto* r = new SuiteRegistry();
    return *r;
}

std::optional<double> numberFromText(const QString& text)
{
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

} // namespace

const QString UserDefaults::didChangeNotification = QStringLiteral("UserDefaults.Notification.didChange");

bool UserDefaults::isValidSuiteName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

std::shared_ptr<UserDefaults> UserDefaults::suite(const QString& name)
{
    if (!isValidSuiteName(name))
        return nullptr;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto& slot = r.suites[name];
    if (!slot)
        slot = std::make_shared<UserDefaults>(name);
    return slot;
}

QList<UserDefaults::SetAsideFile> UserDefaults::setAsideFiles()
{
    SetAsideRegistry& r = setAsideRegistry();
    std::lock_guard lock(r.mutex);
    return r.files;
}

void UserDefaults::resetForTesting()
{
    {
        SetAsideRegistry& aside = setAsideRegistry();
        std::lock_guard lock(aside.mutex);
        aside.files.clear();
    }
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    for (auto& [name, defaults] : r.suites) {
        std::lock_guard suiteLock(defaults->m_mutex);
        defaults->m_registered = {};
        defaults->loadLocked();
    }
}

UserDefaults::UserDefaults(QString suiteName, std::shared_ptr<NotificationCenter> changes)
    : m_suiteName(std::move(suiteName))
    , m_changes(std::move(changes))
{
    std::lock_guard lock(m_mutex);
    loadLocked();
}

UserDefaults::~UserDefaults() = default;

QString UserDefaults::filePath() const
{
    return paths::configDirectory() + QLatin1Char('/') + Bundle::identifier() + QLatin1Char('/') + m_suiteName
        + QStringLiteral(".json");
}

void UserDefaults::loadLocked()
{
    m_stored = {};
    const QString path = filePath();
    QFile file(path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        logger().error("User defaults file cannot be read", {{"path", path}, {"error", file.errorString()}});
        return;
    }
    const QByteArray data = file.readAll();
    file.close();
    QString error;
    const auto value = parseJson(data, &error);
    if (value && value->isObject()) {
        m_stored = value->toObject();
        return;
    }
    // Keep the unreadable file for inspection instead of overwriting it with the next write.
    const QString aside = path + QStringLiteral(".corrupt-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'"));
    const bool moved = QFile::rename(path, aside);
    if (moved) {
        SetAsideRegistry& r = setAsideRegistry();
        std::lock_guard lock(r.mutex);
        r.files.append({m_suiteName, aside});
    }
    logger().error("User defaults file is not a JSON object; moved aside",
                   {{"path", path},
                    {"movedTo", moved ? aside : QStringLiteral("(move failed)")},
                    {"error", error.isEmpty() ? QStringLiteral("not an object") : error}});
}

bool UserDefaults::writeLocked()
{
    const QString path = filePath();
    QString error;
    if (!files::makePrivateFolder(QFileInfo(path).absolutePath(), &error)) {
        logger().error("User defaults folder cannot be made", {{"path", path}, {"error", error}});
        return false;
    }
    QByteArray data = JsonWriter(JsonWriterOptions{.prettyPrinted = true, .escapeSlashes = false}).write(m_stored);
    data.append('\n');
    if (!files::writePrivateFile(path, data, &error)) {
        logger().error("User defaults file cannot be written", {{"path", path}, {"error", error}});
        return false;
    }
    return true;
}

void UserDefaults::postChangesOn(std::shared_ptr<NotificationCenter> changes)
{
    std::lock_guard lock(m_mutex);
    m_changes = std::move(changes);
}

void UserDefaults::postChange(const QString& key)
{
    std::shared_ptr<NotificationCenter> changes;
    {
        std::lock_guard lock(m_mutex);
        changes = m_changes;
    }
    if (changes)
        changes->post(didChangeNotification, this,
                      {{QStringLiteral("suite"), m_suiteName}, {QStringLiteral("key"), key}});
}

std::optional<QJsonValue> UserDefaults::object(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_stored.constFind(key);
    if (it != m_stored.constEnd())
        return *it;
    it = m_registered.constFind(key);
    if (it != m_registered.constEnd())
        return *it;
    return std::nullopt;
}

std::optional<QJsonValue> UserDefaults::persistedObject(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_stored.constFind(key);
    if (it != m_stored.constEnd())
        return *it;
    return std::nullopt;
}

void UserDefaults::set(const QString& key, const QJsonValue& value)
{
    if (value.isNull() || value.isUndefined()) {
        remove(key);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_stored.constFind(key);
        if (it != m_stored.constEnd() && *it == value)
            return;
        m_stored.insert(key, value);
        writeLocked();
    }
    postChange(key);
}

void UserDefaults::remove(const QString& key)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_stored.contains(key))
            return;
        m_stored.remove(key);
        writeLocked();
    }
    postChange(key);
}

void UserDefaults::registerDefaults(const QJsonObject& defaults)
{
    std::lock_guard lock(m_mutex);
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        m_registered.insert(it.key(), it.value());
}

bool UserDefaults::boolValue(const QString& key) const
{
    const auto value = object(key);
    if (!value)
        return false;
    if (value->isBool())
        return value->toBool();
    if (value->isDouble())
        return value->toDouble() != 0;
    if (value->isString()) {
        const QString text = value->toString().trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("yes"))
            return true;
        if (const auto n = numberFromText(text))
            return static_cast<qint64>(*n) != 0;
    }
    return false;
}

qint64 UserDefaults::integer(const QString& key) const
{
    const auto value = object(key);
    if (!value)
        return 0;
    if (value->isBool())
        return value->toBool() ? 1 : 0;
    std::optional<double> number;
    if (value->isDouble()) {
        const QVariant v = value->toVariant();
        if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
            return v.toLongLong();
        number = value->toDouble();
    } else if (value->isString()) {
        const QString text = value->toString().trimmed();
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
            || text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0)
            return 1;
        number = numberFromText(text);
    }
    if (!number || !std::isfinite(*number) || std::fabs(*number) >= 9.2e18)
        return 0;
    return static_cast<qint64>(*number);
}

double UserDefaults::doubleValue(const QString& key) const
{
    const auto value = object(key);
    if (!value)
        return 0;
    if (value->isBool())
        return value->toBool() ? 1 : 0;
    if (value->isDouble())
        return value->toDouble();
    if (value->isString()) {
        const QString text = value->toString().trimmed();
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
            || text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0)
            return 1;
        return numberFromText(text).value_or(0);
    }
    return 0;
}

std::optional<QString> UserDefaults::string(const QString& key) const
{
    const auto value = object(key);
    if (!value)
        return std::nullopt;
    if (value->isString())
        return value->toString();
    if (value->isBool())
        return value->toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (value->isDouble()) {
        const QVariant v = value->toVariant();
        if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
            return QString::number(v.toLongLong());
        return formatJsonDouble(value->toDouble());
    }
    return std::nullopt;
}

std::optional<QStringList> UserDefaults::stringArray(const QString& key) const
{
    const auto value = object(key);
    if (!value || !value->isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue& item : value->toArray()) {
        if (!item.isString())
            return std::nullopt;
        list.append(item.toString());
    }
    return list;
}

std::optional<QJsonObject> UserDefaults::dictionary(const QString& key) const
{
    const auto value = object(key);
    if (!value || !value->isObject())
        return std::nullopt;
    return value->toObject();
}

QJsonObject UserDefaults::dictionaryRepresentation() const
{
    std::lock_guard lock(m_mutex);
    QJsonObject all = m_registered;
    for (auto it = m_stored.begin(); it != m_stored.end(); ++it)
        all.insert(it.key(), it.value());
    return all;
}

QStringList UserDefaults::persistedKeys() const
{
    std::lock_guard lock(m_mutex);
    return m_stored.keys();
}

bool UserDefaults::synchronize()
{
    std::lock_guard lock(m_mutex);
    return writeLocked();
}

} // namespace fdn
