#pragma once
// The only outside links the help dialog and the report toast open: the help centre and mails
// to our support address, and the saved support bundles revealed in the file manager (or their
// folder opened, or the user told where they are).

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

namespace Platform {
class WebBrowser;
}

namespace vorela {

// The support mailbox that the help dialog writes to and the report service names.
QString supportEmailAddress();

// "mailto:<support address>?subject=<subject encoded as a URL query allows>"; none when the
// result is not a valid URL.
std::optional<QUrl> supportMailLink(const QString& subject);
// A mailto link to the support address alone (a subject and body may follow); nothing else.
bool isSupportMailLink(const QUrl& url);

// Main thread. Opens what the help dialog and the toast ask for, and refuses any other link.
class SupportLinkOpening
{
public:
    virtual ~SupportLinkOpening() = default;
    virtual void openHelpCenter() = 0;
    // False, with nothing opened, for a link that is not a support mail link.
    virtual bool openSupportMail(const QUrl& url) = 0;
    // Only files inside the support-bundle folder are shown; false when none is left. When no file
    // manager showed them (on the bus, or as the folder's default application), `notShown` gets
    // their local paths, later, on the main thread.
    using NotShown = std::function<void(const QStringList& paths)>;
    virtual bool revealBundles(const std::vector<QUrl>& bundles, NotShown notShown = {}) = 0;
};

// The files of `bundles` whose real location lies inside `folder`, as file URLs, each once.
std::vector<QUrl> bundlesInsideFolder(const std::vector<QUrl>& bundles, const QString& folder);

// The desktop's side: the help centre in the web browser, the mail in the user's mail
// application, the bundles through org.freedesktop.FileManager1.ShowItems on the session bus;
// where no file manager answers that, their folder through its default application when that is
// a file manager.
class DesktopSupportLinks final : public SupportLinkOpening
{
public:
    using MailOpener = std::function<bool(const QUrl&)>;
    // Calls `done` once, on the main thread, with whether a file manager showed them.
    using ItemsRevealer = std::function<void(const QStringList& fileUris, std::function<void(bool shown)> done)>;
    using FolderOpener = std::function<bool(const QUrl& folder)>;

    DesktopSupportLinks(std::shared_ptr<Platform::WebBrowser> browser, QUrl helpCenter, QString bundleFolder,
                        MailOpener openMail = {}, ItemsRevealer reveal = {}, FolderOpener openFolder = {});

    void openHelpCenter() override;
    bool openSupportMail(const QUrl& url) override;
    bool revealBundles(const std::vector<QUrl>& bundles, NotShown notShown = {}) override;

private:
    std::shared_ptr<Platform::WebBrowser> m_browser;
    QUrl m_helpCenter;
    QString m_bundleFolder;
    MailOpener m_openMail;
    ItemsRevealer m_reveal;
    FolderOpener m_openFolder;
};

} // namespace vorela
