#include "firefox_launcher.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace Platform::Accessibility::testing {

namespace {

const QString program = QStringLiteral("firefox-esr");

// A new user's profile, less what reaches out: no welcome or privacy pages, no update, telemetry,
// safe-browsing or connectivity checks, no session brought back after a kill.
const QByteArray preferences = R"(user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.aboutwelcome.enabled", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("startup.homepage_welcome_url", "");
user_pref("startup.homepage_welcome_url.additional", "");
user_pref("browser.startup.page", 0);
user_pref("browser.newtab.preload", false);
user_pref("browser.newtabpage.enabled", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("datareporting.healthreport.uploadEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("app.update.auto", false);
user_pref("app.normandy.enabled", false);
user_pref("app.shield.optoutstudies.enabled", false);
user_pref("extensions.update.enabled", false);
user_pref("extensions.getAddons.cache.enabled", false);
user_pref("browser.safebrowsing.malware.enabled", false);
user_pref("browser.safebrowsing.phishing.enabled", false);
user_pref("browser.safebrowsing.downloads.enabled", false);
user_pref("browser.safebrowsing.update.enabled", false);
user_pref("network.captive-portal-service.enabled", false);
user_pref("network.connectivity-service.enabled", false);
user_pref("network.prefetch-next", false);
user_pref("network.dns.disablePrefetch", true);
user_pref("dom.push.connection.enabled", false);
user_pref("browser.region.update.enabled", false);
user_pref("media.gmp-manager.updateEnabled", false);
user_pref("messaging-system.rsexperimentloader.enabled", false);
user_pref("browser.translations.enable", false);
user_pref("browser.uitour.enabled", false);
user_pref("browser.sessionstore.resume_from_crash", false);
user_pref("toolkit.startup.max_resumed_crashes", -1);
user_pref("browser.tabs.warnOnClose", false);
user_pref("browser.warnOnQuit", false);
user_pref("signon.rememberSignons", false);
user_pref("devtools.console.stdout.content", true);
user_pref("browser.link.open_newwindow.override.external", 1);
)";

} // namespace

bool FirefoxLauncher::isInstalled()
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

bool FirefoxLauncher::start(const QString& address, Messages messages)
{
    if (!m_folder.isValid() || !QDir().mkpath(profile()))
        return false;
    QFile file(QDir(profile()).filePath(QStringLiteral("user.js")));
    if (!file.open(QIODevice::WriteOnly) || file.write(preferences) != preferences.size())
        return false;
    file.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GNOME_ACCESSIBILITY"), QStringLiteral("1"));
    environment.insert(QStringLiteral("MOZ_CRASHREPORTER_DISABLE"), QStringLiteral("1"));
    m_browser.setProcessEnvironment(environment);
    m_browser.setReadChannel(QProcess::StandardOutput);
    return startProcess(program, {QStringLiteral("--profile"), profile(), address}, messages, true);
}

bool FirefoxLauncher::open(const QString& address)
{
    if (m_browser.state() != QProcess::Running)
        return false;
    // A second start on the same profile hands its address to the running browser and ends.
    QProcess handOver;
    handOver.setProcessEnvironment(m_browser.processEnvironment());
    handOver.setStandardOutputFile(QProcess::nullDevice());
    handOver.setStandardErrorFile(QProcess::nullDevice());
    handOver.start(program, {QStringLiteral("--profile"), profile(), address});
    return handOver.waitForFinished(20000) && handOver.exitStatus() == QProcess::NormalExit && handOver.exitCode() == 0;
}

std::optional<QString> FirefoxLauncher::consoleMessage(const QString& line) const
{
    // console.log: "<message, escaped as a string literal>"
    static const QString prefix = QStringLiteral("console.log: \"");
    const QString trimmed = line.trimmed();
    if (!trimmed.startsWith(prefix) || !trimmed.endsWith(u'"') || trimmed.size() <= prefix.size())
        return std::nullopt;
    const QString literal = trimmed.mid(prefix.size(), trimmed.size() - prefix.size() - 1);
    QString message;
    for (qsizetype i = 0; i < literal.size(); ++i) {
        if (literal[i] != u'\\' || i + 1 == literal.size()) {
            message += literal[i];
            continue;
        }
        const QChar escaped = literal[++i];
        if (escaped == u'n')
            message += u'\n';
        else if (escaped == u't')
            message += u'\t';
        else if (escaped == u'r')
            message += u'\r';
        else if (escaped == u'u' && i + 4 < literal.size()) {
            message += QChar(char16_t(literal.mid(i + 1, 4).toUShort(nullptr, 16)));
            i += 4;
        } else
            message += escaped;
    }
    return message;
}

} // namespace Platform::Accessibility::testing
