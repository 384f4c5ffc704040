#include "Platform/NameResolution/name_resolver.h"

#include "Foundation/thread_pool.h"

#include <netdb.h>
#include <sys/socket.h>

#include <thread>

namespace Platform {
namespace {

class SystemNameResolver final : public NameResolver
{
public:
    void resolve(const QString& host, std::function<void(bool answered)> done) override
    {
        auto lookup = [name = host.toUtf8(), done = std::move(done)] {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            hints.ai_flags = AI_ADDRCONFIG;
            addrinfo* result = nullptr;
            const int status = getaddrinfo(name.constData(), nullptr, &hints, &result);
            if (result)
                freeaddrinfo(result);
            done(status == 0 || status == EAI_NONAME);
        };
        // Detached: a lookup the caller stopped waiting for may take the resolver's own time. With no
        // thread to be had, the work pool runs it, which never loses a job.
        std::function<void()> body = lookup;
        std::thread thread;
        if (fdn::tryStartThread(thread, QStringLiteral("name-lookup"), QStringLiteral("it runs on the work pool"),
                                std::move(body)))
            thread.detach();
        else
            fdn::startInThreadPool(std::move(lookup));
    }
};

} // namespace

std::shared_ptr<NameResolver> systemNameResolver()
{
    static const std::shared_ptr<NameResolver> resolver = std::make_shared<SystemNameResolver>();
    return resolver;
}

} // namespace Platform
