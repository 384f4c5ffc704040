#pragma once
// The alert message key of an onboarding flow error, by the error's case name; an empty or
// unknown case has the default message. `OnboardingErrorText` in QML.

#include <QObject>
#include <QString>
#include <QStringView>
#include <QtQml/qqmlregistration.h>

namespace OnboardingFlow {

QString onboardingErrorMessageKey(QStringView caseName);

class OnboardingErrorText : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE static QString messageKey(const QString& caseName) { return onboardingErrorMessageKey(caseName); }
};

} // namespace OnboardingFlow
