#include "Startup/install_attribution_integration.h"

#include "Analytics/install_attribution_coordinator.h"

#include "Foundation/actor.h"
#include "Foundation/executor.h"
#include "Foundation/task.h"

namespace vorela {

namespace {

QCoro::Task<void> sendIfPending(std::shared_ptr<InstallAttributionCoordinator> coordinator)
{
    co_await coordinator->runIfPending();
}

// The send is bounded by the probe's and the request's time-outs; its thread ends after it.
QCoro::Task<void> awaitSendAndJoin(std::shared_ptr<fdn::EventLoopThread> thread, fdn::TaskHandle<void> send)
{
    co_await send.finished();
    thread->stop();
}

} // namespace

InstallAttributionIntegration::InstallAttributionIntegration(VendorIdentity vendorIdentity,
                                                             CoordinatorResolver coordinator,
                                                             fdn::UserDefaults& defaults,
                                                             fdn::ShutdownSequence& shutdown)
    : m_vendorIdentity(std::move(vendorIdentity))
    , m_resolveCoordinator(std::move(coordinator))
    , m_defaults(defaults)
    , m_shutdown(shutdown)
{
}

AppIntegrationInitResult InstallAttributionIntegration::onInit()
{
    fdn::MainActor::assertIsolated();
    const std::optional<InstallAttributionStatus> status = readInstallAttributionStatus(m_defaults);
    if (!status || !isFinal(*status))
        m_resolveCoordinator()->recordLaunchDecision(m_vendorIdentity.wasCreatedThisLaunch);
    return AppIntegrationInitResult::proceed();
}

QCoro::Task<void> InstallAttributionIntegration::onDelayedInit()
{
    fdn::MainActor::assertIsolated();
    if (readInstallAttributionStatus(m_defaults) == InstallAttributionStatus::pending)
        startSend();
    co_return;
}

void InstallAttributionIntegration::startSend()
{
    auto coordinator = m_resolveCoordinator();
    auto thread = std::make_shared<fdn::EventLoopThread>(QStringLiteral("com.vorela.InstallAttribution"));
    auto send = [coordinator] { return sendIfPending(coordinator); };
    fdn::TaskHandle<void> task = fdn::spawn(thread->executor(), std::move(send));
    auto join = [thread, task] { return awaitSendAndJoin(thread, task); };
    m_shutdown.add(fdn::ShutdownStage::features, QStringLiteral("InstallAttribution"), std::move(join));
}

} // namespace vorela
