#include "Settings/one_time_actions.h"

#include "Foundation/notification_center.h"

namespace vorela {

const std::array<OneTimeAction, 2>& OneTimeActions::allCases()
{
    static const std::array<OneTimeAction, 2> all{OneTimeAction::didFinishWithOnboarding,
                                                  OneTimeAction::didSeeGrammarPolishAnnouncement};
    return all;
}

QString OneTimeActions::rawValue(OneTimeAction flag)
{
    switch (flag) {
    case OneTimeAction::didFinishWithOnboarding:
        return QStringLiteral("didFinishWithOnboarding");
    case OneTimeAction::didSeeGrammarPolishAnnouncement:
        return QStringLiteral("didSeeGrammarPolishAnnouncement");
    }
    return {};
}

QString OneTimeActions::changedNotification(OneTimeAction flag)
{
    return QStringLiteral("OneTimeActions.Notification.") + rawValue(flag) + QStringLiteral("Changed");
}

bool OneTimeActions::isDone(OneTimeAction flag, const fdn::UserDefaults& store)
{
    const auto ref = reference(flag);
    return UserDefaultsReference<bool>::optionalBool(store, ref.key()).value_or(ref.defaultValue());
}

void OneTimeActions::setFlag(OneTimeAction flag, bool value, fdn::UserDefaults& store, fdn::NotificationCenter& center)
{
    reference(flag).setValue(value, store);
    center.post(changedNotification(flag));
}

std::map<QString, QString> OnboardingDemoContext::analyticsProperties() const
{
    std::map<QString, QString> properties{{QStringLiteral("is_onboarding"), QStringLiteral("true")}};
    if (onboardingPath)
        properties.emplace(QStringLiteral("onboarding_path"), *onboardingPath);
    if (demoApp)
        properties.emplace(QStringLiteral("demo_app"), *demoApp);
    return properties;
}

} // namespace vorela
