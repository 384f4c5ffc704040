#include "AccessibilityKit/accessibility_fresh_trust_check.h"

#include "AccessibilityKit/accessibility_trust_probes.h"

#include "Foundation/errors.h"
#include "Foundation/oneshot.h"
#include "Platform/Accessibility/atspi_accessibility_bus.h"
#include "Platform/Accessibility/child_process_launcher.h"

#include <QCoreApplication>

#include <atomic>
#include <cstring>

namespace AccessibilityKit {
namespace AccessibilityFreshTrustCheck {
namespace {

using namespace std::chrono_literals;

// Far above the check's own time-outs; only a broken bus thread reaches it.
constexpr auto probeModeLimit = 5s;

void discardMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

int runProbe(int argc, char** argv)
{
    // A probe process writes nothing, whatever Qt or the bus would say.
    qInstallMessageHandler(discardMessages);
    QCoreApplication probe(argc, argv);
    Platform::Accessibility::AtspiAccessibilityBus bus;
    fdn::OneShot<AccessibilityCapabilityReading> reading;
    auto check = [&bus, reading]() -> QCoro::Task<void> { reading.resolve(co_await readBusCapability(bus)); };
    fdn::spawn(bus.executor(), std::move(check));
    const auto answer = reading.waitBlocking(probeModeLimit);
    return exitStatus(answer.value_or(AccessibilityCapabilityReading::unknown));
}

QStringList probeArguments()
{
    return {QString::fromLatin1(probeArgument)};
}

QString statusText(std::optional<int> status)
{
    return status ? QStringLiteral("Optional(%1)").arg(*status) : QStringLiteral("nil");
}

} // namespace

std::optional<int> runProbeIfRequested(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], probeArgument) == 0)
            return runProbe(argc, argv);
    }
    return std::nullopt;
}

int exitStatus(AccessibilityCapabilityReading reading)
{
    switch (reading) {
    case AccessibilityCapabilityReading::granted:
        return trustedStatus;
    case AccessibilityCapabilityReading::revoked:
        return untrustedStatus;
    case AccessibilityCapabilityReading::unknown:
        break;
    }
    return undecidedStatus;
}

QCoro::Task<std::optional<int>> terminationStatus(
    std::shared_ptr<Platform::Accessibility::ChildProcessLauncher> launcher, QString executable, fdn::Duration timeout,
    fdn::Clock& clock, TrustLog log)
{
    using Platform::Accessibility::ChildTermination;
    // Of the three endings (exit, failed launch, time-out) the first to set this resumes us.
    auto resumed = std::make_shared<std::atomic<bool>>(false);
    fdn::OneShot<std::optional<int>> outcome;
    fdn::OneShot<bool> launched;

    Platform::Accessibility::ChildProcessEvents events;
    events.started = [launched] { launched.resolve(true); };
    events.failedToStart = [launched, outcome, resumed, log](const QString& reason) {
        log(QString::fromLatin1("freshTrust: spawn failed ") + reason);
        launched.resolve(false);
        if (!resumed->exchange(true))
            outcome.resolve(std::nullopt);
    };
    events.terminated = [launched, outcome, resumed](ChildTermination end) {
        launched.resolve(true);
        if (resumed->exchange(true))
            return;
        outcome.resolve(end.reason == ChildTermination::Reason::exited ? std::optional<int>(end.status) : std::nullopt);
    };
    const std::shared_ptr<Platform::Accessibility::ChildProcess> child = launcher->launch(executable, probeArguments(),
                                                                                          std::move(events));

    const std::optional<bool> started = co_await launched.wait();
    fdn::TaskHandle<void> timer;
    if (started.value_or(false)) {
        auto expire = [&clock, timeout, resumed, outcome, child, log](std::stop_token token) -> QCoro::Task<void> {
            try {
                co_await clock.sleepContinuous(timeout, token);
            } catch (const fdn::CancellationError&) {
            }
            if (resumed->exchange(true))
                co_return;
            log(QString::fromLatin1("freshTrust: probe timed out"));
            child->terminate();
            outcome.resolve(std::nullopt);
        };
        timer = fdn::spawn(std::move(expire));
    }
    const std::optional<std::optional<int>> status = co_await outcome.wait();
    timer.cancel();
    co_return status.value_or(std::nullopt);
}

QCoro::Task<std::optional<bool>> verdict(std::shared_ptr<Platform::Accessibility::ChildProcessLauncher> launcher,
                                         std::optional<QString> executable, fdn::Duration timeout, fdn::Clock& clock,
                                         TrustLog log)
{
    if (!executable || executable->isEmpty()) {
        log(QString::fromLatin1("freshTrust: no executable URL"));
        co_return std::nullopt;
    }
    const std::optional<int> status = co_await terminationStatus(launcher, *executable, timeout, clock, log);
    if (status == trustedStatus) {
        log(QString::fromLatin1("freshTrust: verdict=trusted"));
        co_return true;
    }
    if (status == untrustedStatus) {
        log(QString::fromLatin1("freshTrust: verdict=untrusted"));
        co_return false;
    }
    log(QString::fromLatin1("freshTrust: no verdict status=") + statusText(status));
    co_return std::nullopt;
}

} // namespace AccessibilityFreshTrustCheck

namespace AccessibilitySettingsURL {

QUrl accessibilityPane()
{
    return {};
}

} // namespace AccessibilitySettingsURL
} // namespace AccessibilityKit
