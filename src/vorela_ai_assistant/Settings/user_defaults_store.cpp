#include "Settings/user_defaults_store.h"

#include "DatabaseKit/database_configuration.h"
#include "DatabaseKit/database_kit_error.h"
#include "Foundation/bundle.h"

#include <QFileInfo>

namespace vorela {

const QString UserDefaultsStore::anonymousUserId = QStringLiteral("anonymous");

UserDefaultsStore::UserDefaultsStore(const std::optional<QString>& userId)
    : m_logger(QStringLiteral("com.vorela.ai-assistant.UserDefaultsStore"))
    , m_currentUserId(userId.value_or(anonymousUserId))
{
    m_defaults = openSuite(m_currentUserId);
}

void UserDefaultsStore::switchUser(const std::optional<QString>& userId)
{
    const QString id = userId.value_or(anonymousUserId);
    if (id == m_currentUserId)
        return;
    m_currentUserId = id;
    m_defaults = openSuite(id);
}

bool UserDefaultsStore::boolValue(const QString& key) const
{
    return m_defaults->boolValue(key);
}

void UserDefaultsStore::setBool(bool value, const QString& key)
{
    m_defaults->set(key, value);
}

std::optional<QString> UserDefaultsStore::string(const QString& key) const
{
    return m_defaults->string(key);
}

void UserDefaultsStore::setString(const QString& value, const QString& key)
{
    m_defaults->set(key, value);
}

std::optional<QString> UserDefaultsStore::suiteName(const QString& userId)
{
    // The storage folder's name carries the one sanitising rule shared by every per-user place.
    try {
        const QString folder = QFileInfo(DatabaseKit::DatabaseConfiguration::storageDirectoryURL(userId)).fileName();
        return QStringLiteral("com.vorela.ai-assistant.user.") + folder;
    } catch (const DatabaseKit::DatabaseKitError&) {
        return std::nullopt;
    }
}

std::shared_ptr<fdn::UserDefaults> UserDefaultsStore::openSuite(const QString& userId) const
{
    const std::optional<QString> name = suiteName(userId);
    if (!name) {
        m_logger.warning(QStringLiteral("No defaults suite for user id \"") + userId
                         + QStringLiteral("\": it names no folder of its own; using the standard defaults"));
    } else if (auto suite = fdn::UserDefaults::suite(*name)) {
        return suite;
    } else {
        m_logger.warning(QStringLiteral("No defaults suite for user id \"") + userId
                         + QStringLiteral("\": the suite name \"") + *name
                         + QStringLiteral("\" holds a character suite names may not; using the standard defaults"));
    }
    return fdn::UserDefaults::suite(fdn::Bundle::identifier());
}

} // namespace vorela
