// vorela-local-services: the loopback stand-ins of the outside services the build configuration
// points at 127.0.0.1, in one process, until SIGTERM or SIGINT. Prints "ready" once all listen.
//
//   vorela-local-services [--config FILE]
//
// FILE: a flat JSON object of build-configuration keys whose values replace the build's.

#include "Foundation/bundle.h"
#include "OnlineServiceStandIns/LocalServices/local_services.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>

#include <algorithm>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace Platform::ServiceFakes::LocalServices;

int signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe work here; the event loop quits.
    [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
}

bool quitOnTerminationSignals(QCoreApplication& application)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return false;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, [] {
        char byte;
        [[maybe_unused]] auto got = ::read(signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action
    {
    };
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

void say(const QString& line)
{
    std::fprintf(stdout, "vorela-local-services: %s\n", qUtf8Printable(line));
    std::fflush(stdout);
}

int fail(const QString& line)
{
    std::fprintf(stderr, "vorela-local-services: %s\n", qUtf8Printable(line));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    QJsonObject replaced;
    if (arguments.size() == 2 && arguments[0] == QLatin1String("--config")) {
        QFile file(arguments[1]);
        if (!file.open(QIODevice::ReadOnly))
            return fail(arguments[1] + QStringLiteral(": ") + file.errorString());
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
        if (!document.isObject())
            return fail(arguments[1] + QStringLiteral(": not a JSON object"));
        replaced = document.object();
    } else if (!arguments.isEmpty()) {
        return fail(QStringLiteral("usage: vorela-local-services [--config FILE]"));
    }
    const ConfigLookup valueOf = [replaced](const QString& key) -> std::optional<QString> {
        if (replaced.contains(key))
            return replaced.value(key).toString();
        return fdn::Bundle::optionalConfigValue(key);
    };

    const std::vector<StandInPlan> plans = planStandIns(valueOf);
    const bool anyStarts = std::any_of(plans.begin(), plans.end(), [](const StandInPlan& plan) { return plan.starts; });
    for (const StandInPlan& plan : plans) {
        if (!plan.starts)
            say(nameOf(plan.standIn) + QStringLiteral(" not started: ") + plan.reason);
    }
    if (!anyStarts) {
        say(QStringLiteral("the build configuration names no service on 127.0.0.1: nothing to start"));
        return 0;
    }
    if (!quitOnTerminationSignals(application))
        return fail(QStringLiteral("cannot watch for SIGTERM and SIGINT"));

    QString error;
    std::unique_ptr<RunningStandIns> running = RunningStandIns::start(plans, settingsFrom(valueOf), &error);
    if (!running)
        return fail(error);
    for (const QString& line : running->describe())
        say(line);
    say(QStringLiteral("ready; nothing leaves this machine"));
    const int code = QCoreApplication::exec();
    running.reset();
    say(QStringLiteral("stopped"));
    return code;
}
