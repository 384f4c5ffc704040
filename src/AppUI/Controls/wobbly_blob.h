#pragma once
// The audio-reactive blob: the size it takes from a meter, and the wobbly circle that masks
// it, whose rim points get new random radial offsets every duration / 5 while active (on an fdn
// clock, from a seedable engine) and ease back to a plain circle when not. QML animates
// `progress` from 0 to 1 after each `retargeted()` and draws `path`.

#include "AppUI/Controls/audio_meter.h"

#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <random>

namespace AppUI {

enum class PowerType { average, peak };
enum class PowerEasing { linear, easeIn, easeOut, easeInOut };

double applyEasing(PowerEasing easing, double x);
// 1 + easing(power × ratio); a non-finite power or ratio counts as 0, so the scale stays 1.
double blobPowerScale(double power, double ratio, PowerEasing easing);

struct CubicSegment
{
    QPointF control1;
    QPointF control2;
    QPointF end;
};

struct WobblyPath
{
    QPointF start;
    QList<CubicSegment> segments; // closes at `start`
};

double wobblyTangentCoefficient(int points);
// The closed curve through `offsets.size()` rim points around the circle inscribed in w × h;
// the first point lies straight below the centre. Empty offsets: an empty path.
WobblyPath wobblyPath(const AnimatableVector& offsets, double width, double height);
// The same as an SVG path ("M x y C ... Z").
QString toSvgPath(const WobblyPath& path);

class WobblyCircleModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(WobblyCircleModel)
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(bool shown READ isShown WRITE setShown NOTIFY shownChanged)
    // Negative counts as 0.
    Q_PROPERTY(double wobbleRange READ wobbleRange WRITE setWobbleRange NOTIFY wobbleRangeChanged)
    Q_PROPERTY(int points READ points WRITE setPoints NOTIFY pointsChanged)
    Q_PROPERTY(double duration READ duration WRITE setDuration NOTIFY durationChanged)
    // Seeds the offsets' engine (visual tests and benchmarks draw the same wobble every run).
    Q_PROPERTY(quint32 seed READ seed WRITE setSeed NOTIFY seedChanged)
    // Eased 0…1 between the last shown offsets and the new ones.
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY pathChanged)
    Q_PROPERTY(double width READ width WRITE setWidth NOTIFY pathChanged)
    Q_PROPERTY(double height READ height WRITE setHeight NOTIFY pathChanged)
    Q_PROPERTY(QString path READ path NOTIFY pathChanged)
    // Seconds the current move lasts: `duration` while active, 0.5 when easing back.
    Q_PROPERTY(double moveDuration READ moveDuration NOTIFY retargeted)

public:
    static constexpr int changesPerCycle = 5;

    explicit WobblyCircleModel(QObject* parent = nullptr);
    WobblyCircleModel(fdn::Clock& clock, QObject* parent = nullptr);
    ~WobblyCircleModel() override;

    bool isActive() const { return m_active; }
    void setActive(bool active);
    bool isShown() const { return m_shown; }
    void setShown(bool shown);
    double wobbleRange() const { return m_range; }
    void setWobbleRange(double range);
    int points() const { return m_points; }
    void setPoints(int points);
    double duration() const { return m_duration; }
    void setDuration(double seconds);
    quint32 seed() const { return m_seed; }
    void setSeed(quint32 seed);
    double progress() const { return m_progress; }
    void setProgress(double progress);
    double width() const { return m_width; }
    void setWidth(double width);
    double height() const { return m_height; }
    void setHeight(double height);
    QString path() const;
    double moveDuration() const { return m_active ? m_duration : 0.5; }

    // The offsets drawn now, and the ones the current move heads for.
    AnimatableVector current() const;
    const AnimatableVector& target() const { return m_to; }
    bool isTimerRunning() const { return m_timer.isValid() && !m_timer.isCancelled(); }

    // Made by QML: from here on it moves on its engine's clock.
    void classBegin() override;
    void componentComplete() override {}

Q_SIGNALS:
    void activeChanged();
    void shownChanged();
    void wobbleRangeChanged();
    void pointsChanged();
    void durationChanged();
    void seedChanged();
    void pathChanged();
    // A new target: restart the move from progress 0.
    void retargeted();

private:
    WobblyCircleModel(fdn::Clock* clock, QObject* parent);

    void update();
    void startTimer();
    void stopTimer();
    void fire();
    void retarget(AnimatableVector target);

    // Null when QML made it, until its engine is known.
    fdn::Clock* m_clock;
    bool m_active = false;
    bool m_shown = false;
    double m_range = 0;
    int m_points = 10;
    double m_duration = 1;
    quint32 m_seed = 0;
    std::mt19937 m_engine;
    double m_progress = 1;
    double m_width = 0;
    double m_height = 0;
    AnimatableVector m_from;
    AnimatableVector m_to;
    fdn::TaskHandle<void> m_timer;
};

// The blob's size from its meter.
class BlobScale : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppUI::AudioMeter* meter READ meter WRITE setMeter NOTIFY scaleChanged)
    Q_PROPERTY(QString powerType READ powerTypeName WRITE setPowerTypeName NOTIFY scaleChanged)
    Q_PROPERTY(QString powerEasing READ powerEasingName WRITE setPowerEasingName NOTIFY scaleChanged)
    Q_PROPERTY(double powerToScaleRatio READ ratio WRITE setRatio NOTIFY scaleChanged)
    Q_PROPERTY(double scale READ scale NOTIFY scaleChanged)

public:
    using QObject::QObject;

    AudioMeter* meter() const { return m_meter; }
    void setMeter(AudioMeter* meter);
    QString powerTypeName() const;
    // "average" or "peak"; anything else keeps the current type.
    void setPowerTypeName(const QString& name);
    QString powerEasingName() const;
    // "linear", "easeIn", "easeOut", "easeInOut"; anything else keeps the current easing.
    void setPowerEasingName(const QString& name);
    double ratio() const { return m_ratio; }
    void setRatio(double ratio);
    double scale() const;

Q_SIGNALS:
    void scaleChanged();

private:
    QPointer<AudioMeter> m_meter;
    PowerType m_type = PowerType::average;
    PowerEasing m_easing = PowerEasing::linear;
    double m_ratio = 0;
};

} // namespace AppUI
