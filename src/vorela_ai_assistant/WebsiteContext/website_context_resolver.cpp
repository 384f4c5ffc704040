#include "WebsiteContext/website_context_resolver.h"

#include "Foundation/errors.h"
#include "Foundation/oneshot.h"

#include <QUrl>

namespace vorela::readaloud {

namespace {

struct BrowserRule
{
    enum class Test { equals, startsWith } test;
    const char* identifier;
};

// Linux application ids (desktop-file ids, Flatpak ids) of the supported browsers.
constexpr BrowserRule browserRules[] = {
    {BrowserRule::Test::equals, "google-chrome"},
    {BrowserRule::Test::startsWith, "google-chrome-"},
    {BrowserRule::Test::startsWith, "com.google.chrome"},
    {BrowserRule::Test::startsWith, "org.mozilla."},
    {BrowserRule::Test::equals, "firefox"},
    {BrowserRule::Test::equals, "firefox-esr"},
    {BrowserRule::Test::equals, "chromium"},
    {BrowserRule::Test::equals, "chromium-browser"},
    {BrowserRule::Test::equals, "org.chromium.chromium"},
    {BrowserRule::Test::equals, "brave-browser"},
    {BrowserRule::Test::equals, "com.brave.browser"},
    {BrowserRule::Test::equals, "microsoft-edge"},
    {BrowserRule::Test::startsWith, "microsoft-edge-"},
    {BrowserRule::Test::equals, "opera"},
    {BrowserRule::Test::equals, "vivaldi"},
    {BrowserRule::Test::startsWith, "vivaldi-"},
};

bool sameWindow(const std::optional<BrowserWindowIdentity>& seen, const BrowserWindowIdentity& trigger)
{
    return seen && seen->processIdentifier == trigger.processIdentifier
        && seen->windowIdentifier == trigger.windowIdentifier;
}

} // namespace

BrowserWebsiteContextResolver::BrowserWebsiteContextResolver(
    std::shared_ptr<BrowserWindowIdentityProviding> windowIdentityProvider,
    FocusedWindowSnapshotReader focusedWindowSnapshotReader, fdn::Clock& clock)
    : m_windowIdentityProvider(std::move(windowIdentityProvider))
    , m_focusedWindowSnapshotReader(std::move(focusedWindowSnapshotReader))
    , m_clock(clock)
{
}

std::optional<BrowserURLReadStrategy> BrowserWebsiteContextResolver::knownBrowserStrategy(
    const std::optional<QString>& bundleIdentifier)
{
    if (!bundleIdentifier)
        return std::nullopt;
    const QString lowered = bundleIdentifier->toLower();
    for (const BrowserRule& rule : browserRules) {
        const QLatin1String identifier(rule.identifier);
        const bool matches = rule.test == BrowserRule::Test::equals ? lowered == identifier
                                                                    : lowered.startsWith(identifier);
        if (matches)
            return BrowserURLReadStrategy::windowAttribute;
    }
    return std::nullopt;
}

std::optional<BrowserURLReadStrategy> BrowserWebsiteContextResolver::isKnownBrowser(
    const std::optional<QString>& bundleIdentifier) const
{
    return knownBrowserStrategy(bundleIdentifier);
}

std::optional<QString> BrowserWebsiteContextResolver::hostFromURL(const QString& rawURL)
{
    const QString trimmed = rawURL.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    // One form for every spelling of a host: an internationalised name in its ASCII (punycode)
    // form, whatever Qt's display list of top-level domains says.
    QString host = QString::fromLatin1(QUrl::toAce(url.host(QUrl::FullyDecoded))).toLower();
    while (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    if (host.isEmpty())
        return std::nullopt;
    return host;
}

bool BrowserWebsiteContextResolver::titlesAgree(const QString& title, const QList<BrowserWindowIdentity>& identities)
{
    for (const BrowserWindowIdentity& identity : identities) {
        if (identity.title && *identity.title != title)
            return false;
    }
    return true;
}

QCoro::Task<std::optional<QString>> BrowserWebsiteContextResolver::resolveContext(BrowserApplicationContext context,
                                                                                  std::stop_token token)
{
    const std::optional<BrowserURLReadStrategy> strategy = isKnownBrowser(context.bundleIdentifier);
    if (!strategy || !context.triggerWindowIdentity)
        co_return std::nullopt;
    const quint64 now = quint64(m_clock.uptimeNow().sinceOrigin.count());
    if (now < context.capturedAtUptimeNanoseconds
        || now - context.capturedAtUptimeNanoseconds > maxContextAgeNanoseconds)
        co_return std::nullopt;
    const BrowserURLReadStrategy chosen = *strategy;
    auto work = [this, context, chosen](std::stop_token innerToken) { return resolve(context, chosen, innerToken); };
    const HostnameTask inner = fdn::spawn(std::move(work));
    auto cancelInner = [inner] { inner.cancel(); };
    const std::stop_callback cancellation(token, std::move(cancelInner));
    std::optional<QString> host;
    try {
        host = co_await inner.value();
    } catch (...) {
        host.reset();
    }
    co_return host;
}

QCoro::Task<std::optional<QString>> BrowserWebsiteContextResolver::resolve(BrowserApplicationContext context,
                                                                           BrowserURLReadStrategy strategy,
                                                                           std::stop_token token)
{
    if (token.stop_requested())
        co_return std::nullopt;
    const BrowserWindowIdentity trigger = *context.triggerWindowIdentity;
    const std::optional<BrowserWindowIdentity> first = m_windowIdentityProvider->frontWindowServerInfo();
    if (!sameWindow(first, trigger))
        co_return std::nullopt;
    const std::optional<BrowserFocusedWindowSnapshot> snapshot = co_await m_focusedWindowSnapshotReader(
        context.processIdentifier, strategy);
    if (!snapshot)
        co_return std::nullopt;
    const QString before = snapshot->titleBeforeURLRead.trimmed();
    const QString after = snapshot->titleAfterURLRead.trimmed();
    if (before.isEmpty() || after.isEmpty() || before != after)
        co_return std::nullopt;
    const std::optional<BrowserWindowIdentity> second = m_windowIdentityProvider->frontWindowServerInfo();
    if (!sameWindow(second, trigger))
        co_return std::nullopt;
    QList<BrowserWindowIdentity> seen;
    seen << trigger << *first << *second;
    if (!titlesAgree(before, seen) || token.stop_requested())
        co_return std::nullopt;
    co_return hostFromURL(snapshot->rawURL);
}

std::optional<HostnameTask> makeWebsiteHostnameTask(BrowserWebsiteContextResolving& resolver, qint32 processIdentifier,
                                                    const std::optional<QString>& bundleIdentifier)
{
    if (!resolver.isKnownBrowser(bundleIdentifier))
        return std::nullopt;
    const std::optional<BrowserWindowIdentity> front = resolver.windowIdentityProvider().frontWindowServerInfo();
    if (!front || front->processIdentifier != processIdentifier)
        return std::nullopt;
    BrowserApplicationContext context;
    context.processIdentifier = processIdentifier;
    context.bundleIdentifier = bundleIdentifier;
    context.triggerWindowIdentity = front;
    context.capturedAtUptimeNanoseconds = quint64(resolver.clock().uptimeNow().sinceOrigin.count());
    BrowserWebsiteContextResolving* target = &resolver;
    auto work = [target, context](std::stop_token token) { return target->resolveContext(context, token); };
    return fdn::spawn(std::move(work));
}

namespace {

QCoro::Task<void> timer(fdn::OneShot<std::optional<QString>> first, fdn::Duration within, fdn::Clock* clock,
                        std::stop_token token)
{
    try {
        co_await clock->sleep(within, token);
    } catch (const fdn::CancellationError&) {
    }
    first.resolve(std::nullopt);
}

QCoro::Task<void> waitForValue(fdn::OneShot<std::optional<QString>> first, HostnameTask task, fdn::AnyTask timerTask)
{
    std::optional<QString> value;
    try {
        value = co_await task.value();
    } catch (...) {
        value.reset();
    }
    if (first.resolve(value))
        timerTask.cancel();
}

} // namespace

QCoro::Task<std::optional<QString>> hostnameValue(HostnameTask task, fdn::Duration within, fdn::Clock& clock)
{
    fdn::OneShot<std::optional<QString>> first;
    fdn::Clock* clockPointer = &clock;
    auto timerBody = [first, within, clockPointer](std::stop_token token) {
        return timer(first, within, clockPointer, token);
    };
    const fdn::TaskHandle<void> timerTask = fdn::spawn(std::move(timerBody));
    auto valueBody = [first, task, timerTask]() { return waitForValue(first, task, timerTask); };
    fdn::spawn(std::move(valueBody));
    const std::optional<std::optional<QString>> result = co_await first.wait();
    if (!result)
        co_return std::nullopt;
    std::optional<QString> host = *result;
    co_return host;
}

} // namespace vorela::readaloud
