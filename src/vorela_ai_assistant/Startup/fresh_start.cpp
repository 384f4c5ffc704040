#include "Startup/fresh_start.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace vorela {

namespace {

constexpr char handOverOption[] = "--after-onboarding=";

struct Request
{
    QByteArray program;
    std::vector<QByteArray> arguments;
};

// Main thread only: set by the hand-over, read once the application has ended.
std::optional<Request>& pending()
{
    static std::optional<Request> request;
    return request;
}

QStringList& keptOptions()
{
    static QStringList options;
    return options;
}

std::optional<OnboardingHandOver>& arrived()
{
    static std::optional<OnboardingHandOver> handOver;
    return handOver;
}

// No descriptor of this image reaches the next: a listening socket or a lock kept open would
// answer for an instance that is gone.
void closeDescriptorsAtExec()
{
#ifdef CLOSE_RANGE_CLOEXEC
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;
#endif
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder)
        return;
    const int own = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long descriptor = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || descriptor < 3 || descriptor == own)
            continue;
        const int flags = ::fcntl(int(descriptor), F_GETFD);
        if (flags >= 0)
            ::fcntl(int(descriptor), F_SETFD, flags | FD_CLOEXEC);
    }
    ::closedir(folder);
}

} // namespace

QString onboardingHandOverArgument(const OnboardingHandOver& handOver)
{
    const QLatin1StringView value = !handOver.includesDictation ? QLatin1StringView("unanswered")
        : *handOver.includesDictation                           ? QLatin1StringView("dictation")
                                                                : QLatin1StringView("listening");
    return QLatin1StringView(handOverOption) + value;
}

std::optional<OnboardingHandOver> takeOnboardingHandOver(int& argc, char** argv)
{
    std::optional<OnboardingHandOver> found;
    int kept = argc > 0 ? 1 : 0;
    for (int i = kept; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (!argument.startsWith(handOverOption)) {
            argv[kept++] = argv[i];
            continue;
        }
        const QByteArray value = argument.mid(qsizetype(std::strlen(handOverOption)));
        if (value == "dictation")
            found = OnboardingHandOver{true};
        else if (value == "listening")
            found = OnboardingHandOver{false};
        else if (value == "unanswered")
            found = OnboardingHandOver{std::nullopt};
        else
            found.reset();
    }
    if (kept < argc)
        argv[kept] = nullptr;
    argc = kept;
    return found;
}

namespace FreshStart {

void keepRunOptions(QStringList options)
{
    keptOptions() = std::move(options);
}

QStringList runOptions()
{
    return keptOptions();
}

void arrivedWith(std::optional<OnboardingHandOver> handOver)
{
    arrived() = handOver;
}

std::optional<OnboardingHandOver> handedOver()
{
    return arrived();
}

bool request(const QString& program, const QStringList& arguments)
{
    const QFileInfo file(program);
    if (arguments.isEmpty() || !file.isFile() || !file.isExecutable())
        return false;
    Request request{QFile::encodeName(program), {}};
    for (const QString& argument : arguments)
        request.arguments.push_back(argument.toLocal8Bit());
    pending() = std::move(request);
    return true;
}

bool requested()
{
    return pending().has_value();
}

void cancel()
{
    pending().reset();
}

QString runIfRequested()
{
    if (!pending())
        return {};
    const Request request = *std::exchange(pending(), std::nullopt);
    std::vector<char*> arguments;
    for (const QByteArray& argument : request.arguments)
        arguments.push_back(const_cast<char*>(argument.constData()));
    arguments.push_back(nullptr);
    closeDescriptorsAtExec();
    // The mask is kept across an exec: a signal blocked here would never reach the new image.
    sigset_t none;
    sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
    ::execv(request.program.constData(), arguments.data());
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace FreshStart

} // namespace vorela
