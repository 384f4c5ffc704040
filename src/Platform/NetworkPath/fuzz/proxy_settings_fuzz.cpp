// The proxy settings as the desktop (org.gnome.system.proxy) and the environment give them. The
// input: a byte whose low bit says whether the desktop's settings exist, the desktop's three ports
// (16-bit, big-endian), then NUL-separated texts: the desktop's mode, automatic configuration URL
// and http, https and socks hosts, then http_proxy, HTTP_PROXY, https_proxy, HTTPS_PROXY,
// all_proxy and ALL_PROXY. A manual or automatic desktop is taken as it stands, the environment
// not read; otherwise each entry names a host with no user or password and a port that is one,
// the lower-case variable wins over the upper-case one, all_proxy stands in for the unset http and
// https ones unless it is a SOCKS address, which alone fills the SOCKS entry.
#include "Platform/NetworkPath/network_path.h"

#include "Foundation/fuzz/fuzz_support.h"

#include <QUrl>

#include <cstdint>
#include <map>
#include <string>

namespace {

using namespace NetworkPath;

[[noreturn]] void fail(const char* what, const QVariantMap& settings)
{
    QByteArray text;
    for (auto it = settings.begin(); it != settings.end(); ++it)
        text += it.key().toUtf8() + '=' + it.value().toString().toUtf8().toPercentEncoding() + ' ';
    fdn::fuzz::fail(what, text);
}

const char* const variables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};

using Environment = std::map<std::string, QString>;

QVariantMap settingsFor(const std::optional<DesktopProxySettings>& desktop, const Environment& environment)
{
    return proxySettings(desktop, [&](const char* name) {
        const auto found = environment.find(name);
        return found == environment.end() ? QString() : found->second;
    });
}

struct Entry
{
    const char* enable;
    const char* host;
    const char* port;
};
const Entry entries[] = {{ProxyKey::httpEnable, ProxyKey::httpProxy, ProxyKey::httpPort},
                         {ProxyKey::httpsEnable, ProxyKey::httpsProxy, ProxyKey::httpsPort},
                         {ProxyKey::socksEnable, ProxyKey::socksProxy, ProxyKey::socksPort}};

// One entry's keys as they are in `settings`.
QVariantMap entryOf(const QVariantMap& settings, const Entry& entry)
{
    QVariantMap part;
    for (const char* key : {entry.enable, entry.host, entry.port})
        if (settings.contains(QLatin1String(key)))
            part.insert(QLatin1String(key), settings.value(QLatin1String(key)));
    return part;
}

void checkDesktop(const DesktopProxySettings& desktop, const QVariantMap& settings)
{
    if (desktop.mode == QLatin1String("auto")) {
        if (settings.size() != 2 || settings.value(ProxyKey::autoConfigEnable) != 1
            || settings.value(ProxyKey::autoConfigURL).toString() != desktop.autoConfigURL)
            fail("the desktop's automatic configuration not taken as it stands", settings);
        return;
    }
    const std::pair<const QString*, int> given[] = {{&desktop.httpHost, desktop.httpPort},
                                                    {&desktop.httpsHost, desktop.httpsPort},
                                                    {&desktop.socksHost, desktop.socksPort}};
    qsizetype keys = 0;
    for (size_t i = 0; i < std::size(entries); ++i) {
        const auto [host, port] = given[i];
        QVariantMap expected;
        if (!host->isEmpty()) {
            expected.insert(QLatin1String(entries[i].enable), 1);
            expected.insert(QLatin1String(entries[i].host), *host);
            if (port > 0)
                expected.insert(QLatin1String(entries[i].port), port);
        }
        if (entryOf(settings, entries[i]) != expected)
            fail("a desktop proxy not taken as it stands", settings);
        keys += expected.size();
    }
    if (settings.size() != keys)
        fail("more than the desktop's proxies", settings);
}

void checkEnvironment(const Environment& environment, const QVariantMap& settings)
{
    qsizetype keys = 0;
    for (const Entry& entry : entries) {
        const QVariantMap part = entryOf(settings, entry);
        keys += part.size();
        if (part.isEmpty())
            continue;
        const QString host = part.value(QLatin1String(entry.host)).toString();
        if (part.value(QLatin1String(entry.enable)) != 1 || host.isEmpty() || host.contains(QLatin1Char('@'))
            || host.contains(QLatin1Char('/')) || host.contains(QLatin1Char(' ')))
            fail("an entry without a plain host", settings);
        if (part.contains(QLatin1String(entry.port))) {
            const int port = part.value(QLatin1String(entry.port)).toInt();
            if (port < 1 || port > 65535)
                fail("a port that is none", settings);
        }
    }
    if (settings.size() != keys)
        fail("keys of no proxy entry from the environment", settings);

    // The lower-case variable wins: with it set, the upper-case one changes nothing.
    for (size_t i = 0; i < std::size(variables); i += 2) {
        const auto lower = environment.find(variables[i]);
        if (lower == environment.end() || lower->second.isEmpty())
            continue;
        Environment without = environment;
        without.erase(variables[i + 1]);
        if (settingsFor(std::nullopt, without) != settings)
            fail("an upper-case variable counted over its lower-case one", settings);
    }

    // Each variable alone, then together: all_proxy fills in.
    auto alone = [&](const char* lower, const char* upper) {
        Environment one;
        for (const char* name : {lower, upper})
            if (const auto found = environment.find(name); found != environment.end())
                one[name] = found->second;
        return one;
    };
    const QVariantMap http = settingsFor(std::nullopt, alone("http_proxy", "HTTP_PROXY"));
    const QVariantMap https = settingsFor(std::nullopt, alone("https_proxy", "HTTPS_PROXY"));
    const QVariantMap all = settingsFor(std::nullopt, alone("all_proxy", "ALL_PROXY"));
    const bool allIsSocks = all.contains(ProxyKey::socksEnable);
    if (allIsSocks && (all.contains(ProxyKey::httpEnable) || all.contains(ProxyKey::httpsEnable)))
        fail("a SOCKS all_proxy stands in for http or https", all);
    if (!http.isEmpty() && (http.contains(ProxyKey::httpsEnable) || http.contains(ProxyKey::socksEnable)))
        fail("http_proxy fills another entry", http);
    if (!https.isEmpty() && (https.contains(ProxyKey::httpEnable) || https.contains(ProxyKey::socksEnable)))
        fail("https_proxy fills another entry", https);
    const QVariantMap httpEntry = entryOf(settings, entries[0]);
    const QVariantMap httpsEntry = entryOf(settings, entries[1]);
    if (httpEntry != (http.isEmpty() ? entryOf(all, entries[0]) : entryOf(http, entries[0])))
        fail("the http entry is not http_proxy's, else all_proxy's", settings);
    if (httpsEntry != (https.isEmpty() ? entryOf(all, entries[1]) : entryOf(https, entries[1])))
        fail("the https entry is not https_proxy's, else all_proxy's", settings);
    if (entryOf(settings, entries[2]) != entryOf(all, entries[2]))
        fail("the SOCKS entry is not all_proxy's", settings);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 7)
        return 0;
    const QList<QByteArray> texts =
        QByteArray(reinterpret_cast<const char*>(data + 7), static_cast<qsizetype>(size - 7)).split('\0');
    auto text = [&](qsizetype i) { return QString::fromUtf8(texts.value(i)); };
    std::optional<DesktopProxySettings> desktop;
    if (data[0] & 1) {
        desktop.emplace();
        desktop->mode = text(0);
        desktop->autoConfigURL = text(1);
        desktop->httpHost = text(2);
        desktop->httpsHost = text(3);
        desktop->socksHost = text(4);
        desktop->httpPort = data[1] << 8 | data[2];
        desktop->httpsPort = data[3] << 8 | data[4];
        desktop->socksPort = data[5] << 8 | data[6];
    }
    Environment environment;
    for (qsizetype i = 0; i < qsizetype(std::size(variables)); ++i)
        if (texts.size() > 5 + i)
            environment[variables[i]] = text(5 + i);

    const QVariantMap settings = settingsFor(desktop, environment);
    if (desktop && (desktop->mode == QLatin1String("manual") || desktop->mode == QLatin1String("auto")))
        checkDesktop(*desktop, settings);
    else
        checkEnvironment(environment, settings);
    return 0;
}
