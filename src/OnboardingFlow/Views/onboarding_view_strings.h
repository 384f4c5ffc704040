#pragma once
// The module's string table for QML: `OnboardingStrings.text(key)` and `.format(key, args)`.

#include "OnboardingFlow/onboarding_resources.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace OnboardingFlow {

class OnboardingStrings : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE static QString text(const QString& key) { return localizedString(key); }
    Q_INVOKABLE static QString format(const QString& key, const QStringList& args)
    {
        return localizedFormat(key, args);
    }
};

} // namespace OnboardingFlow
