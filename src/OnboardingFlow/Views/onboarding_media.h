#pragma once
// Where the onboarding views find their illustrations: scenes ("videos/<name>.qml") and vector
// animations ("animations/<name>.json") under the module's compiled-in resource root. Only plain
// names are looked up; a name with a path in it is missing. `OnboardingMedia` in QML.

#include <QObject>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace OnboardingFlow {

// The module bundle's root unless a test gave another folder.
QString mediaResourceRoot();
void setMediaResourceRootForTesting(const QString& root);

// Empty when the resource does not exist.
QUrl sceneUrl(const QString& name);
QUrl animationUrl(const QString& name);
// The animation's own canvas ("w", "h"); empty when the file is not such an animation.
QSizeF animationCanvasSize(const QUrl& url);

class OnboardingMedia : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE static QUrl scene(const QString& name) { return sceneUrl(name); }
    Q_INVOKABLE static QUrl animation(const QString& name) { return animationUrl(name); }
    Q_INVOKABLE static QSizeF animationSize(const QUrl& url) { return animationCanvasSize(url); }
};

} // namespace OnboardingFlow
