#pragma once
// The banner card's logic: the body with its one linked phrase, the ring's arc and the
// auto-dismiss countdown, which advances in fixed 0.1 s steps only while the pointer is off the
// card (a running sum, so 1 s takes 11 steps) and calls back once.

#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <QObject>
#include <QUrl>
#include <QQmlEngine>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace AppUI {

// The body as rich text: every character escaped, the first exact occurrence of `phrase` (none
// when empty or absent) anchored to "banner-link://" + id. Newlines stay line breaks.
QString bannerLinkedBody(const QString& body, const QString& phrase, const QString& linkID);

// End angle in degrees of the ring's arc from -90 (the top): non-finite counts as 0.
double progressArcEndAngle(double progress);

class BannerCountdown : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // Seconds; non-positive or non-finite: no countdown.
    Q_PROPERTY(double autoDismissAfter READ autoDismissAfter WRITE setAutoDismissAfter NOTIFY autoDismissAfterChanged)
    Q_PROPERTY(bool hovering READ isHovering WRITE setHovering NOTIFY hoveringChanged)
    // On screen: runs from the current progress; off screen: stops, calls nothing.
    Q_PROPERTY(bool shown READ isShown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)

public:
    static constexpr fdn::Duration step = std::chrono::milliseconds(100);

    explicit BannerCountdown(QObject* parent = nullptr);
    BannerCountdown(fdn::Clock& clock, QObject* parent = nullptr);
    ~BannerCountdown() override;

    double autoDismissAfter() const { return m_after; }
    void setAutoDismissAfter(double seconds);
    bool isHovering() const { return m_hovering; }
    void setHovering(bool hovering);
    bool isShown() const { return m_shown; }
    void setShown(bool shown);
    double progress() const { return m_progress; }
    bool isRunning() const { return m_timer.isValid() && !m_timer.isCancelled(); }

    // Made by QML: from here on it counts on its engine's clock.
    void classBegin() override;
    void componentComplete() override {}

Q_SIGNALS:
    void autoDismissAfterChanged();
    void hoveringChanged();
    void shownChanged();
    void progressChanged();
    void autoDismiss();

private:
    fdn::Clock& clock() const;
    void start();
    void stop();
    void tick();

    // Null when QML made it, until its engine is known.
    fdn::Clock* m_clock = nullptr;
    double m_after = 0;
    bool m_hovering = false;
    bool m_shown = false;
    double m_progress = 0;
    fdn::TaskHandle<void> m_timer;
};

class QmlBannerText : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(BannerText)
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE QString linkedBody(const QString& body, const QString& phrase, const QString& linkID) const
    {
        return bannerLinkedBody(body, phrase, linkID);
    }
    Q_INVOKABLE double arcEndAngle(double progress) const { return progressArcEndAngle(progress); }
    // A text of the application's own string table ("common.dismiss").
    Q_INVOKABLE QString appString(const QString& key) const;
};

} // namespace AppUI
