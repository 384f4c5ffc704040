#include "AuthenticationModule/current_user_interactor_integration.h"

namespace AuthenticationModule {

namespace {

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

FirebaseUserTokenSource::FirebaseUserTokenSource(Platform::IdentityUserPtr firebaseUser,
                                                 std::shared_ptr<FirebaseAuthService> firebaseAuthService)
    : m_firebaseUser(std::move(firebaseUser))
    , m_firebaseAuthService(std::move(firebaseAuthService))
{
}

QCoro::Task<QString> FirebaseUserTokenSource::idToken(bool forceRefresh)
{
    if (forceRefresh)
        return m_firebaseAuthService->refreshIdToken(m_firebaseUser);
    return m_firebaseAuthService->getIdToken(m_firebaseUser);
}

UserPtr makeUser(const FirebaseUserInfo& info, std::shared_ptr<FirebaseAuthService> firebaseAuthService)
{
    const Platform::IdentityUserPtr& user = info.user;
    return std::make_shared<const User>(
        user->uid(), user->email(), user->displayName(), user->photoURL(), user->isAnonymous(), info.isNewUser,
        std::make_shared<FirebaseUserTokenSource>(user, std::move(firebaseAuthService)));
}

CurrentUserInteractorIntegration::CurrentUserInteractorIntegration(std::shared_ptr<FirebaseAuthService> authService,
                                                                   std::shared_ptr<AuthTelemetry> telemetry)
    : m_currentUserSubject([&] {
        const auto present = authService->currentUserSubject().value();
        return present ? makeUser(*present, authService) : nullptr;
    }())
    , m_authService(std::move(authService))
    , m_telemetry(telemetry ? std::move(telemetry) : std::make_shared<NoopAuthTelemetry>())
{
    // Two subscriptions, one per branch: the adapter's subject hands each its present value at
    // once, so exactly one of them passes it on here, with its breadcrumb.
    FirebaseAuthService::Subject& source = m_authService->currentUserSubject();
    m_subscriptions.push_back(source.subscribe([this](const std::optional<FirebaseUserInfo>& value) {
        if (!value)
            return;
        m_telemetry->breadcrumb(AuthTelemetryCategory::user, QStringLiteral("User stream emitted"),
                                {{QStringLiteral("auth_stage"), QStringLiteral("user_stream")},
                                 {QStringLiteral("signed_in"), QStringLiteral("true")},
                                 {QStringLiteral("is_new_user"), flag(value->isNewUser)},
                                 {QStringLiteral("is_anonymous"), flag(value->user->isAnonymous())}});
        m_currentUserSubject.send(makeUser(*value, m_authService));
    }));
    m_subscriptions.push_back(source.subscribe([this](const std::optional<FirebaseUserInfo>& value) {
        if (value)
            return;
        m_telemetry->breadcrumb(AuthTelemetryCategory::user, QStringLiteral("User stream emitted"),
                                {{QStringLiteral("auth_stage"), QStringLiteral("user_stream")},
                                 {QStringLiteral("signed_in"), QStringLiteral("false")}});
        m_currentUserSubject.send(nullptr);
    }));
}

void CurrentUserInteractorIntegration::signOut()
{
    m_telemetry->breadcrumb(AuthTelemetryCategory::user, QStringLiteral("CurrentUserInteractor signOut invoked"),
                            {{QStringLiteral("auth_stage"), QStringLiteral("sign_out")},
                             {QStringLiteral("auth_method"), QStringLiteral("sign_out")}});
    m_authService->signOut();
}

} // namespace AuthenticationModule
