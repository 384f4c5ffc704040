#include "AppUI/foreign_panel_view.h"

#include "Platform/PanelSurface/xwayland_panel.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickRenderControl>
#include <QQuickRenderTarget>
#include <QQuickView>
#include <QQuickWindow>
#include <QResizeEvent>
#include <QSGRendererInterface>
#include <QTimer>
#include <QWheelEvent>
#include <QtGui/private/qrhi_p.h>
#include <QtGui/private/qwindow_p.h>

#include <cmath>

namespace AppUI {

namespace {

Q_LOGGING_CATEGORY(lcForeignPanel, "vorela.appui.foreignpanel")

using Platform::PanelSurface::ForeignKeyEvent;
using Platform::PanelSurface::ForeignPointerEvent;

} // namespace

// Where the scene is drawn: an image in software, else a texture of the render control's own
// graphics device, read back after each frame.
struct ForeignPanelView::Target
{
    QSize pixelSize;
    qreal scale = 1;
    QImage image;
    QRhi* rhi = nullptr;
    std::unique_ptr<QRhiTexture> texture;
    std::unique_ptr<QRhiRenderPassDescriptor> pass;
    std::unique_ptr<QRhiTextureRenderTarget> renderTarget;
    QRhiReadbackResult readback;
};

ForeignPanelView::ForeignPanelView(QQuickWindow& panel, std::unique_ptr<Platform::PanelSurface::ForeignPanel> surface)
    : m_panel(&panel)
    , m_surface(std::move(surface))
    , m_control(std::make_unique<QQuickRenderControl>())
    , m_scene(std::make_unique<QQuickWindow>(m_control.get()))
{
    // Below a window that is never made the panel is never made either: showing it only marks it
    // shown.
    panel.setParent(&m_parking);
    m_scene->setTitle(panel.title());
    m_scene->setColor(Qt::transparent);
    connect(&panel, &QWindow::windowTitleChanged, m_scene.get(), &QWindow::setTitle);
    // The root item comes as a view's source loads, or as its owner puts one in: taken once that
    // reparenting is over (moved from inside it, the item was never drawn).
    connect(panel.contentItem(), &QQuickItem::childrenChanged, this, &ForeignPanelView::adoptContent,
            Qt::QueuedConnection);
    connect(&panel, &QWindow::xChanged, this, &ForeignPanelView::follow);
    connect(&panel, &QWindow::yChanged, this, &ForeignPanelView::follow);
    connect(&panel, &QWindow::widthChanged, this, &ForeignPanelView::follow);
    connect(&panel, &QWindow::heightChanged, this, &ForeignPanelView::follow);
    connect(&panel, &QWindow::visibleChanged, this, &ForeignPanelView::showOrHide);
    connect(m_control.get(), &QQuickRenderControl::renderRequested, this, &ForeignPanelView::scheduleFrame);
    connect(m_control.get(), &QQuickRenderControl::sceneChanged, this, &ForeignPanelView::scheduleFrame);
    connect(m_surface.get(), &Platform::PanelSurface::ForeignPanel::pointer, this, &ForeignPanelView::deliver);
    connect(m_surface.get(), &Platform::PanelSurface::ForeignPanel::key, this, &ForeignPanelView::deliverKey);
    // The panel asks its session for the keys (PanelSurfaces::setKeyboardWanted): this surface
    // takes them.
    m_surface->serve(panel);
    adoptContent();
    follow();
}

ForeignPanelView::~ForeignPanelView()
{
    if (m_panel) {
        // Hidden first: a shown window leaving its parent would be made on the session.
        if (m_panel->isVisible())
            m_panel->setVisible(false);
        m_panel->setParent(nullptr);
    }
    // The scene's items are the panel's: they go with it, not with the scene.
    for (QQuickItem* item : m_scene->contentItem()->childItems())
        item->setParentItem(nullptr);
    // The render control goes before its window, as Qt's own users of it do.
    m_target.reset();
    m_control.reset();
    m_scene.reset();
}

void ForeignPanelView::adoptContent()
{
    if (!m_panel)
        return;
    // The panel's root item is drawn in the scene.
    const QList<QQuickItem*> items = m_panel->contentItem()->childItems();
    for (QQuickItem* item : items)
        item->setParentItem(m_scene->contentItem());
    if (!items.isEmpty())
        follow();
}

void ForeignPanelView::follow()
{
    if (!m_panel)
        return;
    // A parked window's place is its place on the screen: its parent sits at the origin.
    const QRect frame = m_panel->geometry();
    const QSize before = m_scene->size();
    m_scene->setGeometry(frame);
    m_surface->setGeometry(frame);
    if (frame.size() != before) {
        // Neither window is made, so neither hears of its size but from us.
        QResizeEvent sceneResized(frame.size(), before);
        QCoreApplication::sendEvent(m_scene.get(), &sceneResized);
        QResizeEvent panelResized(frame.size(), before);
        QCoreApplication::sendEvent(m_panel.data(), &panelResized);
    }
    scheduleFrame();
}

void ForeignPanelView::showOrHide()
{
    const bool shown = m_panel && m_panel->isVisible();
    // A screen reader counts the items as showing only in a shown window, and the scene has no
    // window of its own on the session to show.
    QWindowPrivate::get(m_scene.get())->visible = shown;
    if (shown) {
        // A root put in just before (a view's source, loaded as the panel is made) is in the
        // first frame too.
        adoptContent();
        follow();
        // The window is drawn from the first frame as it maps; one that cannot be drawn stays
        // off the screen rather than catch clicks on nothing.
        drawFrame();
    }
    m_surface->setVisible(shown && !m_undrawable);
}

void ForeignPanelView::scheduleFrame()
{
    if (m_frameScheduled)
        return;
    m_frameScheduled = true;
    // A frame drawn meanwhile (as the panel shows) takes its place.
    QTimer::singleShot(0, this, [this] {
        if (m_frameScheduled)
            drawFrame();
    });
}

bool ForeignPanelView::prepareRendering()
{
    const qreal scale = m_scene->effectiveDevicePixelRatio();
    const QSize pixelSize(int(std::ceil(m_scene->width() * scale)), int(std::ceil(m_scene->height() * scale)));
    if (pixelSize.isEmpty())
        return false;
    if (m_undrawable)
        return false;
    if (!m_target) {
        m_target = std::make_unique<Target>();
        // The software scene graph draws into an image of ours; any other into a texture of its
        // own device.
        if (m_scene->rendererInterface()->graphicsApi() != QSGRendererInterface::Software) {
            if (m_control->initialize())
                m_target->rhi = static_cast<QRhi*>(
                    m_scene->rendererInterface()->getResource(m_scene.get(), QSGRendererInterface::RhiResource));
            if (!m_target->rhi) {
                qCWarning(lcForeignPanel) << "The panel" << m_scene->title() << "cannot be drawn off the screen";
                m_undrawable = true;
                return false;
            }
        }
    }
    Target& target = *m_target;
    if (target.pixelSize == pixelSize && target.scale == scale)
        return true;
    target.pixelSize = pixelSize;
    target.scale = scale;
    if (!target.rhi) {
        target.image = QImage(pixelSize, QImage::Format_ARGB32_Premultiplied);
        target.image.setDevicePixelRatio(scale);
        target.image.fill(Qt::transparent);
        m_scene->setRenderTarget(QQuickRenderTarget::fromPaintDevice(&target.image));
        return true;
    }
    target.renderTarget.reset();
    target.pass.reset();
    target.texture.reset(target.rhi->newTexture(QRhiTexture::RGBA8, pixelSize, 1,
                                                QRhiTexture::RenderTarget | QRhiTexture::UsedAsTransferSource));
    target.renderTarget.reset(target.rhi->newTextureRenderTarget({target.texture.get()}));
    target.pass.reset(target.renderTarget->newCompatibleRenderPassDescriptor());
    target.renderTarget->setRenderPassDescriptor(target.pass.get());
    if (!target.texture->create() || !target.renderTarget->create()) {
        qCWarning(lcForeignPanel) << "No texture to draw the panel" << m_scene->title() << "in";
        m_undrawable = true;
        return false;
    }
    m_scene->setRenderTarget(QQuickRenderTarget::fromRhiRenderTarget(target.renderTarget.get()));
    return true;
}

void ForeignPanelView::drawFrame()
{
    m_frameScheduled = false;
    if (!m_panel || !m_panel->isVisible() || !prepareRendering())
        return;
    Target& target = *m_target;
    m_control->polishItems();
    m_control->beginFrame();
    m_control->sync();
    m_control->render();
    if (target.rhi) {
        auto* commands = static_cast<QRhiCommandBuffer*>(
            m_scene->rendererInterface()->getResource(m_scene.get(), QSGRendererInterface::RhiRedirectCommandBuffer));
        QRhiResourceUpdateBatch* batch = target.rhi->nextResourceUpdateBatch();
        batch->readBackTexture(QRhiReadbackDescription(target.texture.get()), &target.readback);
        if (commands)
            commands->resourceUpdate(batch);
        else
            batch->release();
    }
    m_control->endFrame();
    if (!target.rhi) {
        m_surface->present(target.image);
        return;
    }
    // Offscreen frames finish their read-back as they end.
    const QRhiReadbackResult& read = target.readback;
    QImage frame(reinterpret_cast<const uchar*>(read.data.constData()), read.pixelSize.width(), read.pixelSize.height(),
                 QImage::Format_RGBA8888_Premultiplied);
    if (frame.isNull())
        return;
    m_surface->present(target.rhi->isYUpInFramebuffer() ? frame.mirrored() : frame.copy());
}

void ForeignPanelView::deliver(const ForeignPointerEvent& event)
{
    QQuickWindow* scene = m_scene.get();
    switch (event.kind) {
    case ForeignPointerEvent::Kind::enter: {
        QEnterEvent entered(event.position, event.position, event.globalPosition);
        QCoreApplication::sendEvent(scene, &entered);
        // Hover follows moves.
        QMouseEvent moved(QEvent::MouseMove, event.position, event.position, event.globalPosition, Qt::NoButton,
                          event.buttons, event.modifiers);
        moved.setTimestamp(event.timestamp);
        QCoreApplication::sendEvent(scene, &moved);
        break;
    }
    case ForeignPointerEvent::Kind::leave: {
        QEvent left(QEvent::Leave);
        QCoreApplication::sendEvent(scene, &left);
        break;
    }
    case ForeignPointerEvent::Kind::move:
    case ForeignPointerEvent::Kind::press:
    case ForeignPointerEvent::Kind::release: {
        const QEvent::Type type = event.kind == ForeignPointerEvent::Kind::move ? QEvent::MouseMove
            : event.kind == ForeignPointerEvent::Kind::press                    ? QEvent::MouseButtonPress
                                                                                : QEvent::MouseButtonRelease;
        QMouseEvent mouse(type, event.position, event.position, event.globalPosition, event.button, event.buttons,
                          event.modifiers);
        mouse.setTimestamp(event.timestamp);
        QCoreApplication::sendEvent(scene, &mouse);
        break;
    }
    case ForeignPointerEvent::Kind::wheel: {
        QWheelEvent wheel(event.position, event.globalPosition, QPoint(), event.angleDelta, event.buttons,
                          event.modifiers, Qt::NoScrollPhase, false);
        wheel.setTimestamp(event.timestamp);
        QCoreApplication::sendEvent(scene, &wheel);
        break;
    }
    }
}

void ForeignPanelView::deliverKey(const ForeignKeyEvent& event)
{
    // The scene's focused item takes them: no window of Qt's is active meanwhile, and Qt Quick
    // then counts the scene as focused.
    QKeyEvent key(event.press ? QEvent::KeyPress : QEvent::KeyRelease, event.key, event.modifiers, event.keyCode,
                  event.keysym, event.state, event.text);
    key.setTimestamp(event.timestamp);
    QCoreApplication::sendEvent(m_scene.get(), &key);
}

} // namespace AppUI
