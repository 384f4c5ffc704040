#pragma once

// The guide's floating card: the permission's name, a close control and a row with this
// application's icon, what the switch does, and the "Turn On" button that is the desktop's only
// switch for it. It never takes the focus or activates the application, floats above the other
// windows and flies in from where it was asked for.

#include "PermissionAssistant/system_privacy_settings.h"

#include "AppUI/floating_panel.h"
#include "AppUI/panel_form.h"
#include "AppUI/pointer_hover.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QWindow;

namespace VRLDesignKit {
class Appearance;
}

namespace vorela {

// Frames are in Qt's screen coordinates (y grows downwards).
namespace PermissionOverlayLayout {
inline constexpr qreal width = 530;
inline constexpr qreal height = 109;
inline constexpr double launchSeconds = 0.72;

// Beside the settings frame `settings` (its top, right of a 170-point sidebar) kept 8 points
// inside `visible`; centred on `mainVisible` without one.
QRectF placement(const std::optional<QRectF>& settings, const QRectF& visible, const QRectF& mainVisible);
// The critically damped progress of the launch at `seconds`, in [0, 1].
double launchProgress(double seconds);
// The frame of the launch at progress `p`: the size grows linearly, the centre follows an arc
// above both ends.
QRectF launchFrame(const QRectF& from, const QRectF& to, double p);
} // namespace PermissionOverlayLayout

// This application as the card shows it.
struct HostApp
{
    QString displayName;
    // Of the installed desktop entry, for the icon.
    QString desktopId;
    static const HostApp& current();
};

// What the guide knows of its card. Main thread.
class OverlayPresenting
{
public:
    virtual ~OverlayPresenting() = default;
    virtual QWindow* window() const = 0;
    // With the launch animation from a non-empty `launchFrom`.
    virtual void show(const std::optional<QRectF>& launchFrom) = 0;
    // Placed again and raised, without activation.
    virtual void reveal() = 0;
    virtual void reposition() = 0;
    virtual void follow(const QRectF& settingsFrame) = 0;
    virtual void fadeOut() = 0;
    virtual void closeNow() = 0;
};

// What the card's view reads and calls. Main thread.
class PermissionOverlayCard final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString header READ header CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(QString iconDesktopId READ iconDesktopId CONSTANT)

public:
    PermissionOverlayCard(PermissionType permission, HostApp host);

    QString header() const;
    QString title() const;
    QString subtitle() const;
    QString iconDesktopId() const { return m_host.desktopId; }

    Q_INVOKABLE void turnOn();
    Q_INVOKABLE void dismiss();

    std::function<void()> onTurnOn;
    std::function<void()> onDismiss;

private:
    PermissionType m_permission;
    HostApp m_host;
};

class OverlayWindowController final : public OverlayPresenting
{
public:
    // The card is made here; `settingsFrame` and `visibleFrame` place it (the locator's by
    // default). Its colours follow `appearance`; none: its engine's own. Without a compositing
    // manager `forms` cuts the window to the card's rounded plate; none: never cut.
    OverlayWindowController(PermissionType permission, HostApp host, std::function<void()> onTurnOn,
                            std::function<void()> onDismissRequested, VRLDesignKit::Appearance* appearance = nullptr,
                            AppUI::PanelForm::Services forms = {});
    ~OverlayWindowController() override;

    QWindow* window() const override;
    void show(const std::optional<QRectF>& launchFrom) override;
    void reveal() override;
    void reposition() override;
    void follow(const QRectF& settingsFrame) override;
    void fadeOut() override;
    void closeNow() override;

    bool isLaunching() const { return m_launchTimer.isActive(); }
    QRectF lastAppliedFrame() const { return m_lastAppliedFrame; }

private:
    QRectF computePlacement(const std::optional<QRectF>& settingsFrame) const;
    void applyIfChanged(const QRectF& frame);
    void applyFrame(const QRectF& frame);
    void launchStep();
    void stopLaunch();

    std::unique_ptr<AppUI::FloatingPanel<AppUI::FirstClickHostView>> m_view;
    std::unique_ptr<PermissionOverlayCard> m_card;
    QTimer m_launchTimer;
    QElapsedTimer m_launchClock;
    QRectF m_launchFrom;
    QRectF m_launchTo;
    QRectF m_lastAppliedFrame;
    QTimer m_fadeTimer;
};

} // namespace vorela
