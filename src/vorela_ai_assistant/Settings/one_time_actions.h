#pragma once
// Machine-wide one-time flags in the application's own settings store, each announced on change, plus
// small helpers kept beside them.

#include "Settings/user_defaults_reference.h"

#include "Foundation/sync.h"

#include <QString>

#include <array>
#include <map>
#include <optional>

namespace fdn {
class NotificationCenter;
}

namespace vorela {

// A set of Boolean flags stored under "<keyPrefix><flagName>". `Flags` supplies keyPrefix(),
// rawValue(flag) and defaultFlagValue(flag).
template<typename Flags, typename Flag>
struct UserDefaultsFlags
{
    static QString flagName(Flag flag) { return Flags::rawValue(flag); }
    static UserDefaultsReference<bool> reference(Flag flag)
    {
        return UserDefaultsReference<bool>(Flags::flagName(flag), Flags::keyPrefix(), Flags::defaultFlagValue(flag));
    }
};

enum class OneTimeAction { didFinishWithOnboarding, didSeeGrammarPolishAnnouncement };

struct OneTimeActions : UserDefaultsFlags<OneTimeActions, OneTimeAction>
{
    static const std::array<OneTimeAction, 2>& allCases();
    static QString rawValue(OneTimeAction flag);
    static QString keyPrefix() { return {}; }
    static bool defaultFlagValue(OneTimeAction) { return false; }
    // "OneTimeActions.Notification.<flag>Changed".
    static QString changedNotification(OneTimeAction flag);

    // Read from `store` each time; nothing caches it.
    static bool isDone(OneTimeAction flag, const fdn::UserDefaults& store);
    // Stores the flag in `store`, then posts its change notification on `center` on the calling
    // thread (also when the value was already the same).
    static void setFlag(OneTimeAction flag, bool value, fdn::UserDefaults& store, fdn::NotificationCenter& center);
    static void markDone(OneTimeAction flag, fdn::UserDefaults& store, fdn::NotificationCenter& center)
    {
        setFlag(flag, true, store, center);
    }
    static void reset(OneTimeAction flag, fdn::UserDefaults& store, fdn::NotificationCenter& center)
    {
        setFlag(flag, false, store, center);
    }
};

// Exactly one claim() over the guard's life answers true.
class OnceGuard
{
public:
    bool claim() noexcept { return m_hasRun.claim(); }

private:
    fdn::ClaimOnce m_hasRun;
};

// Marks analytics events produced while the onboarding demo runs.
struct OnboardingDemoContext
{
    std::optional<QString> onboardingPath;
    std::optional<QString> demoApp;

    std::map<QString, QString> analyticsProperties() const;

    friend bool operator==(const OnboardingDemoContext&, const OnboardingDemoContext&) = default;
};

} // namespace vorela
