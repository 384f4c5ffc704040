#include "AppUI/Controls/audio_meter.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace AppUI {

QmlAudioMeters::QmlAudioMeters(QObject* parent) : QObject(parent), m_silent(new AudioMeter(this))
{
    QJSEngine::setObjectOwnership(m_silent, QJSEngine::CppOwnership); // the engine never deletes it
}

void AudioMeter::setAveragePower(double power)
{
    m_average = power;
    Q_EMIT averagePowerChanged();
}

void AudioMeter::setPeakPower(double power)
{
    m_peak = power;
    Q_EMIT peakPowerChanged();
}

void AudioMeter::stop()
{
    setAveragePower(0);
    setPeakPower(0);
}

void AudioMeter::requestStop()
{
    QPointer<AudioMeter> meter(this);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [meter] {
        if (meter)
            meter->stop();
        },
        Qt::QueuedConnection);
}

QmlAudioMeters* QmlAudioMeters::create(QQmlEngine*, QJSEngine*)
{
    return new QmlAudioMeters;
}

double& AnimatableVector::operator[](std::size_t index)
{
    Q_ASSERT_X(index < m_values.size(), "AnimatableVector", "index out of range");
    return m_values.at(index);
}

double AnimatableVector::operator[](std::size_t index) const
{
    return m_values.at(index);
}

AnimatableVector operator+(const AnimatableVector& a, const AnimatableVector& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    AnimatableVector result(n);
    for (std::size_t i = 0; i < n; ++i)
        result.m_values[i] = a.m_values[i] + b.m_values[i];
    return result;
}

AnimatableVector operator-(const AnimatableVector& a, const AnimatableVector& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    AnimatableVector result(n);
    for (std::size_t i = 0; i < n; ++i)
        result.m_values[i] = a.m_values[i] - b.m_values[i];
    return result;
}

AnimatableVector& AnimatableVector::operator+=(const AnimatableVector& other)
{
    const std::size_t n = std::min(size(), other.size());
    for (std::size_t i = 0; i < n; ++i)
        m_values[i] += other.m_values[i];
    return *this;
}

AnimatableVector& AnimatableVector::operator-=(const AnimatableVector& other)
{
    const std::size_t n = std::min(size(), other.size());
    for (std::size_t i = 0; i < n; ++i)
        m_values[i] -= other.m_values[i];
    return *this;
}

AnimatableVector operator*(const AnimatableVector& a, double factor)
{
    AnimatableVector result = a;
    result.scale(factor);
    return result;
}

void AnimatableVector::scale(double factor)
{
    for (double& value : m_values)
        value *= factor;
}

double AnimatableVector::magnitudeSquared() const
{
    double sum = 0;
    for (double value : m_values)
        sum += value * value;
    return sum;
}

int randomThreshold(double probability)
{
    if (!(probability > 0))
        return 0; // NaN too
    return static_cast<int>(std::min(probability, 1.0) * 100);
}

namespace point {

double dot(QPointF a, QPointF b)
{
    return a.x() * b.x() + a.y() * b.y();
}

double length(QPointF p)
{
    return std::sqrt(magnitudeSquared(p));
}

QPointF unitNormal(QPointF p)
{
    const double l = length(p);
    return {-p.y() / l, p.x() / l};
}

double magnitudeSquared(QPointF p)
{
    return dot(p, p);
}

} // namespace point

} // namespace AppUI
