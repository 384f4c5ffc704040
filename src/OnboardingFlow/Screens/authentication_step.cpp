#include "OnboardingFlow/Screens/authentication_step.h"

#include "OnboardingFlow/onboarding_resources.h"

#include "Foundation/errors.h"
#include "Foundation/executor.h"
#include "Foundation/task.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <utility>

namespace OnboardingFlow {
namespace {

const QRegularExpression& emailPattern()
{
    static const QRegularExpression pattern = [] {
        QRegularExpression compiled(QStringLiteral("[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,64}"));
        Q_ASSERT(compiled.isValid());
        compiled.optimize();
        return compiled;
    }();
    return pattern;
}

QString rawName(OnboardingAuthInProgressMethod method)
{
    switch (method) {
    case OnboardingAuthInProgressMethod::apple:
        return QStringLiteral("apple");
    case OnboardingAuthInProgressMethod::google:
        return QStringLiteral("google");
    case OnboardingAuthInProgressMethod::email:
        break;
    }
    return QStringLiteral("email");
}

QString analyticsName(const OnboardingAuthMethod& method)
{
    if (std::holds_alternative<OnboardingAuthMethod::SignUp>(method.value))
        return QStringLiteral("sign_up");
    return rawName(method.inProgressMethod());
}

} // namespace

qsizetype userPerceivedLength(const QString& text)
{
    // Qt 6.4 splits a flag (two regional indicators) that follows other text into two
    // clusters: a lone indicator after an unpaired one joins it.
    const auto isRegionalIndicator = [&](qsizetype from, qsizetype to) {
        if (to - from != 2 || !text.at(from).isHighSurrogate())
            return false;
        const char32_t code = QChar::surrogateToUcs4(text.at(from), text.at(from + 1));
        return code >= 0x1F1E6 && code <= 0x1F1FF;
    };
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    qsizetype previous = 0;
    bool unpairedIndicator = false;
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
        const bool indicator = isRegionalIndicator(previous, next);
        if (indicator && unpairedIndicator) {
            unpairedIndicator = false;
        } else {
            ++count;
            unpairedIndicator = indicator;
        }
        previous = next;
    }
    return count;
}

bool isSubmittableSignIn(const QString& email, const QString& password)
{
    return emailPattern().match(email).hasMatch() && userPerceivedLength(password) > 5;
}

OnboardingAuthenticationNodeViewModel::OnboardingAuthenticationNodeViewModel(
    OnboardingAnalyticsContext analytics, std::shared_ptr<OnboardingAuthenticationService> authService,
    QPointer<QWindow> window, std::function<void(NodeFinishResult)> onFinish, QObject* parent)
    : OnboardingAuthFormViewModelType(parent)
    , m_onFinish(std::move(onFinish))
    , m_analytics(std::move(analytics))
    , m_authService(std::move(authService))
    , m_window(std::move(window))
{
    Q_ASSERT(m_authService);
    m_wasSigningIn = isSigningIn();
    connect(m_authService.get(), &OnboardingAuthenticationService::authenticationStateChanged, this,
            &OnboardingAuthenticationNodeViewModel::followState);
    connect(m_authService.get(), &OnboardingAuthenticationService::keyringLockedChanged, this,
            &OnboardingAuthenticationNodeViewModel::followState);
    m_waitedForKeyring = waitsForKeyring();
}

OnboardingAuthenticationNodeViewModel::~OnboardingAuthenticationNodeViewModel() = default;

void OnboardingAuthenticationNodeViewModel::editField(QString& field, const QString& value,
                                                      void (OnboardingAuthFormViewModelType::*changed)())
{
    if (field == value)
        return;
    const bool couldSubmit = canSubmit();
    field = value;
    Q_EMIT(this->*changed)();
    clearError();
    if (canSubmit() != couldSubmit)
        Q_EMIT canSubmitChanged();
}

void OnboardingAuthenticationNodeViewModel::setEmail(const QString& email)
{
    editField(m_email, email, &OnboardingAuthFormViewModelType::emailChanged);
}

void OnboardingAuthenticationNodeViewModel::setPassword(const QString& password)
{
    editField(m_password, password, &OnboardingAuthFormViewModelType::passwordChanged);
}

void OnboardingAuthenticationNodeViewModel::setErrorMessage(const QString& message)
{
    // A null text is no error, an empty one an error line with nothing in it.
    if (message.isNull() == m_errorMessage.isNull() && message == m_errorMessage)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}

void OnboardingAuthenticationNodeViewModel::clearError()
{
    setErrorMessage(QString());
}

bool OnboardingAuthenticationNodeViewModel::isSigningIn() const
{
    const auto state = m_authService->authenticationState();
    return state.inProgress == OnboardingAuthInProgressMethod::google
        || state.inProgress == OnboardingAuthInProgressMethod::email;
}

QString OnboardingAuthenticationNodeViewModel::runningMethod() const
{
    const auto state = m_authService->authenticationState();
    return state.inProgress ? rawName(*state.inProgress) : QString();
}

bool OnboardingAuthenticationNodeViewModel::waitsForKeyring() const
{
    return !m_authService->authenticationState().isIdle() && m_authService->isKeyringLocked();
}

void OnboardingAuthenticationNodeViewModel::unlockKeyring()
{
    m_authService->unlockKeyring();
}

void OnboardingAuthenticationNodeViewModel::followState()
{
    Q_EMIT authenticationStateChanged();
    if (waitsForKeyring() != m_waitedForKeyring) {
        m_waitedForKeyring = !m_waitedForKeyring;
        Q_EMIT waitsForKeyringChanged();
    }
    if (isSigningIn() == m_wasSigningIn)
        return;
    m_wasSigningIn = !m_wasSigningIn;
    Q_EMIT isSigningInChanged();
}

QWindow* OnboardingAuthenticationNodeViewModel::presentationWindow()
{
    if (m_window)
        return m_window;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return nullptr;
    if (QWindow* focused = QGuiApplication::focusWindow())
        return focused;
    if (!m_fallbackWindow)
        m_fallbackWindow = std::make_unique<QWindow>();
    return m_fallbackWindow.get();
}

void OnboardingAuthenticationNodeViewModel::signInWithGoogle()
{
    if (!m_authService->authenticationState().isIdle())
        return;
    start(QStringLiteral("sign_in_google"), [] { return OnboardingAuthMethod::google(); });
}

void OnboardingAuthenticationNodeViewModel::signInWithApple()
{
    const auto state = m_authService->authenticationState();
    if (!state.isIdle() && state.inProgress != OnboardingAuthInProgressMethod::apple)
        return;
    start(QStringLiteral("sign_in_apple"), [] { return OnboardingAuthMethod::apple(); });
}

void OnboardingAuthenticationNodeViewModel::submit()
{
    const auto state = m_authService->authenticationState();
    if ((!state.isIdle() && state.inProgress != OnboardingAuthInProgressMethod::apple) || !canSubmit())
        return;
    start(QStringLiteral("sign_in_email"),
          [self = QPointer(this)] { return OnboardingAuthMethod::email(self->m_email, self->m_password); });
}

void OnboardingAuthenticationNodeViewModel::start(const QString& buttonName,
                                                  std::function<OnboardingAuthMethod()> makeMethod)
{
    m_analytics.track(OnboardingAnalyticEvent::onboarding_button_clicked,
                      {{QStringLiteral("button_name"), buttonName}});
    fdn::spawn(fdn::mainExecutor(), [self = QPointer(this), makeMethod = std::move(makeMethod)]() -> QCoro::Task<void> {
        if (!self)
            co_return;
        self->clearError();
        const OnboardingAuthMethod method = makeMethod();
        const QString methodName = analyticsName(method);
        // The service and the context stay with the attempt: the step may be gone when it ends.
        const auto service = self->m_authService;
        const OnboardingAnalyticsContext analytics = self->m_analytics;
        QString failure;
        try {
            const OnboardingAuthResult result = co_await service->signIn(method, self->presentationWindow());
            analytics.track(OnboardingAnalyticEvent::onboarding_screen_result,
                            {{QStringLiteral("result"),
                              result.isNewUser ? QStringLiteral("new_user") : QStringLiteral("authenticated")},
                             {QStringLiteral("auth_method"), methodName}});
            if (!self || !self->m_onFinish)
                co_return;
            UserPersonalizationModel answers;
            answers.authStatus = result.isNewUser ? OnboardingAuthStatus::newUser : OnboardingAuthStatus::authenticated;
            answers.hasCompletedFullOnboarding = result.hasCompletedFullOnboarding;
            NodeFinishResult finish;
            finish.updatedPersonalization = answers;
            self->m_onFinish(finish);
            co_return;
        } catch (const fdn::CancellationError&) {
            co_return;
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        } catch (...) {
            failure = localizedString(QStringLiteral("onboarding.auth.error.unknown"));
        }
        analytics.track(OnboardingAnalyticEvent::onboarding_screen_error, {{QStringLiteral("message"), failure}});
        if (self)
            self->setErrorMessage(failure.isNull() ? QString(QLatin1String("")) : failure);
    });
}

} // namespace OnboardingFlow
