#pragma once
// Audio levels for audio-reactive views: producers write, views read exactly what was written.
// Plus the vector arithmetic the wobbly rim animates with and the few point operations its
// path needs.

#include <QObject>
#include <QPointF>
#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

#include <cstddef>
#include <random>
#include <vector>

namespace AppUI {

class AudioMeter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double averagePower READ averagePower WRITE setAveragePower NOTIFY averagePowerChanged)
    Q_PROPERTY(double peakPower READ peakPower WRITE setPeakPower NOTIFY peakPowerChanged)

public:
    using QObject::QObject;

    double averagePower() const { return m_average; }
    // Stored unchanged, NaN too: readers decide what a level means.
    void setAveragePower(double power);
    double peakPower() const { return m_peak; }
    void setPeakPower(double power);

    // Average to 0, then peak to 0: two changes.
    Q_INVOKABLE void stop();
    // stop() later on the main thread, unless the meter is gone by then. Any thread.
    Q_INVOKABLE void requestStop();

Q_SIGNALS:
    void averagePowerChanged();
    void peakPowerChanged();

private:
    double m_average = 0;
    double m_peak = 0;
};

// `AudioMeters.shared` in QML: the engine's meter nobody writes.
class QmlAudioMeters : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(AudioMeters)
    QML_SINGLETON
    Q_PROPERTY(AppUI::AudioMeter* shared READ shared CONSTANT)

public:
    explicit QmlAudioMeters(QObject* parent = nullptr);
    static QmlAudioMeters* create(QQmlEngine* engine, QJSEngine* scriptEngine);
    AudioMeter* shared() const { return m_silent; }

private:
    AudioMeter* m_silent;
};

class AnimatableVector
{
public:
    AnimatableVector() = default;
    explicit AnimatableVector(std::size_t count) : m_values(count, 0.0) {}
    explicit AnimatableVector(std::vector<double> values) : m_values(std::move(values)) {}

    // Each component, independently: 0, or with `probability` (truncated to whole percent) a
    // uniform draw from [-1, 1]. A probability outside [0, 1] or not finite is clamped to it.
    template<typename Engine>
    static AnimatableVector random(std::size_t count, double probability, Engine& engine);

    // The animation machinery's zero: 500 zeros.
    static AnimatableVector zero() { return AnimatableVector(500); }

    std::size_t size() const { return m_values.size(); }
    double& operator[](std::size_t index);
    double operator[](std::size_t index) const;
    const std::vector<double>& values() const { return m_values; }

    // Two vectors combine over the shorter length; in place, the left keeps its length.
    friend AnimatableVector operator+(const AnimatableVector& a, const AnimatableVector& b);
    friend AnimatableVector operator-(const AnimatableVector& a, const AnimatableVector& b);
    AnimatableVector& operator+=(const AnimatableVector& other);
    AnimatableVector& operator-=(const AnimatableVector& other);
    friend AnimatableVector operator*(const AnimatableVector& a, double factor);
    void scale(double factor);
    double magnitudeSquared() const;
    bool operator==(const AnimatableVector&) const = default;

private:
    std::vector<double> m_values;
};

int randomThreshold(double probability);

template<typename Engine>
AnimatableVector AnimatableVector::random(std::size_t count, double probability, Engine& engine)
{
    AnimatableVector vector(count);
    const int threshold = randomThreshold(probability);
    std::uniform_int_distribution<int> percent(0, 99);
    // The closed range: nextafter makes 1 reachable.
    std::uniform_real_distribution<double> value(-1.0, std::nextafter(1.0, 2.0));
    for (std::size_t index = 0; index < count; ++index)
        if (percent(engine) < threshold)
            vector.m_values[index] = value(engine);
    return vector;
}

namespace point {
double dot(QPointF a, QPointF b);
double length(QPointF p);
// A quarter turn from p's direction (counter-clockwise when y points up), unit length.
QPointF unitNormal(QPointF p);
double magnitudeSquared(QPointF p);
} // namespace point

} // namespace AppUI
