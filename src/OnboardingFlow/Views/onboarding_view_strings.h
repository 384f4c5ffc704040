#pragma once
// The onboarding views' texts: keys of the module's string table "OnboardingFlow", whose view
// entries are compiled in and read once, on the first lookup (a program built without them stops
// with "unable to find bundle named OnboardingFlow_OnboardingFlow"). `OnboardingStrings` in QML.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace OnboardingFlow {

// The text for `key`, or the key itself when the table lacks it.
QString onboardingString(const QString& key);
// The text with its placeholders filled from `args` in order.
QString onboardingFormat(const QString& key, const QStringList& args);

class OnboardingStrings : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE static QString text(const QString& key) { return onboardingString(key); }
    Q_INVOKABLE static QString format(const QString& key, const QStringList& args)
    {
        return onboardingFormat(key, args);
    }
};

} // namespace OnboardingFlow
