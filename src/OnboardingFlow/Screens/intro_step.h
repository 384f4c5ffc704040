#pragma once
// The intro screen's slides (filtered by the user's use cases) and the one shown. Main thread.

#include "OnboardingFlow/onboarding_analytics.h"
#include "OnboardingFlow/flow_session_state.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>

#include <functional>

namespace OnboardingFlow {

enum class OnboardingIntroUseCase { dictation, tts };

struct OnboardingIntroSlide
{
    qint64 id = 0;
    QString titleKey;
    QString videoResource;
    OnboardingIntroUseCase useCase = OnboardingIntroUseCase::dictation;

    friend bool operator==(const OnboardingIntroSlide&, const OnboardingIntroSlide&) = default;
};

// The five slides before filtering, in their fixed order.
const QList<OnboardingIntroSlide>& onboardingIntroSlides();

class OnboardingIntroNodeViewModel final : public QObject
{
    Q_OBJECT
    // One map per slide: "id", "titleKey", "videoResource".
    Q_PROPERTY(QVariantList slides READ slideMaps CONSTANT)
    Q_PROPERTY(qint64 currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentIndexChanged)

public:
    OnboardingIntroNodeViewModel(QList<OnboardingIntroSlide> slides, OnboardingAnalyticsContext analytics,
                                 std::function<void(NodeFinishResult)> onFinish, QObject* parent = nullptr);

    static QList<OnboardingIntroSlide> filterSlides(const QList<OnboardingIntroSlide>& slides,
                                                    const QSet<QString>& useCases);

    const QList<OnboardingIntroSlide>& slides() const { return m_slides; }
    QVariantList slideMaps() const;
    qint64 currentIndex() const { return m_currentIndex; }
    void setCurrentIndex(qint64 index);

    // The current slide's video ended: the next slide, after the last the first.
    Q_INVOKABLE void advanceToNextSlide();
    Q_INVOKABLE void selectSlide(qint64 position);
    // The footer's next button.
    Q_INVOKABLE void next();

Q_SIGNALS:
    void currentIndexChanged();

private:
    QList<OnboardingIntroSlide> m_slides;
    qint64 m_currentIndex = 0;
    std::function<void(NodeFinishResult)> m_onFinish;
    OnboardingAnalyticsContext m_analytics;
};

} // namespace OnboardingFlow
