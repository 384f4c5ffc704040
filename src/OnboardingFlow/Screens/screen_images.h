#pragma once
// The screens' pictures: "images/<name>.svg" under the module's resource root. Only plain names
// are looked up; anything else, or a missing picture, is an empty address (the view shows
// nothing). `OnboardingScreenImages` in QML.

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace OnboardingFlow {

QUrl screenImageUrl(const QString& name);

class OnboardingScreenImages : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE static QUrl url(const QString& name) { return screenImageUrl(name); }
};

} // namespace OnboardingFlow
