#pragma once
// The welcome film of the sign-in screen, drawn from its timeline at most 30 times a second: a
// lead-in, the loop twice and a third pass that stops on the final frame, after which nothing is
// drawn again. Every showing restarts it; with reduced motion only the final frame is drawn.
// Decorative: hidden from screen readers. Time comes from the clock it is given, else from its
// engine's (the system clock unless the engine was given another); its user binds reduced motion
// to the design kit's appearance.

#include "Foundation/clock.h"

#include <QFont>
#include <QHash>
#include <QQuickPaintedItem>
#include <QSizeF>
#include <QStaticText>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class QPainter;

namespace OnboardingFlow {

// Texts laid out once and drawn many times; never emptied.
class WelcomeTextCache
{
public:
    // Laid out in `font` on first use, so its size is known before it is first drawn.
    const QStaticText& text(const QString& key, const QString& content, const QFont& font);
    qsizetype size() const { return m_entries.size(); }

private:
    QHash<QString, QStaticText> m_entries;
};

// One frame at `elapsed` seconds since the film started, into `size` points of `painter`.
void paintWelcomeFrame(QPainter& painter, const QSizeF& size, double elapsed, WelcomeTextCache& cache);

class WelcomeValueAnimationView : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(bool settled READ isSettled NOTIFY settledChanged)
    Q_PROPERTY(int framesDrawn READ framesDrawn NOTIFY framesDrawnChanged)

public:
    explicit WelcomeValueAnimationView(QQuickItem* parent = nullptr);

    // The film restarts on `clock`, which must outlive it.
    void setClock(fdn::Clock& clock);

    bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool value);
    bool isSettled() const { return m_settled; }
    int framesDrawn() const { return m_framesDrawn; }
    // Seconds since this showing started (the final frame's time with reduced motion).
    double elapsed() const;

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void reduceMotionChanged();
    void settledChanged();
    void framesDrawnChanged();

protected:
    // Made by QML: from here on it runs on its engine's clock.
    void classBegin() override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;

private:
    fdn::Clock& clock() const;
    void restart();
    void tick();
    void setSettled(bool value);
    bool isShowing() const;

    bool m_reduceMotion = false;
    bool m_settled = false;
    int m_framesDrawn = 0;
    // Null until given one or its engine is known.
    fdn::Clock* m_clock = nullptr;
    fdn::ContinuousInstant m_start;
    QTimer m_frameTimer;
    WelcomeTextCache m_cache;
};

} // namespace OnboardingFlow
