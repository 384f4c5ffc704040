// The website the user is looking at: the lower-cased host of the page in the browser window
// that was in front when a request was made, or nothing. The window is pinned by its window
// manager identity at the request, checked again twice, and its titles must agree before and
// after the page address is read; every doubt gives nothing. Nothing is logged or reported.
#pragma once

#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vorela::readaloud {

enum class BrowserURLReadStrategy { windowAttribute, addressBarField };

struct BrowserWindowIdentity
{
    qint32 processIdentifier = 0;
    // Never 0.
    quint32 windowIdentifier = 0;
    // Trimmed; absent when none or empty.
    std::optional<QString> title;
    bool operator==(const BrowserWindowIdentity&) const = default;
};

struct BrowserApplicationContext
{
    qint32 processIdentifier = 0;
    std::optional<QString> bundleIdentifier;
    std::optional<BrowserWindowIdentity> triggerWindowIdentity;
    quint64 capturedAtUptimeNanoseconds = 0;
    bool operator==(const BrowserApplicationContext&) const = default;
};

struct BrowserFocusedWindowSnapshot
{
    QString titleBeforeURLRead;
    QString rawURL;
    QString titleAfterURLRead;
    bool operator==(const BrowserFocusedWindowSnapshot&) const = default;
};

class BrowserWindowIdentityProviding
{
public:
    virtual ~BrowserWindowIdentityProviding() = default;
    // The frontmost ordinary window of any application.
    virtual std::optional<BrowserWindowIdentity> frontWindowServerInfo() = 0;
};

using FocusedWindowSnapshotReader =
    std::function<QCoro::Task<std::optional<BrowserFocusedWindowSnapshot>>(qint32, BrowserURLReadStrategy)>;

using HostnameTask = fdn::TaskHandle<std::optional<QString>>;

class BrowserWebsiteContextResolving
{
public:
    virtual ~BrowserWebsiteContextResolving() = default;
    virtual std::optional<BrowserURLReadStrategy> isKnownBrowser(
        const std::optional<QString>& bundleIdentifier) const = 0;
    // Never fails; `token` cancels the read.
    virtual QCoro::Task<std::optional<QString>> resolveContext(BrowserApplicationContext context,
                                                               std::stop_token token = {}) = 0;
    virtual BrowserWindowIdentityProviding& windowIdentityProvider() = 0;
    virtual fdn::Clock& clock() = 0;
};

class BrowserWebsiteContextResolver final : public BrowserWebsiteContextResolving
{
public:
    static constexpr quint64 maxContextAgeNanoseconds = 100'000'000;

    BrowserWebsiteContextResolver(std::shared_ptr<BrowserWindowIdentityProviding> windowIdentityProvider,
                                  FocusedWindowSnapshotReader focusedWindowSnapshotReader,
                                  fdn::Clock& clock = fdn::defaultClock());

    std::optional<BrowserURLReadStrategy> isKnownBrowser(const std::optional<QString>& bundleIdentifier) const override;
    QCoro::Task<std::optional<QString>> resolveContext(BrowserApplicationContext context,
                                                       std::stop_token token = {}) override;
    BrowserWindowIdentityProviding& windowIdentityProvider() override { return *m_windowIdentityProvider; }
    fdn::Clock& clock() override { return m_clock; }

    static std::optional<BrowserURLReadStrategy> knownBrowserStrategy(const std::optional<QString>& bundleIdentifier);
    // The lower-cased http(s) host without trailing dots; nothing for anything else.
    static std::optional<QString> hostFromURL(const QString& rawURL);
    // Every present title equals `title`.
    static bool titlesAgree(const QString& title, const QList<BrowserWindowIdentity>& identities);

private:
    QCoro::Task<std::optional<QString>> resolve(BrowserApplicationContext context, BrowserURLReadStrategy strategy,
                                                std::stop_token token);

    std::shared_ptr<BrowserWindowIdentityProviding> m_windowIdentityProvider;
    FocusedWindowSnapshotReader m_focusedWindowSnapshotReader;
    fdn::Clock& m_clock;
};

// The host task of the frontmost browser window, started now; nothing unless the application is
// a known browser and owns the front window. The caller owns (and cancels) the task.
std::optional<HostnameTask> makeWebsiteHostnameTask(BrowserWebsiteContextResolving& resolver, qint32 processIdentifier,
                                                    const std::optional<QString>& bundleIdentifier);

// The task's result if it comes within `within`, else nothing (the task is left running).
QCoro::Task<std::optional<QString>> hostnameValue(HostnameTask task, fdn::Duration within,
                                                  fdn::Clock& clock = fdn::defaultClock());

} // namespace vorela::readaloud
