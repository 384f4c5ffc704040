#pragma once
// Spacing, radii and gradients on the QML side (`VRLSpacing.md`, `VRLRadius.pill`,
// `VRLGradient.bannerBlue`), and the model behind VRLSpinningLinearGradient.

#include "VRLDesignKit/appearance.h"
#include "VRLDesignKit/layout_tokens.h"

#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <QObject>
#include <QPointF>
#include <QQmlEngine>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace VRLDesignKit {

class QmlSpacing : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(VRLSpacing)
    QML_SINGLETON
    Q_PROPERTY(double xxs MEMBER m_xxs CONSTANT)
    Q_PROPERTY(double xs MEMBER m_xs CONSTANT)
    Q_PROPERTY(double sm MEMBER m_sm CONSTANT)
    Q_PROPERTY(double md MEMBER m_md CONSTANT)
    Q_PROPERTY(double lg MEMBER m_lg CONSTANT)
    Q_PROPERTY(double xl MEMBER m_xl CONSTANT)
    Q_PROPERTY(double xxl MEMBER m_xxl CONSTANT)

public:
    using QObject::QObject;

private:
    double m_xxs = Spacing::xxs, m_xs = Spacing::xs, m_sm = Spacing::sm, m_md = Spacing::md, m_lg = Spacing::lg,
           m_xl = Spacing::xl, m_xxl = Spacing::xxl;
};

class QmlRadius : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(VRLRadius)
    QML_SINGLETON
    Q_PROPERTY(double xs MEMBER m_xs CONSTANT)
    Q_PROPERTY(double sm MEMBER m_sm CONSTANT)
    Q_PROPERTY(double md MEMBER m_md CONSTANT)
    Q_PROPERTY(double lg MEMBER m_lg CONSTANT)
    Q_PROPERTY(double xl MEMBER m_xl CONSTANT)
    Q_PROPERTY(double pill MEMBER m_pill CONSTANT)

public:
    using QObject::QObject;

private:
    double m_xs = Radius::xs, m_sm = Radius::sm, m_md = Radius::md, m_lg = Radius::lg, m_xl = Radius::xl,
           m_pill = Radius::pill;
};

// A gradient reaches QML as { colors: [color...], start: point, end: point } in unit points.
class QmlGradients : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(VRLGradient)
    QML_SINGLETON
    Q_PROPERTY(QVariantMap skeleton READ skeleton NOTIFY changed)
    Q_PROPERTY(QVariantMap bannerBlue READ bannerBlue NOTIFY changed)
    Q_PROPERTY(QVariantMap bannerPurple READ bannerPurple NOTIFY changed)
    Q_PROPERTY(QVariantMap bannerPink READ bannerPink NOTIFY changed)
    Q_PROPERTY(QVariantMap bannerCyan READ bannerCyan NOTIFY changed)
    Q_PROPERTY(QVariantMap ai READ ai NOTIFY changed)

public:
    explicit QmlGradients(Appearance& appearance, QObject* parent = nullptr);
    static QmlGradients* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    QVariantMap skeleton() const { return value(GradientName::skeleton); }
    QVariantMap bannerBlue() const { return value(GradientName::bannerBlue); }
    QVariantMap bannerPurple() const { return value(GradientName::bannerPurple); }
    QVariantMap bannerPink() const { return value(GradientName::bannerPink); }
    QVariantMap bannerCyan() const { return value(GradientName::bannerCyan); }
    QVariantMap ai() const { return value(GradientName::ai); }

    // Undefined for a name the kit does not hold.
    Q_INVOKABLE QVariant fromRawName(const QString& name) const;
    Q_INVOKABLE QVariant alignmentFromRawName(const QString& name) const;

Q_SIGNALS:
    void changed();

private:
    QVariantMap value(GradientName name) const;

    Appearance& m_appearance;
};

// The spinning gradient's state: a quarter turn per step, duration / 4 apart, the first step at
// once; steps only while spinning and shown. The view animates between the turned points.
class SpinningGradientModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(VRLSpinningGradientModel)
    Q_PROPERTY(bool spinning READ isSpinning WRITE setSpinning NOTIFY spinningChanged)
    Q_PROPERTY(double duration READ duration WRITE setDuration NOTIFY durationChanged)
    Q_PROPERTY(bool shown READ isShown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(QPointF startPoint READ startPoint WRITE setStartPoint NOTIFY geometryChanged)
    Q_PROPERTY(QPointF endPoint READ endPoint WRITE setEndPoint NOTIFY geometryChanged)
    Q_PROPERTY(double aspectRatio READ aspectRatio WRITE setAspectRatio NOTIFY geometryChanged)
    Q_PROPERTY(double rotation READ rotation NOTIFY geometryChanged)
    Q_PROPERTY(QPointF turnedStart READ turnedStart NOTIFY geometryChanged)
    Q_PROPERTY(QPointF turnedEnd READ turnedEnd NOTIFY geometryChanged)
    Q_PROPERTY(double stepDuration READ stepDuration NOTIFY durationChanged)

public:
    static constexpr double rotationStep = 90;

    explicit SpinningGradientModel(QObject* parent = nullptr);
    SpinningGradientModel(fdn::Clock& clock, QObject* parent = nullptr);
    ~SpinningGradientModel() override;

    bool isSpinning() const { return m_spinning; }
    void setSpinning(bool spinning);
    double duration() const { return m_duration; }
    void setDuration(double seconds);
    bool isShown() const { return m_shown; }
    void setShown(bool shown);
    QPointF startPoint() const { return m_start; }
    void setStartPoint(QPointF point);
    QPointF endPoint() const { return m_end; }
    void setEndPoint(QPointF point);
    double aspectRatio() const { return m_aspectRatio; }
    // A non-finite or non-positive ratio (a zero height) keeps the last one.
    void setAspectRatio(double ratio);
    double rotation() const { return m_rotation; }
    QPointF turnedStart() const { return turnedPoint(m_start, m_rotation, m_aspectRatio); }
    QPointF turnedEnd() const { return turnedPoint(m_end, m_rotation, m_aspectRatio); }
    // Seconds each quarter turn takes.
    double stepDuration() const { return m_duration / (360.0 / rotationStep); }
    bool isTimerRunning() const { return m_timer.isValid() && !m_timer.isCancelled(); }

    // Made by QML: from here on it steps on its engine's clock.
    void classBegin() override;
    void componentComplete() override {}

Q_SIGNALS:
    void spinningChanged();
    void durationChanged();
    void shownChanged();
    void geometryChanged();

private:
    void restart();
    void stop();
    void advance();
    void schedule();

    // Null when QML made it, until its engine is known.
    fdn::Clock* m_clock = nullptr;
    bool m_spinning = false;
    double m_duration = 4;
    bool m_shown = false;
    QPointF m_start = UnitPoint::bottomTrailing;
    QPointF m_end = UnitPoint::topLeading;
    double m_aspectRatio = 1.0;
    double m_rotation = 0;
    fdn::TaskHandle<void> m_timer;
};

} // namespace VRLDesignKit
