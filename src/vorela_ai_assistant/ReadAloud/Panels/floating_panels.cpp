#include "ReadAloud/Panels/floating_panels.h"

#include "AppUI/panel_form.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

#include <cmath>

namespace vorela::readaloud {

namespace {
bool isLeftButtonEvent(const QEvent* event, QEvent::Type type)
{
    if (event->type() != type)
        return false;
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    if (type == QEvent::MouseMove)
        return mouse->buttons() & Qt::LeftButton;
    return mouse->button() == Qt::LeftButton;
}
} // namespace

FloatingPlayerPanel::FloatingPlayerPanel(const QUrl& rootView, AppUI::PanelForm::Services forms, QQmlEngine* engine)
    : FloatingPanel(QCoreApplication::translate("Vorela", "Read aloud player"), {}, engine ? engine : forms.engine,
                    nullptr)
{
    setColor(Qt::transparent);
    setResizeMode(QQuickView::SizeRootObjectToView);
    resize(initialSize);
    AppUI::followAppearance(*this, forms);
    if (!rootView.isEmpty())
        setSource(rootView);
    // Cut to its visible form, drawn opaque, while no compositing manager runs.
    new AppUI::PanelForm(*this, forms);
}

FloatingPlayerPanel::~FloatingPlayerPanel()
{
    if (m_snap)
        m_snap->stop();
}

QRectF FloatingPlayerPanel::placementFrame() const
{
    QScreen* target = screen();
    if (!target)
        target = QGuiApplication::primaryScreen();
    if (!target && !QGuiApplication::screens().isEmpty())
        target = QGuiApplication::screens().first();
    return target ? AppUI::panelUsableArea(*target) : QRectF(geometry());
}

bool FloatingPlayerPanel::event(QEvent* event)
{
    if (isLeftButtonEvent(event, QEvent::MouseButtonPress) && !m_isInteracting) {
        beginTrack(*static_cast<QMouseEvent*>(event));
        return true;
    }
    if (m_isInteracting && event->type() == QEvent::MouseMove) {
        trackMove(*static_cast<QMouseEvent*>(event));
        return true;
    }
    if (m_isInteracting && isLeftButtonEvent(event, QEvent::MouseButtonRelease)) {
        endTrack(*static_cast<QMouseEvent*>(event));
        return true;
    }
    return QQuickView::event(event);
}

void FloatingPlayerPanel::setInteracting(bool value)
{
    if (m_isInteracting == value)
        return;
    m_isInteracting = value;
    Q_EMIT isInteractingChanged();
}

void FloatingPlayerPanel::beginTrack(const QMouseEvent& press)
{
    if (m_snap)
        m_snap->stop();
    setInteracting(true);
    m_startPointer = press.globalPosition();
    m_startOrigin = position();
    m_dragging = false;
    // Kept as values: an event's point is shared with the device's and moves with later events.
    m_press = PressRecord{press.position(), press.scenePosition(), press.globalPosition(), press.modifiers(),
                          press.pointingDevice()};
}

void FloatingPlayerPanel::trackMove(const QMouseEvent& move)
{
    const QPointF delta = move.globalPosition() - m_startPointer;
    const QPoint target = m_startOrigin + delta.toPoint();
    if (m_dragging) {
        setPosition(target);
        return;
    }
    if (std::hypot(delta.x(), delta.y()) >= dragThreshold) {
        if (onDragBegan)
            onDragBegan();
        setPosition(target);
        m_dragging = true;
    }
}

void FloatingPlayerPanel::endTrack(const QMouseEvent& release)
{
    const std::optional<PressRecord> pressed = std::exchange(m_press, std::nullopt);
    if (m_dragging) {
        m_dragging = false;
        const QRectF frame = placementFrame();
        const ScreenCorner corner = nearestCorner(QRectF(geometry()), frame);
        const QPoint target = windowOrigin(corner, QSizeF(size()), frame, snapInset).toPoint();
        auto* snap = new QVariantAnimation(this);
        snap->setStartValue(position());
        snap->setEndValue(target);
        snap->setDuration(snapDurationMs);
        snap->setEasingCurve(QEasingCurve::OutCubic);
        connect(snap, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& value) { setPosition(value.toPoint()); });
        m_snap = snap;
        snap->start(QAbstractAnimation::DeleteWhenStopped);
        if (onCornerChanged)
            onCornerChanged(corner);
        if (onDragEnded)
            onDragEnded();
    } else if (pressed) {
        // A click (or a wobble under 3 px): the content gets an ordinary press and release. Both
        // are made afresh, the release's values read first: events share their point with the
        // device, so making the press rewrites the release in hand.
        const QPointF position = release.position();
        const QPointF scenePosition = release.scenePosition();
        const QPointF globalPosition = release.globalPosition();
        const Qt::KeyboardModifiers modifiers = release.modifiers();
        QMouseEvent press(QEvent::MouseButtonPress, pressed->position, pressed->scenePosition, pressed->globalPosition,
                          Qt::LeftButton, Qt::LeftButton, pressed->modifiers, pressed->device);
        QQuickView::event(&press);
        QMouseEvent released(QEvent::MouseButtonRelease, position, scenePosition, globalPosition, Qt::LeftButton,
                             Qt::NoButton, modifiers, pressed->device);
        QQuickView::event(&released);
    }
    setInteracting(false);
}

FloatingSubtitlesPanel::FloatingSubtitlesPanel(const QUrl& rootView, AppUI::PanelForm::Services forms,
                                               QQmlEngine* engine)
    : FloatingPanel(QCoreApplication::translate("Vorela", "Subtitles"), {}, engine ? engine : forms.engine, nullptr)
{
    setColor(Qt::transparent);
    setResizeMode(QQuickView::SizeRootObjectToView);
    setMinimumSize(resizeMinSize.toSize());
    setMaximumSize(resizeMaxSize.toSize());
    resize(initialSize);
    AppUI::followAppearance(*this, forms);
    if (!rootView.isEmpty())
        setSource(rootView);
    // Cut to its visible form, drawn opaque, while no compositing manager runs.
    new AppUI::PanelForm(*this, forms);
}

bool FloatingSubtitlesPanel::event(QEvent* event)
{
    if (isLeftButtonEvent(event, QEvent::MouseButtonPress)) {
        const auto* press = static_cast<const QMouseEvent*>(event);
        if (!m_isResizing && inResizeHandle(press->position(), QSizeF(size()), isAbovePlayer, isOnLeftSide)) {
            m_isResizing = true;
            m_initialMouseLocation = press->globalPosition();
            m_initialFrame = geometry();
            return true;
        }
    } else if (m_isResizing && event->type() == QEvent::MouseMove) {
        continueResize(static_cast<const QMouseEvent*>(event)->globalPosition());
        return true;
    } else if (m_isResizing && isLeftButtonEvent(event, QEvent::MouseButtonRelease)) {
        endResize();
        return true;
    }
    return QQuickView::event(event);
}

void FloatingSubtitlesPanel::continueResize(QPointF pointer)
{
    if (!m_initialMouseLocation || !m_initialFrame)
        return;
    const QRectF frame = resizedFrame(QRectF(*m_initialFrame), pointer - *m_initialMouseLocation, isAbovePlayer,
                                      isOnLeftSide);
    setGeometry(frame.toRect());
}

void FloatingSubtitlesPanel::endResize()
{
    if (onResizeEnd)
        onResizeEnd(size());
    m_isResizing = false;
    m_initialMouseLocation.reset();
    m_initialFrame.reset();
}

} // namespace vorela::readaloud
