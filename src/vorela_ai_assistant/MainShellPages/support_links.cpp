#include "MainShellPages/support_links.h"

#include "Platform/Browser/web_browser.h"
#include "Platform/Workspace/desktop_application_launcher.h"

#include "Foundation/log.h"
#include "Foundation/private_files.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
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

// A file manager that is not there, or that refuses, answers with an error; one that hangs is
// given up after a few seconds.
void showItemsInFileManager(const QStringList& fileUris, std::function<void(bool shown)> done)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << fileUris << QString();
    constexpr int answerTimeoutMs = 5000;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, answerTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [done = std::move(done)](QDBusPendingCallWatcher* answered) {
        const bool shown = !answered->isError();
        if (!shown)
            logger().warning(QStringLiteral("No file manager showed the support bundles: ") + answered->error().name());
        answered->deleteLater();
        done(shown);
    });
}

// Only a file manager: whatever else takes folders (an editor opening them as projects) would
// show the user no file, and the card would not say where it is.
bool openFolderWithDesktop(const QUrl& folder)
{
    const std::optional<QString> fileManager = Platform::openFolderInFileManager(folder);
    if (!fileManager)
        logger().warning(QStringLiteral("The desktop's default application for folders is no file manager"));
    return fileManager.has_value();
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
                                         QString bundleFolder, MailOpener openMail, ItemsRevealer reveal,
                                         FolderOpener openFolder)
    : m_browser(std::move(browser))
    , m_helpCenter(std::move(helpCenter))
    , m_bundleFolder(std::move(bundleFolder))
    , m_openMail(openMail ? std::move(openMail) : MailOpener(openMailWithDesktop))
    , m_reveal(reveal ? std::move(reveal) : ItemsRevealer(showItemsInFileManager))
    , m_openFolder(openFolder ? std::move(openFolder) : FolderOpener(openFolderWithDesktop))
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

bool DesktopSupportLinks::revealBundles(const std::vector<QUrl>& bundles, NotShown notShown)
{
    const std::vector<QUrl> inside = bundlesInsideFolder(bundles, m_bundleFolder);
    if (inside.size() != bundles.size())
        logger().warning(QStringLiteral("Refused to reveal files outside the support-bundle folder"));
    if (inside.empty())
        return false;
    QStringList uris;
    QStringList paths;
    QStringList folders;
    for (const QUrl& url : inside) {
        uris << url.toString(QUrl::FullyEncoded);
        paths << url.toLocalFile();
        const QString folder = QFileInfo(url.toLocalFile()).absolutePath();
        if (!folders.contains(folder))
            folders << folder;
    }
    m_reveal(uris, [openFolder = m_openFolder, paths, folders, notShown = std::move(notShown)](bool shown) {
        if (shown)
            return;
        bool opened = true;
        for (const QString& folder : folders)
            opened = openFolder(QUrl::fromLocalFile(folder)) && opened;
        if (opened)
            return;
        logger().warning(QStringLiteral("Nothing on this desktop opened the support-bundle folder"));
        if (notShown)
            notShown(paths);
    });
    return true;
}

} // namespace vorela
