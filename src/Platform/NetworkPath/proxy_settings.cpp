#include "Platform/NetworkPath/network_path.h"

#include <QUrl>

#include <cstdlib>

namespace NetworkPath {

namespace {

void put(QVariantMap& settings, const char* enable, const char* hostKey, const char* portKey, const QString& host,
         int port)
{
    if (host.isEmpty())
        return;
    settings.insert(QLatin1String(enable), 1);
    settings.insert(QLatin1String(hostKey), host);
    if (port > 0)
        settings.insert(QLatin1String(portKey), port);
}

struct ProxyAddress
{
    QString scheme;
    QString host;
    int port = 0;
};

// "http://user:secret@host:3128/", "host:3128" and "socks5h://host" all name a host and a port.
std::optional<ProxyAddress> parseProxy(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QString withScheme = trimmed.contains(QLatin1String("://")) ? trimmed : QStringLiteral("http://") + trimmed;
    const QUrl url(withScheme, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return ProxyAddress{url.scheme().toLower(), url.host(), url.port(0)};
}

QString fromEnvironment(const std::function<QString(const char*)>& environment, const char* lower, const char* upper)
{
    const QString value = environment(lower);
    return value.isEmpty() ? environment(upper) : value;
}

} // namespace

QVariantMap proxySettings(const std::optional<DesktopProxySettings>& desktop,
                          const std::function<QString(const char* name)>& environment)
{
    QVariantMap settings;
    if (desktop && desktop->mode == QLatin1String("manual")) {
        put(settings, ProxyKey::httpEnable, ProxyKey::httpProxy, ProxyKey::httpPort, desktop->httpHost,
            desktop->httpPort);
        put(settings, ProxyKey::httpsEnable, ProxyKey::httpsProxy, ProxyKey::httpsPort, desktop->httpsHost,
            desktop->httpsPort);
        put(settings, ProxyKey::socksEnable, ProxyKey::socksProxy, ProxyKey::socksPort, desktop->socksHost,
            desktop->socksPort);
        return settings;
    }
    if (desktop && desktop->mode == QLatin1String("auto")) {
        settings.insert(QLatin1String(ProxyKey::autoConfigEnable), 1);
        settings.insert(QLatin1String(ProxyKey::autoConfigURL), desktop->autoConfigURL);
        return settings;
    }
    const auto http = parseProxy(fromEnvironment(environment, "http_proxy", "HTTP_PROXY"));
    const auto https = parseProxy(fromEnvironment(environment, "https_proxy", "HTTPS_PROXY"));
    const auto all = parseProxy(fromEnvironment(environment, "all_proxy", "ALL_PROXY"));
    const bool allIsSocks = all && all->scheme.startsWith(QLatin1String("socks"));
    const auto httpProxy = http ? http : (allIsSocks ? std::nullopt : all);
    const auto httpsProxy = https ? https : (allIsSocks ? std::nullopt : all);
    if (httpProxy)
        put(settings, ProxyKey::httpEnable, ProxyKey::httpProxy, ProxyKey::httpPort, httpProxy->host, httpProxy->port);
    if (httpsProxy)
        put(settings, ProxyKey::httpsEnable, ProxyKey::httpsProxy, ProxyKey::httpsPort, httpsProxy->host,
            httpsProxy->port);
    if (allIsSocks)
        put(settings, ProxyKey::socksEnable, ProxyKey::socksProxy, ProxyKey::socksPort, all->host, all->port);
    return settings;
}

QVariantMap systemProxySettings()
{
    return proxySettings(readDesktopProxySettings(),
                         [](const char* name) { return QString::fromLocal8Bit(std::getenv(name)); });
}

} // namespace NetworkPath
