#include "OnboardingFlow/Screens/intro_step.h"

#include <QVariantMap>

#include <utility>

namespace OnboardingFlow {

const QList<OnboardingIntroSlide>& onboardingIntroSlides()
{
    // The videos run backwards against the slide numbers.
    static const QList<OnboardingIntroSlide> slides{
        {1, QStringLiteral("onboarding.intro.slide1.title"), QStringLiteral("onboarding_intro_5"),
         OnboardingIntroUseCase::dictation},
        {2, QStringLiteral("onboarding.intro.slide2.title"), QStringLiteral("onboarding_intro_4"),
         OnboardingIntroUseCase::dictation},
        {3, QStringLiteral("onboarding.intro.slide3.title"), QStringLiteral("onboarding_intro_3"),
         OnboardingIntroUseCase::dictation},
        {4, QStringLiteral("onboarding.intro.slide4.title"), QStringLiteral("onboarding_intro_2"),
         OnboardingIntroUseCase::dictation},
        {5, QStringLiteral("onboarding.intro.slide5.title"), QStringLiteral("onboarding_intro_1"),
         OnboardingIntroUseCase::tts},
    };
    return slides;
}

OnboardingIntroNodeViewModel::OnboardingIntroNodeViewModel(QList<OnboardingIntroSlide> slides,
                                                           OnboardingAnalyticsContext analytics,
                                                           std::function<void(NodeFinishResult)> onFinish,
                                                           QObject* parent)
    : QObject(parent)
    , m_slides(std::move(slides))
    , m_onFinish(std::move(onFinish))
    , m_analytics(std::move(analytics))
{
}

QList<OnboardingIntroSlide> OnboardingIntroNodeViewModel::filterSlides(const QList<OnboardingIntroSlide>& slides,
                                                                       const QSet<QString>& useCases)
{
    const bool dictation = useCases.contains(QStringLiteral("dictate"));
    const bool listening = useCases.contains(QStringLiteral("listen"));
    if (!dictation && !listening)
        return slides;
    QList<OnboardingIntroSlide> kept;
    for (const OnboardingIntroSlide& slide : slides) {
        if ((slide.useCase == OnboardingIntroUseCase::tts && listening)
            || (slide.useCase == OnboardingIntroUseCase::dictation && dictation))
            kept << slide;
    }
    return kept;
}

QVariantList OnboardingIntroNodeViewModel::slideMaps() const
{
    QVariantList maps;
    for (const OnboardingIntroSlide& slide : m_slides) {
        maps << QVariantMap{{QStringLiteral("id"), slide.id},
                            {QStringLiteral("titleKey"), slide.titleKey},
                            {QStringLiteral("videoResource"), slide.videoResource}};
    }
    return maps;
}

void OnboardingIntroNodeViewModel::setCurrentIndex(qint64 index)
{
    if (index == m_currentIndex)
        return;
    m_currentIndex = index;
    Q_EMIT currentIndexChanged();
}

void OnboardingIntroNodeViewModel::advanceToNextSlide()
{
    if (m_slides.size() <= 1)
        return;
    setCurrentIndex((m_currentIndex + 1) % m_slides.size());
}

void OnboardingIntroNodeViewModel::selectSlide(qint64 position)
{
    if (position < 0 || position >= m_slides.size())
        return;
    setCurrentIndex(position);
}

void OnboardingIntroNodeViewModel::next()
{
    m_analytics.track(OnboardingAnalyticEvent::onboarding_button_clicked,
                      {{QStringLiteral("button_name"), QStringLiteral("continue")}});
    if (m_onFinish)
        m_onFinish(NodeFinishResult{});
}

} // namespace OnboardingFlow
