#include "AppUI/update_required_modal_model.h"

#include "Foundation/l10n.h"

#include <algorithm>
#include <cmath>

namespace AppUI {

namespace {

const QString moduleName = QStringLiteral("AppUI");

QString text(const char* key)
{
    return fdn::l10n::string(moduleName, QString::fromLatin1(key));
}

} // namespace

double UpdateProgress::clampedFraction(double progress)
{
    if (std::isnan(progress))
        return 0;
    return std::clamp(progress, 0.0, 1.0);
}

qreal UpdateProgress::fillWidth(double progress, qreal barWidth)
{
    if (!std::isfinite(barWidth) || barWidth <= 0)
        return 0;
    return clampedFraction(progress) * barWidth;
}

qreal UpdateProgress::sweepWidth(qreal trackWidth)
{
    return std::isfinite(trackWidth) && trackWidth > 0 ? 0.3 * trackWidth : 0;
}

qreal UpdateProgress::sweepTravel(qreal trackWidth, bool reduceMotion)
{
    if (reduceMotion || !std::isfinite(trackWidth) || trackWidth <= 0)
        return 0;
    return 0.7 * trackWidth;
}

QString UpdateProgress::accessibilityValue(std::optional<double> progress, const QLocale& locale)
{
    if (!progress)
        return text("update.progress.indeterminate");
    const int percent = static_cast<int>(std::lround(clampedFraction(*progress) * 100));
    return locale.toString(percent) + locale.percent();
}

UpdateRequiredModalModel::UpdateRequiredModalModel(AppUpdateAvailabilityState state, QString requiredVersion,
                                                   QStringList whatsNew, std::function<void()> onPrimaryAction,
                                                   std::function<void()> onContactSupport, QObject* parent)
    : QObject(parent)
    , m_state(std::move(state))
    , m_requiredVersion(std::move(requiredVersion))
    , m_whatsNew(std::move(whatsNew))
    , m_onPrimaryAction(std::move(onPrimaryAction))
    , m_onContactSupport(std::move(onContactSupport))
{
}

void UpdateRequiredModalModel::setState(AppUpdateAvailabilityState state)
{
    if (state == m_state)
        return;
    m_state = std::move(state);
    Q_EMIT changed();
}

bool UpdateRequiredModalModel::isAnnouncing() const
{
    using S = AppUpdateAvailabilityState;
    return std::holds_alternative<S::Available>(m_state.value) || std::holds_alternative<S::Downloading>(m_state.value)
        || std::holds_alternative<S::ReadyToRelaunch>(m_state.value);
}

QString UpdateRequiredModalModel::title() const
{
    if (isAnnouncing())
        return text("update.modal.available");
    if (std::holds_alternative<AppUpdateAvailabilityState::Failed>(m_state.value))
        return text("update.modal.failed");
    return text("update.modal.moveToApplications");
}

QString UpdateRequiredModalModel::subtitle() const
{
    return fdn::l10n::format(moduleName, QStringLiteral("update.modal.versionRequired %@"), {m_requiredVersion});
}

QString UpdateRequiredModalModel::message() const
{
    if (isAnnouncing())
        return text("update.modal.available.message");
    if (std::holds_alternative<AppUpdateAvailabilityState::Failed>(m_state.value))
        return text("update.modal.failed.message");
    return text("update.modal.moveToApplications.message");
}

bool UpdateRequiredModalModel::showsAppIcon() const
{
    return isAnnouncing();
}

QString UpdateRequiredModalModel::tileToken() const
{
    return showsAppIcon() ? QString() : m_state.tintToken();
}

bool UpdateRequiredModalModel::showsWhatsNew() const
{
    return isAnnouncing() && !m_whatsNew.isEmpty();
}

QString UpdateRequiredModalModel::primaryTitle() const
{
    using S = AppUpdateAvailabilityState;
    if (std::holds_alternative<S::ReadyToRelaunch>(m_state.value))
        return text("update.modal.readyToRelaunch");
    if (std::holds_alternative<S::MoveToApplications>(m_state.value))
        return text("update.modal.moveToApplications.action");
    if (std::holds_alternative<S::Failed>(m_state.value))
        return text("update.modal.tryAgain");
    return text("update.modal.downloadAndInstall");
}

bool UpdateRequiredModalModel::showsSecondary() const
{
    return std::holds_alternative<AppUpdateAvailabilityState::Failed>(m_state.value);
}

QString UpdateRequiredModalModel::secondaryTitle() const
{
    return showsSecondary() ? text("update.modal.contactSupport") : QString();
}

bool UpdateRequiredModalModel::isDownloading() const
{
    return std::holds_alternative<AppUpdateAvailabilityState::Downloading>(m_state.value);
}

QString UpdateRequiredModalModel::downloadingTitle() const
{
    return isDownloading() ? text("update.modal.downloading") : QString();
}

QVariant UpdateRequiredModalModel::progress() const
{
    const auto* downloading = std::get_if<AppUpdateAvailabilityState::Downloading>(&m_state.value);
    if (!downloading || !downloading->progress)
        return {};
    return UpdateProgress::clampedFraction(*downloading->progress);
}

QColor UpdateRequiredModalModel::primaryHoverColor(bool dark)
{
    return dark ? QColor(68, 84, 227) : QColor(49, 67, 224);
}

QColor UpdateRequiredModalModel::secondaryHoverColor(bool dark)
{
    return dark ? QColor(54, 54, 54) : QColor(224, 224, 224);
}

void UpdateRequiredModalModel::activatePrimary()
{
    if (isDownloading() || !m_onPrimaryAction)
        return;
    auto action = m_onPrimaryAction;
    action();
}

void UpdateRequiredModalModel::activateSecondary()
{
    if (!showsSecondary() || !m_onContactSupport)
        return;
    auto action = m_onContactSupport;
    action();
}

} // namespace AppUI
