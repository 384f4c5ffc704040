#include "Network/vpn_detector.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela::speech {
namespace {

using fdn::testing::runTask;
using NetworkPath::InterfaceEntry;

QCoro::Task<std::optional<bool>> noQuestion()
{
    ADD_FAILURE() << "the interface scan asked NetworkManager";
    co_return std::nullopt;
}

VPNDetector scanning(std::optional<std::vector<InterfaceEntry>> entries)
{
    return VPNDetector([entries] { return entries; }, noQuestion);
}

InterfaceEntry upAndRunning(const char* name)
{
    return {QString::fromUtf8(name), true, true};
}

TEST(VPNDetectorTest, TheFirstRunningTunnelInterfaceAnswersWithItsHeuristic)
{
    struct Case
    {
        std::vector<InterfaceEntry> entries;
        std::optional<VPNDetectionResult> expected;
    };
    const auto found = [](const char* name, const char* source) {
        return VPNDetectionResult{true, QString::fromUtf8(name), QString::fromUtf8(source)};
    };
    const std::vector<Case> cases{
        {{upAndRunning("lo"), upAndRunning("eth0"), upAndRunning("utun4")}, found("utun4", "utun-heuristic")},
        {{upAndRunning("tun0")}, found("tun0", "heuristic")},
        // Names compare in lower case and come back as the system spells them.
        {{upAndRunning("WG0")}, found("WG0", "heuristic")},
        {{upAndRunning("nordlynx"), upAndRunning("tun0")}, found("nordlynx", "heuristic")},
        {{upAndRunning("ppp0")}, found("ppp0", "heuristic")},
        {{upAndRunning("ipsec1")}, found("ipsec1", "heuristic")},
        {{upAndRunning("tap3")}, found("tap3", "heuristic")},
        // Down, or up without running: skipped.
        {{{QStringLiteral("wg0"), false, false}, {QStringLiteral("tun1"), true, false}, upAndRunning("eth0")},
         std::nullopt},
        {{upAndRunning("eth0"), upAndRunning("wlan0"), upAndRunning("virbr0")}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& test : cases) {
        const auto result = scanning(test.entries).tunnelInterfaces();
        EXPECT_EQ(result, test.expected) << (test.entries.empty() ? "none" : test.entries.back().name.toStdString());
    }
}

TEST(VPNDetectorTest, NoInterfaceListNoAnswer)
{
    EXPECT_FALSE(scanning(std::nullopt).tunnelInterfaces().has_value());
}

TEST(VPNDetectorTest, NetworkManagersAnswerOrItsFailure)
{
    for (const std::optional<bool> answer :
         {std::optional<bool>(true), std::optional<bool>(false), std::optional<bool>()}) {
        VPNDetector detector([] { return std::optional<std::vector<InterfaceEntry>>(); },
                             [answer]() -> QCoro::Task<std::optional<bool>> { co_return answer; });
        const auto result = runTask(detector.detectViaNetworkManager());
        ASSERT_TRUE(result.has_value());
        EXPECT_FALSE(result->interfaceName.has_value());
        if (answer) {
            EXPECT_EQ(result->active, *answer);
            EXPECT_EQ(result->source.toStdString(), "NetworkManager");
        } else {
            EXPECT_FALSE(result->active);
            EXPECT_EQ(result->source.toStdString(), "NetworkManager-failed");
        }
    }
}

TEST(VPNDetectorTest, HostCategories)
{
    const std::vector<std::pair<const char*, const char*>> cases{
        {"", "unknown"},
        {"  \n", "unknown"},
        {"localhost", "loopback"},
        {" LocalHost ", "loopback"},
        {"::1", "loopback"},
        {"127.0.0.53", "loopback"},
        {"10.1.2.3", "private"},
        {"192.168.0.1", "private"},
        {"169.254.3.3", "linkLocal"},
        {"172.20.1.5", "private"},
        {"172.16.0.1", "private"},
        {"172.31.255.1", "private"},
        {"172.15.0.1", "public"},
        {"172.40.1.5", "public"},
        {"172.x.1.5", "public"},
        {"fd12::1", "private"},
        {"FC00::1", "private"},
        {"fe80::1", "linkLocal"},
        {"proxy.example.com", "public"},
        {"8.8.8.8", "public"},
    };
    for (const auto& [host, category] : cases)
        EXPECT_EQ(VPNDetector::hostCategory(QString::fromUtf8(host)).toStdString(), category) << host;
}

TEST(VPNDetectorTest, RedactedProxyDescriptionsKeepOnlyTheCategoryAndPort)
{
    const std::vector<std::pair<std::optional<QString>, std::optional<QString>>> cases{
        {std::nullopt, std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("proxy.example.com:8080"), QStringLiteral("<public>:8080")},
        {QStringLiteral("10.0.0.1"), QStringLiteral("<private>")},
        {QStringLiteral("127.0.0.1:0"), QStringLiteral("<loopback>")}, // no port: all of it is the host
        {QStringLiteral("localhost:abc"), QStringLiteral("<public>")},
        {QStringLiteral("fe80::1"), QStringLiteral("<linkLocal>:1")},
        {QStringLiteral("192.168.1.1:3128"), QStringLiteral("<private>:3128")},
    };
    for (const auto& [proxy, expected] : cases)
        EXPECT_EQ(VPNDetector::redactedProxyDescription(proxy), expected) << proxy.value_or(QString()).toStdString();
}

TEST(VPNDetectorTest, RedactedPacDescriptionsDropHostAndPath)
{
    const std::vector<std::pair<std::optional<QString>, std::optional<QString>>> cases{
        {std::nullopt, std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("http://wpad.corp.example/proxy.pac?user=me"), QStringLiteral("http://<public>/")},
        {QStringLiteral("https://10.0.0.8:8443/p.pac"), QStringLiteral("https://<private>/")},
        {QStringLiteral("not a url"), QStringLiteral("<set>")},
        {QStringLiteral("file:///etc/proxy.pac"), QStringLiteral("<set>")},
    };
    for (const auto& [url, expected] : cases)
        EXPECT_EQ(VPNDetector::redactedPACDescription(url), expected) << url.value_or(QString()).toStdString();
}

TEST(VPNDetectorTest, ProxySettingsReadTheirEnableHostAndPortValues)
{
    using namespace NetworkPath::ProxyKey;
    struct Case
    {
        QVariant enable;
        QVariant host;
        QVariant port;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases{
        {1, QStringLiteral("proxy"), 8080, QStringLiteral("proxy:8080")},
        {true, QStringLiteral("proxy"), QStringLiteral("3128"), QStringLiteral("proxy:3128")},
        {1.0, QStringLiteral("proxy"), QStringLiteral("+3128"), QStringLiteral("proxy:3128")},
        {1, QStringLiteral("proxy"), QStringLiteral("0"), QStringLiteral("proxy")},
        {1, QStringLiteral("proxy"), -1, QStringLiteral("proxy")},
        {1, QStringLiteral("proxy"), QStringLiteral("80a"), QStringLiteral("proxy")},
        {1, QStringLiteral("proxy"), QVariant(), QStringLiteral("proxy")},
        {1, QString(), 8080, std::nullopt},
        {1, 42, 8080, std::nullopt},
        {0, QStringLiteral("proxy"), 8080, std::nullopt},
        {false, QStringLiteral("proxy"), 8080, std::nullopt},
        {QStringLiteral("1"), QStringLiteral("proxy"), 8080, std::nullopt},
        {QVariant(), QStringLiteral("proxy"), 8080, std::nullopt},
    };
    for (const Case& test : cases) {
        QVariantMap settings;
        settings.insert(QLatin1String(httpsEnable), test.enable);
        settings.insert(QLatin1String(httpsProxy), test.host);
        settings.insert(QLatin1String(httpsPort), test.port);
        const SystemProxyDescription description = VPNDetector::systemProxySettings(settings);
        EXPECT_EQ(description.httpsProxy, test.expected)
            << test.enable.toString().toStdString() << " " << test.host.toString().toStdString() << " "
            << test.port.toString().toStdString();
        EXPECT_FALSE(description.httpProxy.has_value());
    }
}

TEST(VPNDetectorTest, EachProxyAndTheAutoConfigurationAreReadApart)
{
    using namespace NetworkPath::ProxyKey;
    QVariantMap settings;
    settings.insert(QLatin1String(httpEnable), 1);
    settings.insert(QLatin1String(httpProxy), QStringLiteral("web"));
    settings.insert(QLatin1String(socksEnable), 1);
    settings.insert(QLatin1String(socksProxy), QStringLiteral("sock"));
    settings.insert(QLatin1String(socksPort), 1080);
    settings.insert(QLatin1String(autoConfigEnable), true);
    settings.insert(QLatin1String(autoConfigURL), QStringLiteral("http://wpad/wpad.dat"));
    const SystemProxyDescription expected{QStringLiteral("web"), std::nullopt, QStringLiteral("sock:1080"),
                                          QStringLiteral("http://wpad/wpad.dat")};
    EXPECT_EQ(VPNDetector::systemProxySettings(settings), expected);

    settings.insert(QLatin1String(autoConfigURL), QString());
    EXPECT_FALSE(VPNDetector::systemProxySettings(settings).autoConfigURL.has_value());
    settings.insert(QLatin1String(autoConfigURL), QStringLiteral("http://wpad/wpad.dat"));
    settings.insert(QLatin1String(autoConfigEnable), 0);
    EXPECT_FALSE(VPNDetector::systemProxySettings(settings).autoConfigURL.has_value());
}

} // namespace
} // namespace vorela::speech
