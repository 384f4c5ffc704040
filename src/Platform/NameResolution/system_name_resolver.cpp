#include "Platform/NameResolution/name_resolver.h"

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
        // Detached: a lookup the caller stopped waiting for may take the resolver's own time.
        std::thread([name = host.toUtf8(), done = std::move(done)] {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            hints.ai_flags = AI_ADDRCONFIG;
            addrinfo* result = nullptr;
            const int status = getaddrinfo(name.constData(), nullptr, &hints, &result);
            if (result)
                freeaddrinfo(result);
            done(status == 0 || status == EAI_NONAME);
        }).detach();
    }
};

} // namespace

std::shared_ptr<NameResolver> systemNameResolver()
{
    static const std::shared_ptr<NameResolver> resolver = std::make_shared<SystemNameResolver>();
    return resolver;
}

} // namespace Platform
