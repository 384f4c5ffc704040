#include "OnboardingFlow/Screens/survey_step.h"

#include "OnboardingFlow/onboarding_resources.h"

#include <QFile>
#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <utility>

namespace OnboardingFlow {
namespace {

QList<SurveyChoice> plainChoices(std::initializer_list<const char*> labels)
{
    QList<SurveyChoice> list;
    for (const char* label : labels)
        list.append({QString::fromUtf8(label), QString::fromUtf8(label), std::nullopt});
    return list;
}

std::optional<Testimonial::UseCase> useCaseFromRaw(const QString& raw)
{
    if (raw == u"dictation")
        return Testimonial::UseCase::dictation;
    if (raw == u"tts")
        return Testimonial::UseCase::tts;
    if (raw == u"both")
        return Testimonial::UseCase::both;
    return std::nullopt;
}

} // namespace

std::optional<SurveyQuestion> surveyQuestionFromRawValue(int raw)
{
    if (raw < 0 || raw > 2)
        return std::nullopt;
    return static_cast<SurveyQuestion>(raw);
}

QString title(SurveyQuestion question)
{
    switch (question) {
    case SurveyQuestion::source:
        return QStringLiteral("Just a few questions to get started");
    case SurveyQuestion::work:
        return QStringLiteral("Tell us about yourself");
    case SurveyQuestion::typing:
        break;
    }
    return QStringLiteral("Where do you spend time typing?");
}

QString subtitle(SurveyQuestion question)
{
    switch (question) {
    case SurveyQuestion::source:
        return QStringLiteral("Where did you hear about us?");
    case SurveyQuestion::work:
        return QStringLiteral("What do you do for work?");
    case SurveyQuestion::typing:
        break;
    }
    return QStringLiteral("This helps us personalize Vorela where you work");
}

size_t qHash(const SurveyChoice& choice, size_t seed) noexcept
{
    return qHashMulti(seed, choice.id, choice.label, choice.icon.value_or(QString()), choice.icon.has_value());
}

const QList<SurveyChoice>& sourceChoices()
{
    static const QList<SurveyChoice> list = plainChoices({"Search Engine", "Newsletter", "Social Media", "YouTube",
                                                          "Podcast", "AI Chat", "Article", "Friend/Family", "Other"});
    return list;
}

const QList<SurveyChoice>& workChoices()
{
    static const QList<SurveyChoice> list = plainChoices({"Educator", "Sales", "Writer", "Creator", "Marketing",
                                                          "Student", "Recruiting", "Developer", "Legal", "Healthcare",
                                                          "Data Analysis", "Consultant", "Customer Support",
                                                          "Operations", "Founder/CEO", "Product", "Other"});
    return list;
}

const QList<SurveyChoice>& typingChoices()
{
    static const QList<SurveyChoice> list{
        {QStringLiteral("Drafting Emails"), QStringLiteral("Drafting Emails"),
         QStringLiteral("onboarding_typing_drafting_emails")},
        {QStringLiteral("Sending Messages"), QStringLiteral("Sending Messages"),
         QStringLiteral("onboarding_typing_sending_messages")},
        {QStringLiteral("Writing Documents"), QStringLiteral("Writing Documents"),
         QStringLiteral("onboarding_typing_writing_documents")},
        {QStringLiteral("Coding with AI"), QStringLiteral("Coding with AI"),
         QStringLiteral("onboarding_typing_coding_with_ai")},
        {QStringLiteral("Taking Notes"), QStringLiteral("Taking Notes"),
         QStringLiteral("onboarding_typing_taking_notes")},
        {QStringLiteral("Chatting with AI"), QStringLiteral("Chatting with AI"),
         QStringLiteral("onboarding_typing_chatting_with_ai")},
        {QStringLiteral("Writing Post"), QStringLiteral("Writing Post"),
         QStringLiteral("onboarding_typing_writing_post")},
        {QStringLiteral("Other"), QStringLiteral("Other"), std::nullopt},
    };
    return list;
}

const QList<SurveyChoice>& choices(SurveyQuestion question)
{
    switch (question) {
    case SurveyQuestion::source:
        return sourceChoices();
    case SurveyQuestion::work:
        return workChoices();
    case SurveyQuestion::typing:
        break;
    }
    return typingChoices();
}

std::optional<QList<Testimonial>> Testimonial::decode(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<Testimonial> list;
    for (const QJsonValue& value : document.array()) {
        const QJsonObject object = value.toObject();
        for (const char* key : {"persona", "selection", "reviewerName", "headline", "quote"}) {
            if (!object.value(QLatin1String(key)).isString())
                return std::nullopt;
        }
        const auto selection = useCaseFromRaw(object.value(QLatin1String("selection")).toString());
        if (!selection)
            return std::nullopt;
        list.append({object.value(QLatin1String("persona")).toString(), *selection,
                     object.value(QLatin1String("reviewerName")).toString(),
                     object.value(QLatin1String("headline")).toString(),
                     object.value(QLatin1String("quote")).toString()});
    }
    return list;
}

const QList<Testimonial>& Testimonial::all()
{
    static const QList<Testimonial> list = [] {
        const auto path = moduleBundle().pathForResource(QStringLiteral("testimonials"), QStringLiteral("json"));
        if (!path)
            return QList<Testimonial>{};
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly))
            return QList<Testimonial>{};
        return decode(file.readAll()).value_or(QList<Testimonial>{});
    }();
    return list;
}

std::optional<Testimonial> Testimonial::matching(const QList<Testimonial>& list, const QString& persona,
                                                 UseCase useCase)
{
    const auto first = [&](auto&& accept) -> std::optional<Testimonial> {
        const auto found = std::find_if(list.begin(), list.end(), [&](const Testimonial& testimonial) {
            return testimonial.persona == persona && accept(testimonial);
        });
        if (found == list.end())
            return std::nullopt;
        return *found;
    };
    if (auto exact = first([&](const Testimonial& t) { return t.selection == useCase; }))
        return exact;
    if (auto both = first([](const Testimonial& t) { return t.selection == UseCase::both; }))
        return both;
    return first([](const Testimonial&) { return true; });
}

Testimonial::UseCase testimonialUseCase(const QSet<QString>& useCases)
{
    if (!useCases.contains(QStringLiteral("listen")))
        return Testimonial::UseCase::dictation;
    return useCases.contains(QStringLiteral("dictate")) ? Testimonial::UseCase::both : Testimonial::UseCase::tts;
}

OnboardingSurveyNodeViewModel::OnboardingSurveyNodeViewModel(OnboardingAnalyticsContext analytics,
                                                             const UserPersonalizationModel& personalization,
                                                             std::function<void(NodeFinishResult)> onFinish,
                                                             QObject* parent)
    : QObject(parent)
    , m_selectedWork(personalization.selectedWorkPersona)
    , m_selectedTyping(personalization.selectedTypingContexts)
    , m_testimonialUseCase(testimonialUseCase(personalization.selectedUseCases))
    , m_onFinish(std::move(onFinish))
    , m_analytics(std::move(analytics))
{
    if (!personalization.selectedSurveySources.isEmpty())
        m_selectedSource = *personalization.selectedSurveySources.cbegin();
}

bool OnboardingSurveyNodeViewModel::canContinue() const
{
    switch (m_currentQuestion) {
    case SurveyQuestion::source:
        return m_selectedSource.has_value();
    case SurveyQuestion::work:
        return m_selectedWork.has_value();
    case SurveyQuestion::typing:
        break;
    }
    return !m_selectedTyping.isEmpty();
}

bool OnboardingSurveyNodeViewModel::isSelected(const QString& id) const
{
    switch (m_currentQuestion) {
    case SurveyQuestion::source:
        return m_selectedSource == id;
    case SurveyQuestion::work:
        return m_selectedWork == id;
    case SurveyQuestion::typing:
        break;
    }
    return m_selectedTyping.contains(id);
}

void OnboardingSurveyNodeViewModel::select(const QString& id)
{
    switch (m_currentQuestion) {
    case SurveyQuestion::source:
        if (m_selectedSource != id) {
            m_selectedSource = id;
            Q_EMIT selectionChanged();
        }
        break;
    case SurveyQuestion::work:
        if (m_selectedWork != id) {
            m_selectedWork = id;
            Q_EMIT selectionChanged();
        }
        break;
    case SurveyQuestion::typing:
        if (!m_selectedTyping.remove(id))
            m_selectedTyping.insert(id);
        Q_EMIT selectionChanged();
        break;
    }
    m_analytics.track(OnboardingAnalyticEvent::onboarding_button_clicked,
                      {{QStringLiteral("button_name"), QStringLiteral("survey_option")},
                       {QStringLiteral("question"), QString::number(currentQuestionRaw())},
                       {QStringLiteral("option"), id}});
}

void OnboardingSurveyNodeViewModel::setQuestion(SurveyQuestion question)
{
    if (question == m_currentQuestion)
        return;
    m_currentQuestion = question;
    Q_EMIT currentQuestionChanged();
    Q_EMIT selectionChanged();
}

void OnboardingSurveyNodeViewModel::back()
{
    if (m_currentQuestion == SurveyQuestion::typing)
        setQuestion(SurveyQuestion::work);
    else if (m_currentQuestion == SurveyQuestion::work)
        setQuestion(SurveyQuestion::source);
}

void OnboardingSurveyNodeViewModel::continueToNextStep()
{
    if (!canContinue())
        return;
    if (m_currentQuestion == SurveyQuestion::source)
        setQuestion(SurveyQuestion::work);
    else if (m_currentQuestion == SurveyQuestion::work)
        setQuestion(SurveyQuestion::typing);
    else
        finish();
}

void OnboardingSurveyNodeViewModel::finish()
{
    QStringList typing(m_selectedTyping.begin(), m_selectedTyping.end());
    typing.sort();
    m_analytics.track(OnboardingAnalyticEvent::onboarding_screen_result,
                      {{QStringLiteral("source"), m_selectedSource.value_or(QString())},
                       {QStringLiteral("work"), m_selectedWork.value_or(QString())},
                       {QStringLiteral("typing"), typing.join(QLatin1Char(','))}});
    UserPersonalizationModel answers;
    if (m_selectedSource)
        answers.selectedSurveySources = {*m_selectedSource};
    answers.selectedWorkPersona = m_selectedWork;
    answers.selectedTypingContexts = m_selectedTyping;
    NodeFinishResult result;
    result.updatedPersonalization = answers;
    if (m_onFinish)
        m_onFinish(result);
}

std::optional<Testimonial> OnboardingSurveyNodeViewModel::currentTestimonial() const
{
    return Testimonial::matching(m_selectedWork.value_or(QStringLiteral("Educator")), m_testimonialUseCase);
}

QVariantList OnboardingSurveyNodeViewModel::currentChoices() const
{
    QVariantList list;
    for (const SurveyChoice& choice : choices(m_currentQuestion))
        list.append(QVariantMap{{QStringLiteral("id"), choice.id},
                                {QStringLiteral("label"), choice.label},
                                {QStringLiteral("icon"), choice.icon.value_or(QString())}});
    return list;
}

QStringList OnboardingSurveyNodeViewModel::selectedIDs() const
{
    QStringList ids;
    for (const SurveyChoice& choice : choices(m_currentQuestion)) {
        if (isSelected(choice.id))
            ids << choice.id;
    }
    return ids;
}

QVariantMap OnboardingSurveyNodeViewModel::testimonialMap() const
{
    const auto testimonial = currentTestimonial();
    if (!testimonial)
        return {};
    return {{QStringLiteral("persona"), testimonial->persona},
            {QStringLiteral("reviewerName"), testimonial->reviewerName},
            {QStringLiteral("quote"), testimonial->quote}};
}

} // namespace OnboardingFlow
