#include "PermissionAssistant/permission_overlay.h"

#include "AppUI/floating_panel.h"
#include "VRLDesignKit/engine_appearance.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace vorela {

namespace {

const QUrl cardView(
    QStringLiteral("qrc:/qt-project.org/imports/Vorela/PermissionAssistant/PermissionOverlayCardView.qml"));
constexpr int fadeOutMs = 200;
constexpr int launchFrameMs = 16;

} // namespace

namespace PermissionOverlayLayout {

QRectF placement(const std::optional<QRectF>& settings, const QRectF& visible, const QRectF& mainVisible)
{
    if (!settings) {
        const QPointF centre = mainVisible.center();
        return {centre.x() - width / 2, centre.y() - height / 2, width, height};
    }
    const QRectF& s = *settings;
    qreal x = s.left() + 170 + (std::max(s.width() - 170, width) - width) * 0.5 - 8;
    qreal y = s.top() + 14;
    // The far edge wins when the free area is too small.
    x = std::min(std::max(x, visible.left() + 8), visible.right() - width - 8);
    y = std::min(std::max(y, visible.top() + 8), visible.bottom() - height - 8);
    return {x, y, width, height};
}

double launchProgress(double seconds)
{
    constexpr double omega = 8.726646259971648;
    const double t = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    const double p = 1 - (1 + omega * t) * std::exp(-omega * t);
    return std::clamp(p, 0.0, 1.0);
}

QRectF launchFrame(const QRectF& from, const QRectF& to, double p)
{
    const QPointF start = from.center();
    const QPointF end = to.center();
    const double distance = std::hypot(end.x() - start.x(), end.y() - start.y());
    const double lift = std::clamp(0.18 * distance, 44.0, 140.0);
    // Above both ends: towards the top of the screen.
    const QPointF control((start.x() + end.x()) / 2, std::min(start.y(), end.y()) - lift);
    const double q = 1 - p;
    const QPointF centre = q * q * start + 2 * p * q * control + p * p * end;
    const QSizeF size(from.width() + (to.width() - from.width()) * p,
                      from.height() + (to.height() - from.height()) * p);
    return {centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height()};
}

} // namespace PermissionOverlayLayout

const HostApp& HostApp::current()
{
    static const HostApp host = [] {
        HostApp made;
        made.displayName = QGuiApplication::applicationDisplayName();
        if (made.displayName.isEmpty())
            made.displayName = QStringLiteral("the app");
        made.desktopId = QGuiApplication::desktopFileName();
        if (made.desktopId.isEmpty())
            made.desktopId = QStringLiteral("com.vorela.ai-assistant");
        return made;
    }();
    return host;
}

PermissionOverlayCard::PermissionOverlayCard(PermissionType permission, HostApp host)
    : m_permission(permission)
    , m_host(std::move(host))
{
}

QString PermissionOverlayCard::header() const
{
    return permissionTypeName(m_permission).toUpper();
}

QString PermissionOverlayCard::title() const
{
    return QCoreApplication::translate("Vorela", "Turn on accessibility for this desktop");
}

QString PermissionOverlayCard::subtitle() const
{
    return QCoreApplication::translate("Vorela",
                                       "Lets %1 read and write text in other apps; restart apps opened before")
        .arg(m_host.displayName);
}

void PermissionOverlayCard::turnOn()
{
    if (const std::function<void()> call = onTurnOn)
        call();
}

void PermissionOverlayCard::dismiss()
{
    if (const std::function<void()> call = onDismiss)
        call();
}

OverlayWindowController::OverlayWindowController(PermissionType permission, HostApp host,
                                                 std::function<void()> onTurnOn,
                                                 std::function<void()> onDismissRequested,
                                                 VRLDesignKit::Appearance* appearance, AppUI::PanelForm::Services forms)
    // Past the window manager: exactly where put, above every window, never focused.
    : m_view(std::make_unique<AppUI::FloatingPanel<AppUI::FirstClickHostView>>(
        QCoreApplication::translate("Vorela", "Accessibility helper"), AppUI::floatingOverlayFlags, forms.engine))
    , m_card(std::make_unique<PermissionOverlayCard>(permission, std::move(host)))
{
    m_card->onTurnOn = std::move(onTurnOn);
    m_card->onDismiss = std::move(onDismissRequested);
    m_view->setColor(Qt::transparent);
    m_view->setResizeMode(QQuickView::SizeRootObjectToView);
    m_view->resize(int(PermissionOverlayLayout::width), int(PermissionOverlayLayout::height));
    m_view->setInitialProperties({{QStringLiteral("card"), QVariant::fromValue(static_cast<QObject*>(m_card.get()))}});
    if (appearance)
        VRLDesignKit::setEngineAppearance(*m_view->engine(), *appearance);
    m_view->setSource(cardView);
    if (forms.watch && forms.shaper)
        new AppUI::PanelForm(*m_view, forms);
    m_launchTimer.setInterval(launchFrameMs);
    QObject::connect(&m_launchTimer, &QTimer::timeout, [this] { launchStep(); });
    m_fadeTimer.setSingleShot(true);
    QObject::connect(&m_fadeTimer, &QTimer::timeout, [this] {
        if (m_view)
            m_view->hide();
    });
}

OverlayWindowController::~OverlayWindowController()
{
    stopLaunch();
    m_fadeTimer.stop();
    // The view goes before the card it reads.
    m_view.reset();
}

QWindow* OverlayWindowController::window() const
{
    return m_view.get();
}

QRectF OverlayWindowController::computePlacement(const std::optional<QRectF>& settingsFrame) const
{
    std::optional<std::size_t> primary;
    const std::vector<ScreenArea> screens = SettingsWindowLocator::screens(primary);
    const QRectF mainVisible = screens.empty() ? QRectF() : screens[primary.value_or(0)].available;
    const QRectF visible = settingsFrame ? SettingsWindowLocator::visibleFrame(*settingsFrame, screens, primary)
                                         : mainVisible;
    return PermissionOverlayLayout::placement(settingsFrame, visible, mainVisible);
}

void OverlayWindowController::applyFrame(const QRectF& frame)
{
    m_view->setGeometry(frame.toRect());
    m_lastAppliedFrame = frame;
}

void OverlayWindowController::applyIfChanged(const QRectF& frame)
{
    if (frame != m_lastAppliedFrame)
        applyFrame(frame);
}

void OverlayWindowController::show(const std::optional<QRectF>& launchFrom)
{
    if (!m_view)
        return;
    stopLaunch();
    m_fadeTimer.stop();
    m_launchTo = computePlacement(SettingsWindowLocator::settingsWindowFrame());
    if (launchFrom && !launchFrom->isEmpty()) {
        m_launchFrom = *launchFrom;
        m_view->setOpacity(0.9);
        applyFrame(*launchFrom);
        m_view->show();
        m_view->raise();
        m_launchClock.start();
        m_launchTimer.start();
        return;
    }
    m_view->setOpacity(1);
    applyFrame(m_launchTo);
    m_view->show();
    m_view->raise();
}

void OverlayWindowController::launchStep()
{
    if (!m_view) {
        stopLaunch();
        return;
    }
    const double t = double(m_launchClock.nsecsElapsed()) / 1e9;
    if (t >= PermissionOverlayLayout::launchSeconds) {
        stopLaunch();
        m_view->setOpacity(1);
        applyFrame(m_launchTo);
        return;
    }
    const double p = PermissionOverlayLayout::launchProgress(t);
    m_view->setOpacity(0.9 + 0.1 * p);
    applyFrame(PermissionOverlayLayout::launchFrame(m_launchFrom, m_launchTo, p));
}

void OverlayWindowController::stopLaunch()
{
    m_launchTimer.stop();
}

void OverlayWindowController::reveal()
{
    if (!m_view)
        return;
    m_fadeTimer.stop();
    if (!isLaunching())
        applyIfChanged(computePlacement(SettingsWindowLocator::settingsWindowFrame()));
    m_view->setOpacity(1);
    m_view->show();
    m_view->raise();
}

void OverlayWindowController::reposition()
{
    if (!m_view)
        return;
    const QRectF frame = computePlacement(SettingsWindowLocator::settingsWindowFrame());
    if (isLaunching())
        m_launchTo = frame;
    else
        applyIfChanged(frame);
}

void OverlayWindowController::follow(const QRectF& settingsFrame)
{
    if (!m_view)
        return;
    const QRectF frame = computePlacement(settingsFrame);
    if (isLaunching())
        m_launchTo = frame;
    else
        applyIfChanged(frame);
}

void OverlayWindowController::fadeOut()
{
    stopLaunch();
    if (!m_view)
        return;
    auto* fade = new QPropertyAnimation(m_view.get(), "opacity", m_view.get());
    fade->setDuration(fadeOutMs);
    fade->setEndValue(0.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    // Not through the animation's end: without a compositor the opacity changes nothing, and the
    // window must still go.
    m_fadeTimer.start(fadeOutMs);
}

void OverlayWindowController::closeNow()
{
    stopLaunch();
    m_fadeTimer.stop();
    if (m_view) {
        m_view->hide();
        m_view->releaseResources();
    }
}

} // namespace vorela
