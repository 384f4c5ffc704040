#pragma once
// The update framework: checks the signed feed, offers a newer build through a user driver,
// downloads its archive (bounded by the feed's length and a cap, nothing sent but the request),
// checks the archive's Ed25519 signature before anything is unpacked, unpacks the build beside
// the running one and switches the `current` link on quit or at once with a relaunch. Reports
// every step to a delegate. Main thread only; every callback arrives on the main thread.

#include "Platform/Updates/update_feed.h"
#include "Platform/Updates/update_install.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QFile;

namespace Platform::Updates {

inline const QString errorDomain = QStringLiteral("com.vorela.updates");

// The codes an updater error carries in `errorDomain`.
enum ErrorCode {
    noUpdateError = 1001,
    notConfiguredError = 1002,
    notUserOwnedError = 1003,
    feedError = 2001,
    feedRefusedError = 2002,
    // The feed lists no build as new as one whose signed archive this installation already
    // checked: a replayed or frozen feed.
    feedStaleError = 2003,
    downloadError = 3001,
    signatureError = 3002,
    unpackError = 3003,
    installError = 3004,
    // A signed archive that is not the announced build, or not newer than the running one.
    buildRefusedError = 3005,
    cancelledError = 4007,
};

struct UpdateError
{
    QString domain = errorDomain;
    int code = 0;
    QString description;
};

struct UpdateSessionState
{
    bool userInitiated = false;
};

enum class UpdateChoice { install, skip, dismiss };

class UpdaterDelegate
{
public:
    virtual ~UpdaterDelegate() = default;
    // An address to use in place of the configured feed; loopback only unless the build allows more.
    virtual std::optional<QString> feedURLString() { return std::nullopt; }
    // True: the application installs the downloaded update on quit, or at once through `installNow`.
    virtual bool willInstallUpdateOnQuit(const UpdateItem&, std::function<void()> installNow)
    {
        (void)installNow;
        return false;
    }
    virtual bool shouldPromptForPermissionToCheck() { return false; }
    virtual void didFindValidUpdate(const UpdateItem&) {}
    virtual void didNotFindUpdate() {}
    virtual void userDidSkipThisVersion(const UpdateItem&) {}
    virtual void didFinishUpdateCycle(const std::optional<UpdateError>&) {}
    virtual void didAbortWithError(const UpdateError&) {}
    virtual void willDownloadUpdate(const UpdateItem&) {}
    virtual void failedToDownloadUpdate(const UpdateItem&, const UpdateError&) {}
    virtual void didDownloadUpdate(const UpdateItem&) {}
    virtual void willExtractUpdate(const UpdateItem&) {}
    virtual void didExtractUpdate(const UpdateItem&) {}
    virtual void willInstallUpdate(const UpdateItem&) {}
    virtual void willRelaunchApplication() {}
    virtual void didFinishLoadingFeed() {}
    virtual void willNotScheduleUpdateCheck() {}
    virtual void willScheduleUpdateCheckAfterDelay(double seconds) { (void)seconds; }
};

// What the standard driver tells of its own dialogs.
class StandardUserDriverDelegate
{
public:
    virtual ~StandardUserDriverDelegate() = default;
    virtual void standardUserDriverWillHandleShowingUpdate(bool handleShowingUpdate) { (void)handleShowingUpdate; }
    virtual void standardUserDriverWillFinishUpdateSession() {}
};

class UserDriver
{
public:
    virtual ~UserDriver() = default;
    virtual void showUpdateFound(const UpdateItem& item, UpdateSessionState state,
                                 std::function<void(UpdateChoice)> reply) = 0;
    virtual void showDownloadInitiated(std::function<void()> cancel) { (void)cancel; }
    virtual void showDownloadDidReceiveExpectedContentLength(quint64 length) { (void)length; }
    virtual void showDownloadDidReceiveData(quint64 length) { (void)length; }
    virtual void showExtractionStarted() {}
    virtual void showExtractionProgress(double fraction) { (void)fraction; }
    virtual void showInstallingUpdate(bool applicationTerminated, std::function<void()> retryTerminating)
    {
        (void)applicationTerminated;
        (void)retryTerminating;
    }
    virtual void showUpdateInFocus() {}
    virtual void showReadyToInstallAndRelaunch(std::function<void(UpdateChoice)> reply) = 0;
    virtual void showUpdaterError(const UpdateError& error, std::function<void()> acknowledgement) = 0;
    virtual void showUpdateInstalledAndRelaunched(bool relaunched, std::function<void()> acknowledgement) = 0;
    virtual void dismissUpdateInstallation() {}
};

struct UpdaterConfiguration
{
    QUrl feedURL;
    QByteArray publicKey; // Ed25519, 32 bytes
    QString currentBuild;
    // The running program as the kernel names it (resolved).
    QString executablePath;
    // Off in release builds: a feed override then applies only to loopback hosts.
    bool allowRemoteFeedOverride = false;
    qint64 maxFeedBytes = 4 * 1024 * 1024;
    qint64 maxArchiveBytes = qint64(512) * 1024 * 1024;
    quint64 maxUnpackedBytes = quint64(2) * 1024 * 1024 * 1024;
    int checkIntervalSeconds = 24 * 3600;
    // Quits and starts `program`; false when it could not be started.
    std::function<bool(const QString& program)> relaunch;
    // Where the skipped build is remembered; none: in memory only.
    std::function<QString()> readSkippedBuild;
    std::function<void(const QString&)> writeSkippedBuild;
    // Where the newest build whose signed archive was checked is remembered; none: in memory only.
    std::function<QString()> readNewestCheckedBuild;
    std::function<void(const QString&)> writeNewestCheckedBuild;
};

class Updater final : public QObject
{
    Q_OBJECT

public:
    Updater(UpdaterConfiguration configuration, std::shared_ptr<UserDriver> driver, UpdaterDelegate* delegate);
    ~Updater() override;

    // Fails for a build without a key or feed and for an installation the user does not own.
    std::optional<UpdateError> start();
    bool isStarted() const { return m_installation.has_value(); }

    bool automaticallyChecksForUpdates = false;
    bool automaticallyDownloadsUpdates = false;

    bool sessionInProgress() const { return m_session != nullptr; }
    bool canCheckForUpdates() const { return isStarted() && !m_session; }
    // A check the user asked for; while a session runs it brings that session back into focus.
    void checkForUpdates();
    void checkForUpdatesInBackground();
    // The staged build becomes `current` (no relaunch): the application calls it as it quits.
    void installStagedUpdateOnQuit();

    const std::optional<Installation>& installation() const { return m_installation; }
    const UpdaterConfiguration& configuration() const { return m_configuration; }

private:
    struct Session;
    void beginSession(bool userInitiated);
    void feedArrived(QNetworkReply* reply);
    void offer(const UpdateItem& item);
    void answerOffer(const UpdateItem& item, UpdateChoice choice);
    void download(const UpdateItem& item);
    void downloadFinished();
    void stage();
    void installNow();
    void fail(const UpdateError& error, bool duringDownload);
    void endSession(const std::optional<UpdateError>& error);
    void scheduleNextCheck();
    std::optional<QUrl> feedURL(UpdateError& refused);
    QString skippedBuild() const;
    QString newestCheckedBuild() const;
    void rememberCheckedBuild(const QString& build);
    // Asks whether to install the staged build now, with a relaunch.
    void offerStaged();

    UpdaterConfiguration m_configuration;
    std::shared_ptr<UserDriver> m_driver;
    UpdaterDelegate* m_delegate;
    std::optional<Installation> m_installation;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<Session> m_session;
    QTimer m_schedule;
    // A build unpacked beside the running one, waiting for the switch.
    std::optional<UpdateItem> m_staged;
    QString m_memorySkipped;
    QString m_memoryNewestChecked;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace Platform::Updates
