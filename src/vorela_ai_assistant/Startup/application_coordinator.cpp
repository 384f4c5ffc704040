#include "Startup/application_coordinator.h"

#include "MainShell/main_shell.h"

#include "AuthenticationModule/current_user_interactor.h"

namespace vorela {

ApplicationCoordinatorIntegration::ApplicationCoordinatorIntegration(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
    if (m_dependencies.onboarding) {
        m_dependencies.onboarding->setFinishedHandler(
            [this](OnboardingOutput output, bool reauthMode) { onboardingFinished(output, reauthMode); });
    }
    m_state.send(stateOfPresentUser());
}

ApplicationUserState ApplicationCoordinatorIntegration::stateOfPresentUser()
{
    const AuthenticationModule::UserPtr user = m_dependencies.currentUser ? m_dependencies.currentUser->value()
                                                                          : AuthenticationModule::UserPtr();
    m_lastAuthenticatedUserId = signedInId(user);
    const bool finished = m_dependencies.didFinishOnboarding && m_dependencies.didFinishOnboarding();
    return m_lastAuthenticatedUserId && finished ? ApplicationUserState::loggedIn : ApplicationUserState::onboarding;
}

ApplicationCoordinatorIntegration::~ApplicationCoordinatorIntegration()
{
    if (m_dependencies.onboarding)
        m_dependencies.onboarding->setFinishedHandler({});
}

std::optional<QString> ApplicationCoordinatorIntegration::signedInId(const AuthenticationModule::UserPtr& user)
{
    if (!user || user->isAnonymous())
        return std::nullopt;
    return user->uid();
}

void ApplicationCoordinatorIntegration::start()
{
    if (m_started)
        return;
    m_started = true;
    if (!m_dependencies.whenUserKnown) {
        begin();
        return;
    }
    m_dependencies.whenUserKnown([this, alive = std::weak_ptr(m_alive)] {
        if (!alive.expired())
            begin();
    });
}

void ApplicationCoordinatorIntegration::begin()
{
    if (m_ended || std::exchange(m_begun, true))
        return;
    // The user may have come back since the coordinator was made: a session kept from the last
    // run, taken up again once the file that named its user could not be read.
    if (const ApplicationUserState state = stateOfPresentUser(); state != currentState())
        m_state.send(state);
    if (currentState() == ApplicationUserState::loggedIn) {
        startMainShell();
    } else if (m_dependencies.onboarding) {
        m_dependencies.onboarding->start(m_dependencies.didFinishOnboarding && m_dependencies.didFinishOnboarding());
    } else {
        m_logger.info(QStringLiteral("No signed-in user: waiting for a sign-in"));
    }
    if (m_dependencies.currentUser) {
        m_userSubscription = m_dependencies.currentUser->subscribe(
            [this](const AuthenticationModule::UserPtr& user) { userChanged(user); });
    }
}

fdn::Subscription ApplicationCoordinatorIntegration::observeState(std::function<void(ApplicationUserState)> changed)
{
    return m_state.subscribe(std::move(changed));
}

std::shared_ptr<MainWindowController> ApplicationCoordinatorIntegration::mainWindowController() const
{
    return m_mainShell ? m_mainShell->mainWindowController() : nullptr;
}

void ApplicationCoordinatorIntegration::shutDown()
{
    m_ended = true;
    m_userSubscription = {};
    if (m_dependencies.stopEducation)
        m_dependencies.stopEducation();
    if (m_mainShell)
        m_mainShell->end();
    m_mainShell.reset();
}

void ApplicationCoordinatorIntegration::handleReopenRequest()
{
    // Before the launch has chosen, its choice is what comes.
    if (!m_begun || currentState() == ApplicationUserState::loggedIn)
        return;
    if (m_dependencies.onboarding)
        m_dependencies.onboarding->start(m_dependencies.didFinishOnboarding && m_dependencies.didFinishOnboarding());
}

void ApplicationCoordinatorIntegration::userChanged(const AuthenticationModule::UserPtr& user)
{
    const ApplicationUserState before = currentState();
    const std::optional<QString> id = signedInId(user);
    if (m_lastAuthenticatedUserId && id != m_lastAuthenticatedUserId && m_dependencies.accountTextCleanup)
        m_dependencies.accountTextCleanup(*m_lastAuthenticatedUserId);
    m_lastAuthenticatedUserId = id;
    if (before == ApplicationUserState::onboarding && !id)
        return;
    const bool finished = m_dependencies.didFinishOnboarding && m_dependencies.didFinishOnboarding();
    const ApplicationUserState target = id && finished ? ApplicationUserState::loggedIn
                                                       : ApplicationUserState::onboarding;
    if (target == before)
        return;
    m_state.send(target);
    if (target == ApplicationUserState::onboarding) {
        tearDownMainShell();
        if (m_dependencies.onboarding)
            m_dependencies.onboarding->start(true);
    } else if (m_dependencies.onboarding && m_dependencies.onboarding->isRunning()) {
        // The running flow hands over itself when it completes.
        return;
    } else if (!m_mainShell) {
        // A sign-in from elsewhere while no flow runs opens the shell.
        if (m_dependencies.onboarding)
            m_dependencies.onboarding->dismiss();
        startMainShell();
    }
}

void ApplicationCoordinatorIntegration::onboardingFinished(OnboardingOutput output, bool reauthMode)
{
    if (output == OnboardingOutput::cancelled) {
        m_logger.info(QStringLiteral("Onboarding closed before its end: waiting for a reopen"));
        return;
    }
    const std::optional<QString> id = signedInId(m_dependencies.currentUser ? m_dependencies.currentUser->value()
                                                                            : AuthenticationModule::UserPtr());
    if (!id) {
        // Completed without an account: once more as a returning user, never in a loop.
        if (!reauthMode && m_dependencies.onboarding)
            m_dependencies.onboarding->start(true);
        return;
    }
    if (currentState() != ApplicationUserState::loggedIn)
        m_state.send(ApplicationUserState::loggedIn);
    if (!m_mainShell && m_dependencies.startAfresh && m_dependencies.onboarding
        && m_dependencies.onboarding->didRunFullOnboarding()) {
        const OnboardingHandOver handOver{m_dependencies.onboarding->answersIncludeDictation()};
        if (m_dependencies.startAfresh(handOver)) {
            m_logger.info(QStringLiteral("Onboarding handed over to a fresh start"));
            return;
        }
        m_logger.warning(QStringLiteral("A fresh start after onboarding cannot be made: the shell opens here"));
    }
    if (!m_mainShell)
        startMainShell();
    else
        startEducation();
}

void ApplicationCoordinatorIntegration::startMainShell()
{
    if (!m_dependencies.makeShell)
        return;
    m_mainShell = m_dependencies.makeShell();
    if (!m_mainShell)
        return;
    m_mainShell->start(false);
    startEducation();
}

void ApplicationCoordinatorIntegration::startEducation()
{
    if (!m_dependencies.startEducation || !m_mainShell)
        return;
    // Only the first shell after a fresh start is the onboarding's.
    if (const std::optional<OnboardingHandOver> handedOver = std::exchange(m_dependencies.handedOver, std::nullopt)) {
        m_dependencies.startEducation(true, handedOver->includesDictation);
        return;
    }
    const bool fullOnboarding = m_dependencies.onboarding && m_dependencies.onboarding->didRunFullOnboarding();
    m_dependencies.startEducation(fullOnboarding,
                                  fullOnboarding ? m_dependencies.onboarding->answersIncludeDictation() : std::nullopt);
}

void ApplicationCoordinatorIntegration::tearDownMainShell()
{
    if (m_dependencies.stopEducation)
        m_dependencies.stopEducation();
    if (m_dependencies.signOutTeardown)
        m_dependencies.signOutTeardown();
    if (m_mainShell)
        m_mainShell->end();
    m_mainShell.reset();
}

} // namespace vorela
