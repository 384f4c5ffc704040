#include "VRLDesignKit/qml_tokens.h"

#include "VRLDesignKit/engine_appearance.h"
#include "VRLDesignKit/engine_clock.h"

#include <QVariantList>

#include <chrono>
#include <cmath>

namespace VRLDesignKit {

namespace {

QVariantMap toVariant(const LinearGradientValue& gradient)
{
    QVariantList colors;
    for (const QColor& color : gradient.colors)
        colors.append(color);
    return {{QStringLiteral("colors"), colors},
            {QStringLiteral("start"), gradient.start},
            {QStringLiteral("end"), gradient.end}};
}

} // namespace

QmlGradients::QmlGradients(Appearance& appearance, QObject* parent) : QObject(parent), m_appearance(appearance)
{
    connect(&appearance, &Appearance::changed, this, &QmlGradients::changed);
}

QmlGradients* QmlGradients::create(QQmlEngine* engine, QJSEngine*)
{
    return new QmlGradients(engineAppearance(*engine));
}

QVariantMap QmlGradients::value(GradientName name) const
{
    return toVariant(linearGradient(name, m_appearance.name()));
}

QVariant QmlGradients::fromRawName(const QString& name) const
{
    const std::optional<GradientName> gradient = gradientFromRawName(name);
    return gradient ? QVariant(value(*gradient)) : QVariant();
}

QVariant QmlGradients::alignmentFromRawName(const QString& name) const
{
    const std::optional<QPointF> point = VRLDesignKit::alignmentFromRawName(name);
    return point ? QVariant(*point) : QVariant();
}

SpinningGradientModel::SpinningGradientModel(QObject* parent) : QObject(parent) {}

SpinningGradientModel::SpinningGradientModel(fdn::Clock& clock, QObject* parent) : QObject(parent), m_clock(&clock) {}

SpinningGradientModel::~SpinningGradientModel()
{
    stop();
}

void SpinningGradientModel::classBegin()
{
    if (!m_clock)
        m_clock = &engineClock(this);
}

void SpinningGradientModel::setSpinning(bool spinning)
{
    if (spinning == m_spinning)
        return;
    m_spinning = spinning;
    Q_EMIT spinningChanged();
    if (m_spinning)
        restart();
    else
        stop();
}

void SpinningGradientModel::setDuration(double seconds)
{
    // A duration that would make a zero, negative or broken interval stays as it was.
    if (!(seconds > 0) || !std::isfinite(seconds) || seconds == m_duration)
        return;
    m_duration = seconds;
    Q_EMIT durationChanged();
    if (m_spinning)
        restart();
}

void SpinningGradientModel::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    Q_EMIT shownChanged();
    if (m_shown && m_spinning)
        restart();
    else if (!m_shown)
        stop();
}

void SpinningGradientModel::setStartPoint(QPointF point)
{
    if (point == m_start)
        return;
    m_start = point;
    Q_EMIT geometryChanged();
}

void SpinningGradientModel::setEndPoint(QPointF point)
{
    if (point == m_end)
        return;
    m_end = point;
    Q_EMIT geometryChanged();
}

void SpinningGradientModel::setAspectRatio(double ratio)
{
    if (!std::isfinite(ratio) || !(ratio > 0) || ratio == m_aspectRatio)
        return;
    m_aspectRatio = ratio;
    Q_EMIT geometryChanged();
}

void SpinningGradientModel::restart()
{
    stop();
    if (!m_shown)
        return;
    advance(); // the first step happens at once
    schedule();
}

void SpinningGradientModel::stop()
{
    m_timer.cancel();
    m_timer = {};
}

void SpinningGradientModel::schedule()
{
    const auto interval = std::chrono::duration_cast<fdn::Duration>(std::chrono::duration<double>(stepDuration()));
    fdn::Clock& clock = m_clock ? *m_clock : engineClock(this);
    m_timer = clock.after(interval, [this] {
        advance();
        schedule();
    });
}

void SpinningGradientModel::advance()
{
    m_rotation = nextRotation(m_rotation, rotationStep);
    Q_EMIT geometryChanged();
}

} // namespace VRLDesignKit
