#include "Platform/Updates/updater.h"

#include "Platform/Updates/update_signature.h"

#include "Foundation/http.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace Platform::Updates {

namespace {

constexpr int transferTimeoutMs = 120'000;

QNetworkRequest plainRequest(const QUrl& url)
{
    QNetworkRequest request(url);
    // Nothing of the user's goes to a feed host: no cookies, no stored credentials, no cache.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(transferTimeoutMs);
    return request;
}

} // namespace

struct Updater::Session
{
    bool userInitiated = false;
    // Downloaded without an offer: staged quietly, installed on quit.
    bool silent = false;
    std::optional<UpdateItem> item;
    QPointer<QNetworkReply> reply;
    QByteArray feed;
    std::unique_ptr<QFile> file;
    qint64 received = 0;
    std::shared_ptr<bool> answered = std::make_shared<bool>(false);
    // Expires with the session: what a callback into the delegate may have ended.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

Updater::Updater(UpdaterConfiguration configuration, std::shared_ptr<UserDriver> driver, UpdaterDelegate* delegate)
    : m_configuration(std::move(configuration))
    , m_driver(std::move(driver))
    , m_delegate(delegate)
{
    m_schedule.setSingleShot(true);
    connect(&m_schedule, &QTimer::timeout, this, [this] {
        if (canCheckForUpdates())
            checkForUpdatesInBackground();
        scheduleNextCheck();
    });
}

Updater::~Updater()
{
    *m_alive = false;
    if (m_session && m_session->reply)
        m_session->reply->abort();
    if (m_session && m_session->file)
        m_session->file->remove();
}

std::optional<UpdateError> Updater::start()
{
    if (m_installation)
        return std::nullopt;
    if (m_configuration.publicKey.size() != 32 || !m_configuration.feedURL.isValid()
        || !isAllowedUpdateURL(m_configuration.feedURL))
        return UpdateError{errorDomain, notConfiguredError, QStringLiteral("this build has no update feed or key")};
    const InstallationLookup lookup = findUserOwnedInstallation(m_configuration.executablePath);
    if (!lookup.installation)
        return UpdateError{errorDomain, notUserOwnedError, lookup.reason};
    m_installation = lookup.installation;
    discardLeftovers(*m_installation);
    m_network = std::make_unique<QNetworkAccessManager>();
    m_network->setCookieJar(nullptr);
    scheduleNextCheck();
    return std::nullopt;
}

void Updater::scheduleNextCheck()
{
    if (!automaticallyChecksForUpdates || !m_installation) {
        m_delegate->willNotScheduleUpdateCheck();
        return;
    }
    m_delegate->willScheduleUpdateCheckAfterDelay(double(m_configuration.checkIntervalSeconds));
    m_schedule.start(std::chrono::seconds(m_configuration.checkIntervalSeconds));
}

void Updater::checkForUpdates()
{
    if (m_session) {
        m_driver->showUpdateInFocus();
        return;
    }
    if (m_installation)
        beginSession(true);
}

void Updater::checkForUpdatesInBackground()
{
    if (canCheckForUpdates())
        beginSession(false);
}

std::optional<QUrl> Updater::feedURL(UpdateError& refused)
{
    if (const auto override = m_delegate->feedURLString()) {
        const QUrl url(*override, QUrl::StrictMode);
        if (!url.isValid() || !isAllowedUpdateURL(url)
            || (!isLoopbackURL(url) && !m_configuration.allowRemoteFeedOverride)) {
            refused = {errorDomain, feedRefusedError,
                       QStringLiteral("feed address refused (only loopback addresses may replace the feed): ")
                           + *override};
            return std::nullopt;
        }
        return url;
    }
    return m_configuration.feedURL;
}

QString Updater::skippedBuild() const
{
    return m_configuration.readSkippedBuild ? m_configuration.readSkippedBuild() : m_memorySkipped;
}

QString Updater::newestCheckedBuild() const
{
    return m_configuration.readNewestCheckedBuild ? m_configuration.readNewestCheckedBuild() : m_memoryNewestChecked;
}

void Updater::rememberCheckedBuild(const QString& build)
{
    const QString newest = newestCheckedBuild();
    if (!newest.isEmpty() && compareBuildNumbers(build, newest) <= 0)
        return;
    m_memoryNewestChecked = build;
    if (m_configuration.writeNewestCheckedBuild)
        m_configuration.writeNewestCheckedBuild(build);
}

void Updater::beginSession(bool userInitiated)
{
    m_session = std::make_unique<Session>();
    m_session->userInitiated = userInitiated;
    UpdateError refused;
    const auto url = feedURL(refused);
    if (!url) {
        fail(refused, false);
        return;
    }
    // Out of processes the manager's network thread would never start, nor any later check.
    if (!fdn::networkThreadCanCarry(*m_network)) {
        fail({errorDomain, feedError, QStringLiteral("the update feed could not be loaded: no thread can start")},
             false);
        return;
    }
    QNetworkReply* reply = m_network->get(plainRequest(*url));
    m_session->reply = reply;
    Session* session = m_session.get();
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, session] {
        if (m_session.get() != session)
            return;
        session->feed += reply->readAll();
        if (session->feed.size() > m_configuration.maxFeedBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, session] {
        reply->deleteLater();
        if (m_session.get() == session)
            feedArrived(reply);
    });
}

void Updater::feedArrived(QNetworkReply* reply)
{
    m_session->feed += reply->readAll();
    if (m_session->feed.size() > m_configuration.maxFeedBytes) {
        fail({errorDomain, feedError, QStringLiteral("the update feed is too large")}, false);
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        fail({errorDomain, feedError, QStringLiteral("the update feed could not be loaded: ") + reply->errorString()},
             false);
        return;
    }
    if (!isAllowedUpdateURL(reply->url())) {
        fail({errorDomain, feedRefusedError, QStringLiteral("the update feed was redirected off https")}, false);
        return;
    }
    const ParsedFeed parsed = parseUpdateFeed(m_session->feed, {m_configuration.maxFeedBytes, 5000});
    m_session->feed.clear();
    if (parsed.error) {
        fail({errorDomain, feedError, QStringLiteral("the update feed is unreadable: ") + *parsed.error}, false);
        return;
    }
    m_delegate->didFinishLoadingFeed();
    // No rollback and no freeze: a feed that lists nothing as new as a build whose signed archive
    // was checked here is an old copy, and nothing older than that build, the staged one or the
    // running one is ever staged. Only a checked archive raises the mark, so a feed alone cannot
    // lock updates out.
    const QString checked = newestCheckedBuild();
    std::vector<UpdateItem> candidates;
    bool listsChecked = checked.isEmpty();
    for (const UpdateItem& candidate : parsed.items) {
        if (checked.isEmpty() || compareBuildNumbers(candidate.version, checked) >= 0) {
            listsChecked = true;
            candidates.push_back(candidate);
        }
    }
    if (!listsChecked) {
        fail({errorDomain, feedStaleError,
              QStringLiteral("The update feed is out of date: it lists nothing as new as build %1, which this "
                             "computer has already received, so it may be an old copy. Nothing older is installed; "
                             "Vorela checks again later.")
                  .arg(checked)},
             false);
        return;
    }
    QString floor = m_configuration.currentBuild;
    if (m_staged && compareBuildNumbers(m_staged->version, floor) > 0)
        floor = m_staged->version;
    const auto item = newestUpdate(candidates, floor, m_session->userInitiated ? QString() : skippedBuild());
    if (!item && m_staged) {
        // Nothing newer than the build waiting to be installed: a check the user asked for offers it again.
        if (m_session->userInitiated)
            offerStaged();
        else
            endSession(std::nullopt);
        return;
    }
    if (!item) {
        m_delegate->didNotFindUpdate();
        if (m_session->userInitiated)
            m_driver->showUpdaterError({errorDomain, noUpdateError, QStringLiteral("You're up to date.")}, [] {});
        endSession(std::nullopt);
        return;
    }
    m_session->item = item;
    m_delegate->didFindValidUpdate(*item);
    if (!m_session->userInitiated && automaticallyDownloadsUpdates && !item->critical) {
        m_session->silent = true;
        download(*item);
        return;
    }
    offer(*item);
}

void Updater::offer(const UpdateItem& item)
{
    const std::weak_ptr<bool> alive = m_alive;
    const auto answered = m_session->answered;
    Session* session = m_session.get();
    m_driver->showUpdateFound(item, {m_session->userInitiated},
                              [this, alive, answered, session, item](UpdateChoice choice) {
        // One answer an offer, and none after the session or the updater went.
        if (alive.expired() || *answered || m_session.get() != session)
            return;
        *answered = true;
        answerOffer(item, choice);
    });
}

void Updater::answerOffer(const UpdateItem& item, UpdateChoice choice)
{
    switch (choice) {
    case UpdateChoice::install:
        download(item);
        return;
    case UpdateChoice::skip:
        if (m_configuration.writeSkippedBuild)
            m_configuration.writeSkippedBuild(item.version);
        m_memorySkipped = item.version;
        m_delegate->userDidSkipThisVersion(item);
        m_driver->dismissUpdateInstallation();
        endSession(std::nullopt);
        return;
    case UpdateChoice::dismiss:
        m_driver->dismissUpdateInstallation();
        endSession(std::nullopt);
        return;
    }
}

void Updater::download(const UpdateItem& item)
{
    if (item.length > m_configuration.maxArchiveBytes) {
        fail({errorDomain, downloadError, QStringLiteral("the update is larger than this build accepts")}, true);
        return;
    }
    const auto path = newDownloadPath(*m_installation);
    if (!path) {
        fail({errorDomain, downloadError, QStringLiteral("no room for the download beside the installation")}, true);
        return;
    }
    m_session->file = std::make_unique<QFile>(*path);
    if (!m_session->file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fail({errorDomain, downloadError, QStringLiteral("the download file cannot be written")}, true);
        return;
    }
    m_delegate->willDownloadUpdate(item);
    Session* session = m_session.get();
    const std::weak_ptr<bool> alive = m_alive;
    m_driver->showDownloadInitiated([this, alive, session] {
        if (alive.expired() || m_session.get() != session || !session->reply)
            return;
        session->reply->disconnect(this);
        session->reply->abort();
        fail({errorDomain, cancelledError, QStringLiteral("the update was cancelled")}, false);
    });
    m_driver->showDownloadDidReceiveExpectedContentLength(quint64(item.length));
    QNetworkReply* reply = m_network->get(plainRequest(item.url));
    m_session->reply = reply;
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, session] {
        if (m_session.get() != session)
            return;
        const QByteArray chunk = reply->readAll();
        session->received += chunk.size();
        // Never more than the feed announced: the rest is not the signed archive.
        if (session->received > session->item->length || session->file->write(chunk) != chunk.size()) {
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
            fail({errorDomain, downloadError,
                  session->received > session->item->length ? QStringLiteral("the download is longer than announced")
                                                            : QStringLiteral("the download could not be written")},
                 true);
            return;
        }
        m_driver->showDownloadDidReceiveData(quint64(chunk.size()));
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, session] {
        reply->deleteLater();
        if (m_session.get() == session)
            downloadFinished();
    });
}

void Updater::downloadFinished()
{
    QNetworkReply* reply = m_session->reply;
    if (reply && reply->error() == QNetworkReply::NoError) {
        const QByteArray rest = reply->readAll();
        m_session->received += rest.size();
        if (m_session->received <= m_session->item->length)
            m_session->file->write(rest);
    }
    if (reply && reply->error() != QNetworkReply::NoError) {
        fail({errorDomain, downloadError, QStringLiteral("the download failed: ") + reply->errorString()}, true);
        return;
    }
    if (reply && !isAllowedUpdateURL(reply->url())) {
        fail({errorDomain, downloadError, QStringLiteral("the download was redirected off https")}, true);
        return;
    }
    if (m_session->received != m_session->item->length) {
        fail({errorDomain, downloadError, QStringLiteral("the download's length differs from the announced one")},
             true);
        return;
    }
    if (!m_session->file->flush() || !m_session->file->isOpen()) {
        fail({errorDomain, downloadError, QStringLiteral("the download could not be written")}, true);
        return;
    }
    m_session->file->close();
    m_delegate->didDownloadUpdate(*m_session->item);
    stage();
}

void Updater::stage()
{
    const UpdateItem item = *m_session->item;
    const QString archive = m_session->file->fileName();
    // The signature first: nothing unsigned is ever unpacked.
    if (const auto bad = verifyFileSignature(archive, m_configuration.publicKey, item.signature)) {
        fail({errorDomain, signatureError, QStringLiteral("the update's signature is not valid: ") + *bad}, false);
        return;
    }
    m_delegate->willExtractUpdate(item);
    m_driver->showExtractionStarted();
    const auto unpacked = stageBuild(*m_installation, archive, item.version, m_configuration.maxUnpackedBytes);
    QFile::remove(archive);
    m_session->file.reset();
    if (unpacked) {
        if (unpacked->wrongBuild)
            fail({errorDomain, buildRefusedError, QStringLiteral("the update was refused: ") + unpacked->reason},
                 false);
        else
            fail({errorDomain, unpackError, QStringLiteral("the update could not be unpacked: ") + unpacked->reason},
                 false);
        return;
    }
    m_driver->showExtractionProgress(1.0);
    m_delegate->didExtractUpdate(item);
    m_staged = item;
    rememberCheckedBuild(item.version);
    const std::weak_ptr<bool> alive = m_alive;
    const std::weak_ptr<bool> sessionAlive = m_session->alive;
    const bool silent = m_session->silent;
    auto once = std::make_shared<bool>(false);
    const bool onQuit = m_delegate->willInstallUpdateOnQuit(item, [this, alive, once] {
        if (alive.expired() || *once)
            return;
        *once = true;
        installNow();
    });
    // The delegate may have installed at once (ending the session) or let this updater go.
    if (alive.expired() || sessionAlive.expired())
        return;
    if (silent && onQuit) {
        endSession(std::nullopt);
        return;
    }
    offerStaged();
}

void Updater::offerStaged()
{
    const std::weak_ptr<bool> alive = m_alive;
    const std::weak_ptr<bool> sessionAlive = m_session->alive;
    m_driver->showReadyToInstallAndRelaunch([this, alive, sessionAlive](UpdateChoice choice) {
        if (alive.expired())
            return;
        if (choice == UpdateChoice::install) {
            installNow();
            return;
        }
        if (!sessionAlive.expired())
            endSession(std::nullopt);
    });
}

void Updater::installNow()
{
    if (!m_staged)
        return;
    const UpdateItem item = *m_staged;
    m_delegate->willInstallUpdate(item);
    m_driver->showInstallingUpdate(false, {});
    if (const auto error = switchCurrentBuild(*m_installation, item.version)) {
        m_staged.reset();
        fail({errorDomain, installError, QStringLiteral("the update could not be installed: ") + *error}, false);
        return;
    }
    m_staged.reset();
    m_delegate->willRelaunchApplication();
    if (m_session)
        endSession(std::nullopt);
    if (!m_configuration.relaunch || !m_configuration.relaunch(m_installation->currentProgram()))
        m_driver->showUpdaterError(
            {errorDomain, installError, QStringLiteral("The update is installed; start Vorela again to use it.")},
            [] {});
}

void Updater::installStagedUpdateOnQuit()
{
    if (!m_staged || !m_installation)
        return;
    const UpdateItem item = *m_staged;
    m_staged.reset();
    m_delegate->willInstallUpdate(item);
    switchCurrentBuild(*m_installation, item.version);
}

void Updater::fail(const UpdateError& error, bool duringDownload)
{
    if (!m_session)
        m_session = std::make_unique<Session>();
    if (m_session->file) {
        m_session->file->close();
        m_session->file->remove();
        m_session->file.reset();
    }
    if (duringDownload && m_session->item)
        m_delegate->failedToDownloadUpdate(*m_session->item, error);
    m_delegate->didAbortWithError(error);
    m_driver->showUpdaterError(error, [] {});
    endSession(error);
}

void Updater::endSession(const std::optional<UpdateError>& error)
{
    auto session = std::move(m_session);
    if (session && session->reply) {
        session->reply->disconnect(this);
        session->reply->deleteLater();
    }
    m_delegate->didFinishUpdateCycle(error);
}

} // namespace Platform::Updates
