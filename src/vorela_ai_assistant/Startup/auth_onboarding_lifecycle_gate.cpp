#include "Startup/auth_onboarding_lifecycle_gate.h"

#include "AuthenticationModule/current_user_interactor.h"

#include "Foundation/actor.h"
#include "Foundation/follow.h"

namespace vorela {

namespace {

std::unique_ptr<fdn::Broadcaster<bool>> makeSubscribers()
{
    return std::make_unique<fdn::Broadcaster<bool>>(fdn::Buffering::newest(1));
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

AuthOnboardingLifecycleGate::AuthOnboardingLifecycleGate(CurrentUserResolver currentUser, fdn::UserDefaults& defaults,
                                                         fdn::NotificationCenter& center)
    : m_resolveCurrentUser(std::move(currentUser))
    , m_defaults(defaults)
    , m_center(center)
    , m_logger(QStringLiteral("com.vorela.ai-assistant.AuthOnboardingLifecycleGate"))
    , m_subscribers(makeSubscribers())
{
}

AuthOnboardingLifecycleGate::~AuthOnboardingLifecycleGate()
{
    m_authObserverTask.cancel();
    m_subscribers->finish();
}

bool AuthOnboardingLifecycleGate::computeIsEnabled() const
{
    const auto stored = m_defaults.object(QStringLiteral("didFinishWithOnboarding"));
    if (!stored)
        return false;
    if (!(stored->isBool() ? stored->toBool() : m_defaults.boolValue(QStringLiteral("didFinishWithOnboarding"))))
        return false;
    const auto user = m_resolveCurrentUser()->currentUser();
    return user && !user->isAnonymous();
}

void AuthOnboardingLifecycleGate::start()
{
    fdn::MainActor::assertIsolated();
    if (m_hasStarted)
        return;
    m_hasStarted = true;
    m_isEnabled = computeIsEnabled();
    const QString initial = boolText(m_isEnabled);
    m_logger.info([&]() -> QString { return QStringLiteral("start: initial isEnabled=") + initial; });

    std::weak_ptr<AuthOnboardingLifecycleGate> weakSelf = weak_from_this();
    auto followUser = [weakSelf](std::stop_token token) -> QCoro::Task<void> {
        auto owner = weakSelf.lock();
        if (!owner)
            co_return;
        auto users = owner->m_resolveCurrentUser()->currentUserSubject().stream();
        owner.reset();
        auto recompute = [](AuthOnboardingLifecycleGate& self, const auto&) {
            self.recompute(QString::fromLatin1("user-changed"));
        };
        co_await fdn::forEachWhileAlive(weakSelf, std::move(users), token, recompute);
    };
    m_authObserverTask = fdn::spawn(fdn::mainExecutor(), std::move(followUser));

    m_onboardingObserverToken = m_center.addObserver(QString::fromLatin1(onboardingChangedNotification), nullptr,
                                                     [weakSelf](const fdn::Notification&) {
        fdn::mainExecutor().post([weakSelf] {
            if (auto self = weakSelf.lock())
                self->recompute(QStringLiteral("onboarding-changed"));
        });
    });
}

void AuthOnboardingLifecycleGate::recompute(const QString& reason)
{
    fdn::MainActor::assertIsolated();
    if (!m_hasStarted)
        return;
    const bool newValue = computeIsEnabled();
    if (newValue == m_isEnabled)
        return;
    const QString valueText = boolText(newValue);
    m_logger.info([&]() -> QString {
        return QStringLiteral("recompute: reason=") + reason + QStringLiteral(" newValue=") + valueText;
    });
    m_isEnabled = newValue;
    m_subscribers->send(newValue);
}

fdn::AsyncStream<bool> AuthOnboardingLifecycleGate::isEnabledStream()
{
    fdn::MainActor::assertIsolated();
    return m_subscribers->subscribe(m_isEnabled);
}

void AuthOnboardingLifecycleGate::stop()
{
    fdn::MainActor::assertIsolated();
    m_authObserverTask.cancel();
    m_authObserverTask = {};
    m_onboardingObserverToken.remove();
    // Ends every present stream; later subscribers get a broadcaster of their own.
    auto finished = std::exchange(m_subscribers, makeSubscribers());
    finished->finish();
    m_hasStarted = false;
}

QCoro::Task<void> observeLifecycleGate(fdn::AsyncStream<bool> stream, std::function<void(bool)> onChange,
                                       std::stop_token token)
{
    while (auto value = co_await stream.next(token)) {
        if (token.stop_requested())
            co_return;
        onChange(*value);
    }
}

QCoro::Task<void> LifecycleGateIntegration::onDelayedInit()
{
    fdn::MainActor::assertIsolated();
    m_gate->start();
    co_return;
}

void LifecycleGateIntegration::willTerminate()
{
    m_gate->stop();
}

} // namespace vorela
