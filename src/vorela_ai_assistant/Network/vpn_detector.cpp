#include "Network/vpn_detector.h"

#include <QUrl>

#include <array>

namespace vorela::speech {

namespace {

bool readsAsTrue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble() != 0;
    default:
        return false;
    }
}

// A whole number of at least 1: a number, or a text of decimal digits with an optional sign.
std::optional<qlonglong> portOf(const QVariant& value)
{
    qlonglong port = 0;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        port = value.toLongLong();
        break;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        if (number != static_cast<double>(static_cast<qlonglong>(number)))
            return std::nullopt;
        port = static_cast<qlonglong>(number);
        break;
    }
    case QMetaType::QString: {
        const QString text = value.toString();
        QString digits = text;
        if (digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-')))
            digits = digits.mid(1);
        if (digits.isEmpty()
            || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; }))
            return std::nullopt;
        bool ok = false;
        port = text.toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        break;
    }
    default:
        return std::nullopt;
    }
    if (port < 1)
        return std::nullopt;
    return port;
}

std::optional<QString> proxyOf(const QVariantMap& settings, const char* enable, const char* host, const char* port)
{
    if (!readsAsTrue(settings.value(QLatin1String(enable))))
        return std::nullopt;
    const QVariant hostValue = settings.value(QLatin1String(host));
    if (hostValue.typeId() != QMetaType::QString || hostValue.toString().isEmpty())
        return std::nullopt;
    const QString name = hostValue.toString();
    if (const auto number = portOf(settings.value(QLatin1String(port))))
        return name + QLatin1Char(':') + QString::number(*number);
    return name;
}

// A port text of ASCII digits only, at least 1.
std::optional<qlonglong> wholePort(const QString& text)
{
    if (text.isEmpty()
        || !std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; }))
        return std::nullopt;
    bool ok = false;
    const qlonglong port = text.toLongLong(&ok);
    if (!ok || port < 1)
        return std::nullopt;
    return port;
}

} // namespace

VPNDetector::VPNDetector()
    : VPNDetector(&NetworkPath::interfaceEntries, [] { return NetworkPath::queryNetworkManagerVpn(); })
{
}

VPNDetector::VPNDetector(InterfaceList interfaces, VpnManagerQuery vpnManager)
    : m_interfaces(std::move(interfaces))
    , m_vpnManager(std::move(vpnManager))
{
}

std::optional<VPNDetectionResult> VPNDetector::tunnelInterfaces() const
{
    static const std::array<QLatin1String, 7> prefixes{
        QLatin1String("utun"), QLatin1String("ipsec"),    QLatin1String("ppp"), QLatin1String("tap"),
        QLatin1String("tun"),  QLatin1String("nordlynx"), QLatin1String("wg")};
    const auto entries = m_interfaces();
    if (!entries)
        return std::nullopt;
    for (const NetworkPath::InterfaceEntry& entry : *entries) {
        if (!entry.up || !entry.running)
            continue;
        const QString name = entry.name.toLower();
        for (const QLatin1String& prefix : prefixes) {
            if (name.startsWith(prefix)) {
                const QString source = prefix == QLatin1String("utun") ? QStringLiteral("utun-heuristic")
                                                                       : QStringLiteral("heuristic");
                return VPNDetectionResult{true, entry.name, source};
            }
        }
    }
    return std::nullopt;
}

QCoro::Task<std::optional<VPNDetectionResult>> VPNDetector::detectViaNetworkManager() const
{
    const std::optional<bool> active = co_await m_vpnManager();
    VPNDetectionResult result;
    if (active) {
        result.active = *active;
        result.source = QStringLiteral("NetworkManager");
    } else {
        result.source = QStringLiteral("NetworkManager-failed");
    }
    co_return std::optional<VPNDetectionResult>(std::move(result));
}

SystemProxyDescription VPNDetector::systemProxySettings(const QVariantMap& settings)
{
    using namespace NetworkPath::ProxyKey;
    SystemProxyDescription description;
    description.httpProxy = proxyOf(settings, httpEnable, httpProxy, httpPort);
    description.httpsProxy = proxyOf(settings, httpsEnable, httpsProxy, httpsPort);
    description.socksProxy = proxyOf(settings, socksEnable, socksProxy, socksPort);
    if (readsAsTrue(settings.value(QLatin1String(autoConfigEnable)))) {
        const QVariant url = settings.value(QLatin1String(autoConfigURL));
        if (url.typeId() == QMetaType::QString && !url.toString().isEmpty())
            description.autoConfigURL = url.toString();
    }
    return description;
}

std::optional<QString> VPNDetector::redactedProxyDescription(const std::optional<QString>& proxy)
{
    if (!proxy || proxy->isEmpty())
        return std::nullopt;
    QString host = *proxy;
    QString suffix;
    const qsizetype colon = proxy->lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        if (const auto port = wholePort(proxy->mid(colon + 1))) {
            host = proxy->left(colon);
            suffix = QLatin1Char(':') + QString::number(*port);
        }
    }
    return QStringLiteral("<") + hostCategory(host) + QStringLiteral(">") + suffix;
}

std::optional<QString> VPNDetector::redactedPACDescription(const std::optional<QString>& url)
{
    if (!url || url->isEmpty())
        return std::nullopt;
    const QUrl parsed(*url, QUrl::StrictMode);
    if (parsed.isValid() && !parsed.scheme().isEmpty() && !parsed.host().isEmpty())
        return parsed.scheme() + QStringLiteral("://<") + hostCategory(parsed.host()) + QStringLiteral(">/");
    return QStringLiteral("<set>");
}

QString VPNDetector::hostCategory(const QString& host)
{
    const QString name = host.trimmed().toLower();
    if (name.isEmpty())
        return QStringLiteral("unknown");
    if (name == QLatin1String("localhost") || name == QLatin1String("::1") || name.startsWith(QLatin1String("127.")))
        return QStringLiteral("loopback");
    if (name.startsWith(QLatin1String("10.")) || name.startsWith(QLatin1String("192.168.")))
        return QStringLiteral("private");
    if (name.startsWith(QLatin1String("169.254.")))
        return QStringLiteral("linkLocal");
    if (name.startsWith(QLatin1String("172."))) {
        const QStringList fields = name.split(QLatin1Char('.'));
        bool ok = false;
        const int second = fields.size() > 1 ? fields.at(1).toInt(&ok) : 0;
        if (ok && second >= 16 && second <= 31)
            return QStringLiteral("private");
    }
    if (name.startsWith(QLatin1String("fc")) || name.startsWith(QLatin1String("fd")))
        return QStringLiteral("private");
    if (name.startsWith(QLatin1String("fe80")))
        return QStringLiteral("linkLocal");
    return QStringLiteral("public");
}

} // namespace vorela::speech
