#pragma once
// Small rules of the shared controls kept out of QML: the hero row's time format and the
// bottom scroll fade's acceptance of a reported content bottom and its strength.

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace AppUI {

// Whole minutes only ("0m", "<1m", "59m", "1h 0m"); negative or not a number counts as 0, a
// minute count past 64 bits (infinity) as the largest one.
QString heroStatDuration(double seconds);

// Height of the fade and the smallest change of the content's bottom that counts.
inline constexpr double bottomFadeHeight = 80;
inline constexpr double bottomFadeThreshold = 0.5;

// The bottom to keep when `reported` arrives over `stored` (infinity: nothing reported).
double acceptedContentBottom(double stored, double reported);
// The fade's opacity for a content bottom and the viewport's height.
double bottomFadeOpacity(double contentBottom, double viewportHeight);

class QmlControlFormats : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(ControlFormats)
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE QString heroDuration(double seconds) const { return heroStatDuration(seconds); }
    Q_INVOKABLE double acceptedBottom(double stored, double reported) const
    {
        return acceptedContentBottom(stored, reported);
    }
    Q_INVOKABLE double fadeOpacity(double contentBottom, double viewportHeight) const
    {
        return bottomFadeOpacity(contentBottom, viewportHeight);
    }
};

} // namespace AppUI
