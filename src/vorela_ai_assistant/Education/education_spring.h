#pragma once

// The damped spring the guided dictation's views move on, as an easing curve: response 1 (the
// animation's duration is 1.3 × the response, when the spring has settled to 0.1 %) and damping
// fraction 0.85.

#include <QEasingCurve>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace vorela {

inline constexpr double educationSpringDamping = 0.85;
inline constexpr double educationSpringSettle = 1.3;

// The spring's position at `progress` of its settle time, from 0 to 1 (it overshoots a little).
double educationSpringValue(double progress);

class EducationSpring : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QEasingCurve curve READ curve CONSTANT)

public:
    using QObject::QObject;
    static QEasingCurve curve();
};

} // namespace vorela
