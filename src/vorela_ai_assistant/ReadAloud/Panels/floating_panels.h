#pragma once
// The floating windows of the mini player and the subtitles. Neither takes the keyboard focus.
// The player moves by its own drag and snaps to the nearest corner of its screen's usable
// area; the subtitles resize from the corner away from the player. Neither places itself,
// keeps settings or reports telemetry: the player window manager does. Main thread only.

#include "AppUI/floating_panel.h"
#include "AppUI/panel_form.h"
#include "ReadAloud/Panels/panel_geometry.h"

#include <QPointer>
#include <QQuickView>
#include <QVariantAnimation>

#include <functional>
#include <memory>
#include <optional>

namespace vorela::readaloud {

class FloatingPlayerPanel final : public AppUI::FloatingPanel<QQuickView>
{
    Q_OBJECT
    Q_PROPERTY(bool isInteracting READ isInteracting NOTIFY isInteractingChanged)

public:
    static constexpr QSize initialSize{300, 80};
    static constexpr int snapDurationMs = 200;

    // `engine` may be null (the forms' engine, else the view's own); `rootView` may be empty and
    // set later.
    FloatingPlayerPanel(const QUrl& rootView, AppUI::PanelForm::Services forms, QQmlEngine* engine = nullptr);
    ~FloatingPlayerPanel() override;

    // After a drag snapped the panel to a corner.
    std::function<void(ScreenCorner)> onCornerChanged;
    // Once per drag, when the pointer has moved 3 px.
    std::function<void()> onDragBegan;
    // After the snap of a drag.
    std::function<void()> onDragEnded;

    bool isInteracting() const { return m_isInteracting; }
    bool isSnapping() const { return m_snap && m_snap->state() == QAbstractAnimation::Running; }
    // The usable area of the panel's screen (else the primary, else the first).
    QRectF placementFrame() const;

Q_SIGNALS:
    void isInteractingChanged();

protected:
    bool event(QEvent* event) override;

private:
    void beginTrack(const QMouseEvent& press);
    void trackMove(const QMouseEvent& move);
    void endTrack(const QMouseEvent& release);
    void setInteracting(bool value);

    bool m_isInteracting = false;
    bool m_dragging = false;
    QPointF m_startPointer;
    QPoint m_startOrigin;
    struct PressRecord
    {
        QPointF position;
        QPointF scenePosition;
        QPointF globalPosition;
        Qt::KeyboardModifiers modifiers;
        const QPointingDevice* device = nullptr;
    };
    std::optional<PressRecord> m_press;
    QPointer<QVariantAnimation> m_snap;
};

class FloatingSubtitlesPanel final : public AppUI::FloatingPanel<QQuickView>
{
    Q_OBJECT

public:
    static constexpr QSize initialSize{185, 96};

    // `engine` as the player's.
    FloatingSubtitlesPanel(const QUrl& rootView, AppUI::PanelForm::Services forms, QQmlEngine* engine = nullptr);

    // With the frame size when a resize ends (once, at the release).
    std::function<void(QSize)> onResizeEnd = [](QSize) {};
    bool isAbovePlayer = false;
    bool isOnLeftSide = false;

    bool isResizing() const { return m_isResizing; }
    // The subtitles ride on the player: stacked with it, never focused on their own.
    void attachTo(FloatingPlayerPanel& player) { setTransientParent(&player); }

protected:
    bool event(QEvent* event) override;

private:
    void continueResize(QPointF pointer);
    void endResize();

    bool m_isResizing = false;
    std::optional<QPointF> m_initialMouseLocation;
    std::optional<QRect> m_initialFrame;
};

} // namespace vorela::readaloud
