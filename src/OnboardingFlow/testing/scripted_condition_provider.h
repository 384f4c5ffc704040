#pragma once
// A condition provider whose answers a test sets, counting the questions it is asked.

#include "OnboardingFlow/phantom_node_evaluator.h"

#include "Foundation/oneshot.h"

#include <QHash>
#include <QStringList>

namespace OnboardingFlow::testing {

class ScriptedConditionProvider final : public ConditionProvider
{
public:
    QHash<QString, QString> variants;
    QString countryCode = QStringLiteral("US");
    QString locale = QStringLiteral("en_US");
    bool authenticated = false;
    bool online = true;
    bool microphoneAuthorized = false;
    QStringList asked;
    // When set, variants are answered only once it resolves.
    std::optional<fdn::OneShot<bool>> gate;

    QCoro::Task<std::optional<QString>> abTestVariant(QString key) override
    {
        asked.append(QStringLiteral("abTestVariant:") + key);
        if (gate) {
            const auto opened = *gate;
            co_await opened.wait();
        }
        const auto it = variants.constFind(key);
        if (it == variants.constEnd())
            co_return std::nullopt;
        co_return *it;
    }
    QString country() override
    {
        asked.append(QStringLiteral("country"));
        return countryCode;
    }
    QString localeIdentifier() override
    {
        asked.append(QStringLiteral("localeIdentifier"));
        return locale;
    }
    bool isAuthenticated() override
    {
        asked.append(QStringLiteral("isAuthenticated"));
        return authenticated;
    }
    bool hasInternetConnection() override
    {
        asked.append(QStringLiteral("hasInternetConnection"));
        return online;
    }
    bool isMicrophoneAuthorized() override
    {
        asked.append(QStringLiteral("isMicrophoneAuthorized"));
        return microphoneAuthorized;
    }
};

} // namespace OnboardingFlow::testing
