#pragma once
// Checks every shortcut the user changes against the shortcuts already set and saves it, one
// save at a time: each save sees what the one before it stored.

#include "Settings/shortcut_feature.h"

#include "Foundation/task.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vorela {

using ShortcutRegistration = std::pair<ShortcutFeature, ShortcutsKit::ShortcutSetting>;

class ShortcutCheckError
{
public:
    enum class Kind { conflict, forbidden, precedenceBlocked, reservedBySystem };

    // Another feature already uses the combination.
    static ShortcutCheckError conflict(QString featureName, ShortcutsKit::ShortcutActivationType activationType)
    {
        return ShortcutCheckError(Kind::conflict, std::move(featureName), activationType, {});
    }
    static ShortcutCheckError forbidden(QString reason)
    {
        return ShortcutCheckError(Kind::forbidden, {}, std::nullopt, std::move(reason));
    }
    // A modifier-only shortcut of that feature would take precedence over the combination.
    static ShortcutCheckError precedenceBlocked(QString featureName)
    {
        return ShortcutCheckError(Kind::precedenceBlocked, std::move(featureName), std::nullopt, {});
    }
    static ShortcutCheckError reservedBySystem()
    {
        return ShortcutCheckError(Kind::reservedBySystem, {}, std::nullopt, {});
    }

    Kind kind() const { return m_kind; }
    // conflict and precedenceBlocked.
    const QString& featureName() const { return m_featureName; }
    // conflict only.
    const std::optional<ShortcutsKit::ShortcutActivationType>& activationType() const { return m_activationType; }
    // forbidden only.
    const QString& reason() const { return m_reason; }

    friend bool operator==(const ShortcutCheckError&, const ShortcutCheckError&) = default;

private:
    ShortcutCheckError(Kind kind, QString featureName, std::optional<ShortcutsKit::ShortcutActivationType> type,
                       QString reason)
        : m_kind(kind)
        , m_featureName(std::move(featureName))
        , m_activationType(type)
        , m_reason(std::move(reason))
    {
    }
    Kind m_kind;
    QString m_featureName;
    std::optional<ShortcutsKit::ShortcutActivationType> m_activationType;
    QString m_reason;
};

// Success with the advisory flag, or the collision that refused the save.
class ShortcutSaveResult
{
public:
    // QCoro needs a default: an unadvised success.
    ShortcutSaveResult() = default;
    static ShortcutSaveResult success(bool showAdvisory) { return ShortcutSaveResult(showAdvisory, std::nullopt); }
    static ShortcutSaveResult failure(ShortcutCheckError error) { return ShortcutSaveResult(false, std::move(error)); }

    bool isSuccess() const { return !m_error; }
    // True: the new shortcut deserves an advisory (it sits inside another shortcut).
    bool showAdvisory() const { return m_showAdvisory; }
    const std::optional<ShortcutCheckError>& error() const { return m_error; }

private:
    ShortcutSaveResult(bool showAdvisory, std::optional<ShortcutCheckError> error)
        : m_showAdvisory(showAdvisory)
        , m_error(std::move(error))
    {
    }
    bool m_showAdvisory = false;
    std::optional<ShortcutCheckError> m_error;
};

// Main thread.
class ShortcutsMediator
{
public:
    // Stores the new setting; called only when the combination passed the checks.
    using PersistAction = std::function<QCoro::Task<void>()>;

    explicit ShortcutsMediator(std::vector<std::shared_ptr<ShortcutRegistrant>> registrants);

    const std::vector<std::shared_ptr<ShortcutRegistrant>>& registrants() const { return m_registrants; }
    // Ordered by registrant, then by feature.
    QCoro::Task<std::vector<ShortcutRegistration>> currentRegistrations();

    // Checks `combo` as the new shortcut under `settingKey` (a feature's key, such as
    // "playShortcut") against the current registrations; on no collision runs `persist`.
    // Saves run in call order.
    QCoro::Task<ShortcutSaveResult> save(ShortcutsKit::KeyComboPtr combo, QString settingKey, PersistAction persist);

    // The first collision of `combo` under `settingKey` with `registrations`, if any.
    static std::optional<ShortcutCheckError> check(const ShortcutsKit::KeyCombo& combo, const QString& settingKey,
                                                   const std::vector<ShortcutRegistration>& registrations);
    // Whether a modifier-only (or bare fn) combination sits inside another registered shortcut.
    static bool advisory(const ShortcutsKit::KeyCombo& combo, const QString& settingKey,
                         const std::vector<ShortcutRegistration>& registrations);

private:
    const std::vector<std::shared_ptr<ShortcutRegistrant>> m_registrants;
    fdn::AnyTask m_saveTail;
};

} // namespace vorela
