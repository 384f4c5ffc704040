#include "Platform/NetworkPath/network_path.h"

#include "Foundation/testing/process_budget.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <string>

namespace NetworkPath {
namespace {

QVariantMap fromEnvironment(const std::map<std::string, QString>& variables,
                            const std::optional<DesktopProxySettings>& desktop = std::nullopt)
{
    return proxySettings(desktop, [&](const char* name) {
        const auto found = variables.find(name);
        return found == variables.end() ? QString() : found->second;
    });
}

TEST(ProxySettingsTest, EnvironmentVariablesFillTheirEntriesAndSocksTakesAllProxy)
{
    const QVariantMap settings = fromEnvironment({{"http_proxy", QStringLiteral("http://user:pw@proxy.example:3128/")},
                                                  {"HTTPS_PROXY", QStringLiteral("10.0.0.2")},
                                                  {"all_proxy", QStringLiteral("socks5h://127.0.0.1:1080")}});
    EXPECT_EQ(settings.value(ProxyKey::httpEnable).toInt(), 1);
    EXPECT_EQ(settings.value(ProxyKey::httpProxy).toString(), QStringLiteral("proxy.example"));
    EXPECT_EQ(settings.value(ProxyKey::httpPort).toInt(), 3128);
    EXPECT_EQ(settings.value(ProxyKey::httpsProxy).toString(), QStringLiteral("10.0.0.2"));
    EXPECT_FALSE(settings.contains(ProxyKey::httpsPort));
    EXPECT_EQ(settings.value(ProxyKey::socksProxy).toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(settings.value(ProxyKey::socksPort).toInt(), 1080);
}

TEST(ProxySettingsTest, AllProxyOverHttpStandsInForTheUnsetOnes)
{
    const QVariantMap settings = fromEnvironment(
        {{"https_proxy", QStringLiteral("https-proxy:8443")}, {"ALL_PROXY", QStringLiteral("http://fallback:8080")}});
    EXPECT_EQ(settings.value(ProxyKey::httpProxy).toString(), QStringLiteral("fallback"));
    EXPECT_EQ(settings.value(ProxyKey::httpsProxy).toString(), QStringLiteral("https-proxy"));
    EXPECT_FALSE(settings.contains(ProxyKey::socksEnable));
}

TEST(ProxySettingsTest, DesktopSettingsWinWhenManualOrAutomatic)
{
    DesktopProxySettings manual;
    manual.mode = QStringLiteral("manual");
    manual.httpHost = QStringLiteral("desk-proxy");
    manual.httpPort = 8080;
    const std::map<std::string, QString> environment{{"http_proxy", QStringLiteral("env-proxy:1")}};
    QVariantMap settings = fromEnvironment(environment, manual);
    EXPECT_EQ(settings.value(ProxyKey::httpProxy).toString(), QStringLiteral("desk-proxy"));
    EXPECT_EQ(settings.value(ProxyKey::httpPort).toInt(), 8080);
    EXPECT_FALSE(settings.contains(ProxyKey::httpsEnable));

    DesktopProxySettings automatic;
    automatic.mode = QStringLiteral("auto");
    automatic.autoConfigURL = QStringLiteral("http://wpad/wpad.dat");
    settings = fromEnvironment(environment, automatic);
    EXPECT_EQ(settings.value(ProxyKey::autoConfigEnable).toInt(), 1);
    EXPECT_EQ(settings.value(ProxyKey::autoConfigURL).toString(), QStringLiteral("http://wpad/wpad.dat"));
    EXPECT_FALSE(settings.contains(ProxyKey::httpEnable));

    DesktopProxySettings none;
    none.mode = QStringLiteral("none");
    settings = fromEnvironment(environment, none);
    EXPECT_EQ(settings.value(ProxyKey::httpProxy).toString(), QStringLiteral("env-proxy"));
}

TEST(ProxySettingsTest, UnparsableAddressesAreLeftOut)
{
    EXPECT_TRUE(fromEnvironment({{"http_proxy", QStringLiteral("   ")}, {"https_proxy", QStringLiteral("http://:80")}})
                    .isEmpty());
}

// The desktop's settings backend starts a worker thread with the process's first settings object,
// and GLib ends the process when it cannot: a first read out of processes leaves the proxy unread.
TEST(DesktopProxyTest, AFirstReadOutOfProcessesLeavesTheProxyUnreadAndTheProcessRunning)
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    ASSERT_TRUE(source && g_settings_schema_source_lookup(source, "org.gnome.system.proxy", TRUE))
        << "the desktop's proxy schema is not installed (gsettings-desktop-schemas)";
    // In a child of its own: the process's first settings object is made there.
    EXPECT_EXIT(
        {
            int code = 2;
            {
                fdn::testing::ProcessBudget budget;
                if (budget.leaveNoneSpare(::getpid()))
                    code = readDesktopProxySettings() ? 3 : 0;
            }
            ::_exit(code);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(readDesktopProxySettings()) << "read once threads start";
}

} // namespace
} // namespace NetworkPath
