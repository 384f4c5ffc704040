#include "termination_signals.h"

#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace vorela {
namespace {

int signalPipe[2] = {-1, -1};
unsigned graceSeconds = 0;
std::atomic<bool> graceStarted{false};
volatile sig_atomic_t firstSignal = SIGTERM;

// Only async-signal-safe work in both handlers.
void onGraceOver(int)
{
    ::signal(firstSignal, SIG_DFL);
    ::raise(firstSignal);
}

void onTerminationSignal(int signal)
{
    if (!graceStarted.exchange(true)) {
        firstSignal = signal;
        ::alarm(graceSeconds);
    }
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

void endOnTerminationSignals(QObject* context, std::function<void()> onSignal, std::chrono::seconds grace)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [onSignal = std::move(onSignal)] {
        char byte;
        [[maybe_unused]] auto got = ::read(signalPipe[0], &byte, 1);
        onSignal();
    });
    graceSeconds = unsigned(std::max<std::chrono::seconds::rep>(1, grace.count()));
    struct sigaction watchdog
    {
    };
    watchdog.sa_handler = onGraceOver;
    sigemptyset(&watchdog.sa_mask);
    ::sigaction(SIGALRM, &watchdog, nullptr);
    struct sigaction action
    {
    };
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

} // namespace vorela
