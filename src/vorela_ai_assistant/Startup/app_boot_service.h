#pragma once

// Whether the application has finished booting: the authentication module has delivered the
// signed-in user (or that nobody is) for the first time. Until then no shell is chosen. Main
// thread only; owned by the application coordinator.

#include "Foundation/stream.h"
#include "Foundation/task.h"

#include <functional>
#include <memory>
#include <optional>

namespace AuthenticationModule {
class CurrentUserInteractor;
}

namespace vorela {

enum class AppBootState { booting, ready };

class AppBootService
{
public:
    virtual ~AppBootService() = default;
    virtual AppBootState bootState() const = 0;
    // Ends when the boot has; awaiting it later returns at once.
    virtual const fdn::TaskHandle<void>& appBootLoadTask() const = 0;
};

class AppBootServiceIntegration final : public AppBootService,
                                        public std::enable_shared_from_this<AppBootServiceIntegration>
{
    struct Passkey
    {
    };

public:
    using CurrentUserResolver = std::function<std::shared_ptr<AuthenticationModule::CurrentUserInteractor>()>;

    // Starts waiting at once.
    static std::shared_ptr<AppBootServiceIntegration> create(CurrentUserResolver currentUser);
    AppBootServiceIntegration(Passkey, CurrentUserResolver currentUser);
    ~AppBootServiceIntegration() override;

    AppBootState bootState() const override { return m_bootState; }
    const fdn::TaskHandle<void>& appBootLoadTask() const override { return m_loadTask; }
    // Yields ready at the end of the boot; finished when the service goes.
    fdn::AsyncStream<AppBootState> bootStates();

private:
    CurrentUserResolver m_resolveCurrentUser;
    AppBootState m_bootState = AppBootState::booting;
    fdn::TaskHandle<void> m_loadTask;
    std::optional<fdn::StreamContinuation<AppBootState>> m_bootStateContinuation;
};

} // namespace vorela
