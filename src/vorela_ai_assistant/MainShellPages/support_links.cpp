#include "MainShellPages/support_links.h"

#include "Platform/Browser/web_browser.h"

#include "Foundation/log.h"
#include "Foundation/private_files.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace vorela {
namespace {

const fdn::Logger& logger()
{
    static const fdn::Logger instance(QStringLiteral("com.vorela.ai-assistant.SupportLinks"));
    return instance;
}

bool openMailWithDesktop(const QUrl& url)
{
    const fdn::files::SessionUmaskScope sessionUmask;
    return QDesktopServices::openUrl(url);
}

void showItemsInFileManager(const QStringList& fileUris)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << fileUris << QString();
    // The file manager's answer changes nothing here.
    QDBusConnection::sessionBus().call(call, QDBus::NoBlock);
}

} // namespace

QString supportEmailAddress()
{
    return QStringLiteral("support@vorela.com");
}

std::optional<QUrl> supportMailLink(const QString& subject)
{
    const QByteArray encoded = QUrl::toPercentEncoding(subject, "!$'()*+,;=:@/?");
    const QUrl url(QStringLiteral("mailto:") + supportEmailAddress() + QStringLiteral("?subject=")
                       + QString::fromLatin1(encoded),
                   QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

bool isSupportMailLink(const QUrl& url)
{
    return url.isValid() && url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0
        && url.path().compare(supportEmailAddress(), Qt::CaseInsensitive) == 0;
}

std::vector<QUrl> bundlesInsideFolder(const std::vector<QUrl>& bundles, const QString& folder)
{
    std::vector<QUrl> inside;
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty())
        return inside;
    for (const QUrl& bundle : bundles) {
        if (!bundle.isLocalFile())
            continue;
        const QString path = QFileInfo(bundle.toLocalFile()).canonicalFilePath();
        if (path.isEmpty() || !path.startsWith(root + QLatin1Char('/')))
            continue;
        const QUrl url = QUrl::fromLocalFile(path);
        if (std::find(inside.begin(), inside.end(), url) == inside.end())
            inside.push_back(url);
    }
    return inside;
}

DesktopSupportLinks::DesktopSupportLinks(std::shared_ptr<Platform::WebBrowser> browser, QUrl helpCenter,
                                         QString bundleFolder, MailOpener openMail, ItemsRevealer reveal)
    : m_browser(std::move(browser))
    , m_helpCenter(std::move(helpCenter))
    , m_bundleFolder(std::move(bundleFolder))
    , m_openMail(openMail ? std::move(openMail) : MailOpener(openMailWithDesktop))
    , m_reveal(reveal ? std::move(reveal) : ItemsRevealer(showItemsInFileManager))
{
}

void DesktopSupportLinks::openHelpCenter()
{
    if (!m_browser->open(m_helpCenter))
        logger().warning(QStringLiteral("The help centre could not be opened in the browser"));
}

bool DesktopSupportLinks::openSupportMail(const QUrl& url)
{
    if (!isSupportMailLink(url)) {
        logger().warning(QStringLiteral("Refused a mail link that does not go to the support address"));
        return false;
    }
    if (!m_openMail(url))
        logger().warning(QStringLiteral("No mail application took the support mail"));
    return true;
}

bool DesktopSupportLinks::revealBundles(const std::vector<QUrl>& bundles)
{
    const std::vector<QUrl> inside = bundlesInsideFolder(bundles, m_bundleFolder);
    if (inside.size() != bundles.size())
        logger().warning(QStringLiteral("Refused to reveal files outside the support-bundle folder"));
    if (inside.empty())
        return false;
    QStringList uris;
    for (const QUrl& url : inside)
        uris << url.toString(QUrl::FullyEncoded);
    m_reveal(uris);
    return true;
}

} // namespace vorela
