#pragma once
// A Qt Quick panel shown through a foreign panel window (Platform::PanelSurface::ForeignPanel)
// where every window of the session would take the keyboard as it maps. The panel stays the
// window its owner moves, sizes, shows and hides, but never maps on the session itself (it is
// parked below a window that is never made); its items are drawn by a render control into the
// foreign window, which hands them the pointer. Screen readers find the items in the drawn scene,
// named as the panel, at the panel's place. While the panel wants the keyboard the foreign window
// hands the scene the keys too. Main thread.

#include <QObject>
#include <QPointer>
#include <QWindow>

#include <memory>

class QQuickRenderControl;
class QQuickWindow;

namespace Platform::PanelSurface {
class ForeignPanel;
struct ForeignKeyEvent;
struct ForeignPointerEvent;
} // namespace Platform::PanelSurface

namespace AppUI {

class ForeignPanelView final : public QObject
{
    Q_OBJECT

public:
    // Before `panel` is shown for the first time; it must outlive this.
    ForeignPanelView(QQuickWindow& panel, std::unique_ptr<Platform::PanelSurface::ForeignPanel> surface);
    ~ForeignPanelView() override;

private:
    void adoptContent();
    void follow();
    void showOrHide();
    void scheduleFrame();
    void drawFrame();
    bool prepareRendering();
    void deliver(const Platform::PanelSurface::ForeignPointerEvent& event);
    void deliverKey(const Platform::PanelSurface::ForeignKeyEvent& event);

    QPointer<QQuickWindow> m_panel;
    std::unique_ptr<Platform::PanelSurface::ForeignPanel> m_surface;
    QWindow m_parking;
    std::unique_ptr<QQuickRenderControl> m_control;
    std::unique_ptr<QQuickWindow> m_scene;
    struct Target;
    std::unique_ptr<Target> m_target;
    bool m_frameScheduled = false;
    bool m_undrawable = false;
};

} // namespace AppUI
