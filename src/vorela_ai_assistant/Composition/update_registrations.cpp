#include "Composition/update_registrations.h"

#include "Composition/main_shell_registrations.h"
#include "Updates/update_required_modal.h"

#include "Analytics/analytics_service.h"
#include "SettingsPages/auto_update_status.h"
#include "StatusBar/menu_bar_view_model.h"
#include "Telemetry/Service/observability.h"

#include "Foundation/bundle.h"
#include "Foundation/log.h"
#include "Foundation/notification_center.h"
#include "Foundation/notification_center_key.h"
#include "Foundation/user_defaults.h"
#include "Foundation/user_defaults_key.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QProcess>
#include <QQmlComponent>
#include <QQuickItem>

namespace vorela {

namespace {

using updates::AutoUpdateStatus;

#ifdef VORELA_ALLOW_REMOTE_UPDATE_FEED_OVERRIDE
constexpr bool remoteFeedOverrideAllowed = true;
#else
constexpr bool remoteFeedOverrideAllowed = false;
#endif

// The standard driver's windows: plain message boxes, never modal to the application.
class MessageBoxPrompter final : public updates::UpdatePrompter
{
public:
    void askToInstall(const Platform::Updates::UpdateItem& item,
                      std::function<void(Platform::Updates::UpdateChoice)> reply) override
    {
        auto* box = makeBox(QCoreApplication::translate("Vorela", "Vorela %1 is available").arg(item.displayVersion),
                            item.releaseNotes.join(QLatin1Char('\n')));
        QPushButton* install = box->addButton(QCoreApplication::translate("Vorela", "Install Update"),
                                              QMessageBox::AcceptRole);
        QPushButton* skip = box->addButton(QCoreApplication::translate("Vorela", "Skip This Version"),
                                           QMessageBox::RejectRole);
        box->addButton(QCoreApplication::translate("Vorela", "Remind Me Later"), QMessageBox::DestructiveRole);
        QObject::connect(box, &QMessageBox::finished, box, [box, install, skip, reply] {
            const QAbstractButton* chosen = box->clickedButton();
            reply(chosen == install    ? Platform::Updates::UpdateChoice::install
                      : chosen == skip ? Platform::Updates::UpdateChoice::skip
                                       : Platform::Updates::UpdateChoice::dismiss);
        });
        box->open();
    }
    void askToRelaunch(std::function<void(Platform::Updates::UpdateChoice)> reply) override
    {
        auto* box = makeBox(
            QCoreApplication::translate("Vorela", "The update is ready"),
            QCoreApplication::translate("Vorela", "Restart Vorela now to use it, or it installs when you quit."));
        QPushButton* now = box->addButton(QCoreApplication::translate("Vorela", "Install and Relaunch"),
                                          QMessageBox::AcceptRole);
        box->addButton(QCoreApplication::translate("Vorela", "Later"), QMessageBox::RejectRole);
        QObject::connect(box, &QMessageBox::finished, box, [box, now, reply] {
            reply(box->clickedButton() == now ? Platform::Updates::UpdateChoice::install
                                              : Platform::Updates::UpdateChoice::dismiss);
        });
        box->open();
    }
    void tell(const QString& text, std::function<void()> done) override
    {
        auto* box = makeBox(QCoreApplication::translate("Vorela", "Updates"), text);
        box->addButton(QMessageBox::Ok);
        QObject::connect(box, &QMessageBox::finished, box, [done] { done(); });
        box->open();
    }

private:
    static QMessageBox* makeBox(const QString& title, const QString& text)
    {
        auto* box = new QMessageBox();
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowTitle(QStringLiteral("Vorela"));
        box->setText(title);
        box->setInformativeText(text);
        return box;
    }
};

std::shared_ptr<MainShellCoordinator> mainShell(fdn::ServiceContainer& container)
{
    if (!container.hasSharedInstance(mainShellCoordinatorKey))
        return nullptr;
    return container.resolve(mainShellCoordinatorKey);
}

statusbar::AutoUpdateStatus trayStatus(AutoUpdateStatus::Case status)
{
    using T = statusbar::AutoUpdateStatus;
    switch (status) {
    case AutoUpdateStatus::Case::unknown:
        return T::unknown;
    case AutoUpdateStatus::Case::checking:
        return T::checking;
    case AutoUpdateStatus::Case::upToDate:
        return T::upToDate;
    case AutoUpdateStatus::Case::available:
        return T::available;
    case AutoUpdateStatus::Case::downloading:
        return T::downloading;
    case AutoUpdateStatus::Case::readyToRelaunch:
        return T::readyToRelaunch;
    case AutoUpdateStatus::Case::skipped:
        return T::skipped;
    case AutoUpdateStatus::Case::failed:
        return T::failed;
    case AutoUpdateStatus::Case::feedStale:
        return T::feedStale;
    }
    return T::unknown;
}

settings_pages::AutoUpdateStatus pageStatus(const AutoUpdateStatus& status)
{
    using P = settings_pages::AutoUpdateStatus::Case;
    P c = P::unknown;
    switch (status.status) {
    case AutoUpdateStatus::Case::unknown:
        c = P::unknown;
        break;
    case AutoUpdateStatus::Case::checking:
        c = P::checking;
        break;
    case AutoUpdateStatus::Case::upToDate:
        c = P::upToDate;
        break;
    case AutoUpdateStatus::Case::available:
        c = P::available;
        break;
    case AutoUpdateStatus::Case::downloading:
        c = P::downloading;
        break;
    case AutoUpdateStatus::Case::readyToRelaunch:
        c = P::readyToRelaunch;
        break;
    case AutoUpdateStatus::Case::skipped:
        c = P::skipped;
        break;
    case AutoUpdateStatus::Case::failed:
        c = P::failed;
        break;
    case AutoUpdateStatus::Case::feedStale:
        c = P::feedStale;
        break;
    }
    return {c, status.info ? status.info->version : QString()};
}

class TrayUpdater final : public statusbar::AutoUpdateService
{
public:
    explicit TrayUpdater(std::shared_ptr<updates::AutoUpdateService> service) : m_service(std::move(service))
    {
        connect(m_service.get(), &updates::AutoUpdateService::updateStatusChanged, this,
                &statusbar::AutoUpdateService::statusChanged);
    }
    statusbar::AutoUpdateStatus status() const override { return trayStatus(m_service->updateStatus().status); }
    QString settingsText() const override
    {
        return settings_pages::settingsText(pageStatus(m_service->updateStatus())).value_or(QString());
    }
    bool hasUpdater() const override { return m_service->hasDelegateHandler(); }
    void startUpdateInBackground() override { m_service->startUpdateInBackground(); }
    void triggerImmediateInstallation() override { m_service->triggerImmediateInstallation(); }
    void checkForUpdates() override { m_service->checkForUpdates(); }

private:
    std::shared_ptr<updates::AutoUpdateService> m_service;
};

class PageUpdater final : public settings_pages::AutoUpdateServicing
{
public:
    explicit PageUpdater(std::shared_ptr<updates::AutoUpdateService> service) : m_service(std::move(service))
    {
        connect(m_service.get(), &updates::AutoUpdateService::updateStatusChanged, this,
                &settings_pages::AutoUpdateServicing::updateStatusChanged);
    }
    settings_pages::AutoUpdateStatus updateStatus() const override { return pageStatus(m_service->updateStatus()); }
    void checkForUpdates() override { m_service->checkForUpdates(); }
    void startUpdateInBackground() override { m_service->startUpdateInBackground(); }
    bool triggerImmediateInstallation() override
    {
        const bool pending = m_service->delegateHandler() && m_service->delegateHandler()->hasPendingInstall();
        m_service->triggerImmediateInstallation();
        return pending;
    }

private:
    std::shared_ptr<updates::AutoUpdateService> m_service;
};

} // namespace

Platform::Updates::UpdaterConfiguration updaterConfiguration(std::shared_ptr<fdn::UserDefaults> defaults)
{
    Platform::Updates::UpdaterConfiguration configuration;
    configuration.feedURL = QUrl(
        fdn::Bundle::optionalConfigValue(QStringLiteral("UPDATE_FEED_URL")).value_or(QString()));
    configuration.publicKey = QByteArray::fromBase64(
        fdn::Bundle::optionalConfigValue(QStringLiteral("UPDATE_PUBLIC_KEY")).value_or(QString()).toLatin1());
    configuration.currentBuild = fdn::Bundle::buildNumber();
    configuration.executablePath = QCoreApplication::applicationFilePath();
    configuration.allowRemoteFeedOverride = remoteFeedOverrideAllowed;
    configuration.readSkippedBuild = [defaults] {
        return defaults->string(QStringLiteral("settings.update.skippedBuild")).value_or(QString());
    };
    configuration.writeSkippedBuild = [defaults](const QString& build) {
        defaults->set(QStringLiteral("settings.update.skippedBuild"), build);
    };
    configuration.readNewestCheckedBuild = [defaults] {
        return defaults->string(QStringLiteral("settings.update.newestCheckedBuild")).value_or(QString());
    };
    configuration.writeNewestCheckedBuild = [defaults](const QString& build) {
        defaults->set(QStringLiteral("settings.update.newestCheckedBuild"), build);
    };
    // The new build through `current` (the kernel names this process by the old build's path),
    // started once this process has ended; the pid and path reach the shell as arguments.
    configuration.relaunch = [](const QString& program) {
        const qint64 pid = QCoreApplication::applicationPid();
        const bool started = QProcess::startDetached(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; exec \"$2\""),
             QStringLiteral("vorela-relaunch"), QString::number(pid), program});
        if (started)
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        return started;
    };
    return configuration;
}

std::shared_ptr<updates::AutoUpdateService> makeAutoUpdateService(fdn::ServiceContainer& c)
{
    updates::AutoUpdateService::Dependencies deps;
    fdn::ServiceContainer* services = &c;
    deps.observability = [services] { return services->resolve(appObservabilityKey); };
    deps.analytics = c.resolve(analyticsServiceKey);
    const std::shared_ptr<fdn::UserDefaults> defaults = c.resolve(fdn::standardDefaultsKey);
    deps.stagedBuildStore = std::make_shared<updates::UserDefaultsStagedUpdateBuildStore>(*defaults);
    deps.prompter = std::make_shared<MessageBoxPrompter>();
    deps.arguments = QCoreApplication::arguments();
    deps.makeUpdater =
        [defaults](std::shared_ptr<Platform::Updates::UserDriver> driver, updates::UpdaterDelegateHandler* handler) {
        return updates::makeFrameworkUpdater(updaterConfiguration(defaults), std::move(driver), handler);
    };
    return std::make_shared<updates::AutoUpdateService>(std::move(deps));
}

std::shared_ptr<updates::UpdateAvailabilityViewModel> makeUpdateAvailabilityViewModel(fdn::ServiceContainer& c)
{
    // The view model keeps the service it reads for as long as it lives.
    auto service = c.resolve(autoUpdateServiceKey);
    auto model = std::make_shared<updates::UpdateAvailabilityViewModel>(*service);
    return {model.get(), [model, service](updates::UpdateAvailabilityViewModel*) mutable {
                model.reset();
                service.reset();
            }};
}

std::shared_ptr<updates::UpdateAvailabilitySurfaceBridge> makeUpdateAvailabilitySurfaceBridge(fdn::ServiceContainer& c)
{
    auto model = c.resolve(updateAvailabilityViewModelKey);
    fdn::ServiceContainer* services = &c;
    auto bridge = std::make_shared<updates::UpdateAvailabilitySurfaceBridge>(*model, [services] {
        if (auto shell = mainShell(*services))
            if (auto window = shell->mainWindowController())
                window->showWindow();
    });
    return {bridge.get(), [bridge, model](updates::UpdateAvailabilitySurfaceBridge*) mutable {
                bridge.reset();
                model.reset();
            }};
}

std::shared_ptr<statusbar::AutoUpdateService> makeStatusBarUpdater(fdn::ServiceContainer& container)
{
    return std::make_shared<TrayUpdater>(container.resolve(autoUpdateServiceKey));
}

std::shared_ptr<settings_pages::AutoUpdateServicing> makeSettingsUpdater(fdn::ServiceContainer& container)
{
    return std::make_shared<PageUpdater>(container.resolve(autoUpdateServiceKey));
}

namespace {

// The modal over the content, in the content's engine, owned by the overlay slot.
QQuickItem* makeUpdateRequiredOverlay(fdn::ServiceContainer& container, const MainContentContext& context)
{
    auto bridge = container.resolve(updateAvailabilitySurfaceBridgeKey);
    auto viewModel = container.resolve(updateAvailabilityViewModelKey);
    auto presenter = std::make_unique<updates::UpdateRequiredModalPresenter>(
        *bridge, *viewModel, [center = container.resolve(fdn::notificationCenterKey)] {
            center->post(QStringLiteral("com.vorela.showReportProblemDialog"));
        });
    QQmlComponent component(&context.engine);
    component.setData("import Vorela.MainShell\nUpdateRequiredOverlayView {}",
                      QUrl(QStringLiteral("qrc:/vorela/update_required_overlay.qml")));
    QObject* made = component.createWithInitialProperties(
        {{QStringLiteral("presenter"), QVariant::fromValue<QObject*>(presenter.get())}});
    auto* item = qobject_cast<QQuickItem*>(made);
    if (!item) {
        fdn::Logger(QStringLiteral("com.vorela.ai-assistant.Updates"))
            .error(QStringLiteral("The update-required modal could not be made: ") + component.errorString());
        delete made;
        return nullptr;
    }
    updates::UpdateRequiredModalPresenter* shown = presenter.get();
    presenter.release()->setParent(item);
    item->setParent(context.parent);
    item->setParentItem(context.parent);
    // The content under the veil takes no keys either.
    if (QQuickItem* content = context.parent->parentItem()) {
        const auto follow = [content, shown] { content->setProperty("contentDisabled", shown->shown()); };
        QObject::connect(shown, &updates::UpdateRequiredModalPresenter::shownChanged, content, follow);
        follow();
    }
    return item;
}

} // namespace

void startAutoUpdates(fdn::ServiceContainer& container, const QStringList& arguments)
{
    if (arguments.contains(disableAutoUpdateArgument))
        return;
    container.resolve(autoUpdateServiceKey)->start();
    container.resolve(updateAvailabilitySurfaceBridgeKey)->start();
    fdn::ServiceContainer* services = &container;
    container.resolve(mainShellSlotMakersKey)->slots.updateRequiredModal =
        [services](const MainContentContext& context) { return makeUpdateRequiredOverlay(*services, context); };
}

void installStagedUpdateOnQuit(fdn::ServiceContainer& container)
{
    if (container.hasSharedInstance(autoUpdateServiceKey))
        container.resolve(autoUpdateServiceKey)->installOnQuit();
}

} // namespace vorela
