#pragma once
// The survey screen: three questions in turn (where the user heard of us, their work, where they
// type), the testimonial for their work, and the answers it reports. Main thread.

#include "OnboardingFlow/flow_session_state.h"
#include "OnboardingFlow/onboarding_analytics.h"
#include "OnboardingFlow/user_personalization_model.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace OnboardingFlow {

enum class SurveyQuestion { source = 0, work = 1, typing = 2 };
std::optional<SurveyQuestion> surveyQuestionFromRawValue(int raw);
QString title(SurveyQuestion question);
QString subtitle(SurveyQuestion question);

struct SurveyChoice
{
    QString id;
    QString label;
    // An image of the module's resources.
    std::optional<QString> icon;

    friend bool operator==(const SurveyChoice&, const SurveyChoice&) = default;
};
size_t qHash(const SurveyChoice& choice, size_t seed = 0) noexcept;

const QList<SurveyChoice>& sourceChoices();
const QList<SurveyChoice>& workChoices();
const QList<SurveyChoice>& typingChoices();
const QList<SurveyChoice>& choices(SurveyQuestion question);

struct Testimonial
{
    enum class UseCase { dictation, tts, both };

    QString persona;
    UseCase selection = UseCase::dictation;
    QString reviewerName;
    QString headline;
    QString quote;

    friend bool operator==(const Testimonial&, const Testimonial&) = default;

    // A JSON array of records with all five keys; anything else gives no list.
    static std::optional<QList<Testimonial>> decode(const QByteArray& json);
    // The module's "testimonials.json", read once; empty when it is missing or does not decode.
    static const QList<Testimonial>& all();
    // The persona's record for the use case, else its "both" one, else any of its own.
    static std::optional<Testimonial> matching(const QList<Testimonial>& list, const QString& persona, UseCase useCase);
    static std::optional<Testimonial> matching(const QString& persona, UseCase useCase)
    {
        return matching(all(), persona, useCase);
    }
};

// "listen" with "dictate" is both, "listen" alone reading aloud, anything else dictation.
Testimonial::UseCase testimonialUseCase(const QSet<QString>& useCases);

class OnboardingSurveyNodeViewModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int currentQuestion READ currentQuestionRaw NOTIFY currentQuestionChanged)
    Q_PROPERTY(QString title READ currentTitle NOTIFY currentQuestionChanged)
    Q_PROPERTY(QString subtitle READ currentSubtitle NOTIFY currentQuestionChanged)
    // {id, label, icon} of the current question's choices, in order.
    Q_PROPERTY(QVariantList choices READ currentChoices NOTIFY currentQuestionChanged)
    // The current question's chosen ids.
    Q_PROPERTY(QStringList selectedIDs READ selectedIDs NOTIFY selectionChanged)
    Q_PROPERTY(bool canContinue READ canContinue NOTIFY selectionChanged)
    // {persona, reviewerName, quote} for the work question, empty without one.
    Q_PROPERTY(QVariantMap testimonial READ testimonialMap NOTIFY selectionChanged)

public:
    OnboardingSurveyNodeViewModel(OnboardingAnalyticsContext analytics, const UserPersonalizationModel& personalization,
                                  std::function<void(NodeFinishResult)> onFinish, QObject* parent = nullptr);

    SurveyQuestion currentQuestion() const { return m_currentQuestion; }
    const std::optional<QString>& selectedSource() const { return m_selectedSource; }
    const std::optional<QString>& selectedWork() const { return m_selectedWork; }
    const QSet<QString>& selectedTyping() const { return m_selectedTyping; }
    Testimonial::UseCase useCase() const { return m_testimonialUseCase; }

    bool canContinue() const;
    Q_INVOKABLE bool isSelected(const QString& id) const;
    Q_INVOKABLE void select(const QString& id);
    Q_INVOKABLE void back();
    Q_INVOKABLE void continueToNextStep();
    void finish();
    // The work question's testimonial: for the chosen work, or "Educator" before one is chosen.
    std::optional<Testimonial> currentTestimonial() const;

Q_SIGNALS:
    void currentQuestionChanged();
    void selectionChanged();

private:
    int currentQuestionRaw() const { return static_cast<int>(m_currentQuestion); }
    QString currentTitle() const { return title(m_currentQuestion); }
    QString currentSubtitle() const { return subtitle(m_currentQuestion); }
    QVariantList currentChoices() const;
    QStringList selectedIDs() const;
    QVariantMap testimonialMap() const;
    void setQuestion(SurveyQuestion question);

    SurveyQuestion m_currentQuestion = SurveyQuestion::source;
    std::optional<QString> m_selectedSource;
    std::optional<QString> m_selectedWork;
    QSet<QString> m_selectedTyping;
    Testimonial::UseCase m_testimonialUseCase;
    std::function<void(NodeFinishResult)> m_onFinish;
    OnboardingAnalyticsContext m_analytics;
};

} // namespace OnboardingFlow
