#pragma once

// Small per-user preferences (flags and short texts), one defaults suite per user so that each
// signed-in user and the signed-out state keep their own set.

#include "Foundation/log.h"
#include "Foundation/user_defaults.h"

#include <QString>

#include <memory>
#include <optional>

namespace vorela {

class UserDefaultsStore
{
public:
    static const QString anonymousUserId;

    // The suite of `userId`, or of "anonymous" when none is given.
    explicit UserDefaultsStore(const std::optional<QString>& userId = std::nullopt);

    // Moves to the suite of another user; the same id changes nothing. Values stay with the
    // suite they were written to.
    void switchUser(const std::optional<QString>& userId);

    const QString& currentUserId() const { return m_currentUserId; }
    fdn::UserDefaults& defaults() const { return *m_defaults; }

    bool boolValue(const QString& key) const;
    void setBool(bool value, const QString& key);
    std::optional<QString> string(const QString& key) const;
    void setString(const QString& value, const QString& key);

    // "com.vorela.ai-assistant.user." + the id with "/" and ":" made "-"; none for an id that
    // names no folder of its own ("", ".", "..").
    static std::optional<QString> suiteName(const QString& userId);

private:
    std::shared_ptr<fdn::UserDefaults> openSuite(const QString& userId) const;

    fdn::Logger m_logger;
    std::shared_ptr<fdn::UserDefaults> m_defaults;
    QString m_currentUserId;
};

} // namespace vorela
