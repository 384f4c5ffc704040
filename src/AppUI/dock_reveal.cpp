#include "AppUI/dock_reveal.h"

#include "Foundation/errors.h"
#include "Foundation/executor.h"
#include "Foundation/idle_thread_end.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace AppUI {

namespace {

using Reader = Platform::DockFrameReader;

QList<QRect> applicationScreens()
{
    QList<QRect> rects;
    for (const QScreen* screen : QGuiApplication::screens())
        rects.append(screen->geometry());
    return rects;
}

template<typename State>
QCoro::Task<void> pollDockFrame(std::shared_ptr<State> state, std::shared_ptr<Reader> reader,
                                std::shared_ptr<fdn::SerialQueue> queue, std::function<QList<QRect>()> screens,
                                fdn::Clock* clock, std::stop_token token)
{
    qint64 misses = 0;
    for (;;) {
        if (token.stop_requested())
            co_return;
        QList<QRect> rects;
        if (screens)
            rects = screens();
        std::optional<QRect> frame;
        if (queue) {
            auto read = [reader, rects] { return reader->readDockFrame(rects); };
            frame = co_await queue->run(std::move(read));
        } else {
            frame = reader->readDockFrame(rects);
        }
        // Released while reading: the frame was forgotten and must stay so.
        if (token.stop_requested())
            co_return;
        if (frame) {
            state->lastDockFrame = QRectF(*frame);
            misses = 0;
        } else if (++misses == DockReveal::missesBeforeForgetting) {
            state->lastDockFrame.reset();
        }
        try {
            co_await clock->sleep(std::chrono::milliseconds(DockReveal::pollIntervalMs), token);
        } catch (const fdn::CancellationError&) {
            co_return;
        }
    }
}

} // namespace

std::unique_ptr<DockReveal> DockReveal::makeSystem()
{
    auto queue = std::make_shared<fdn::SerialQueue>(QStringLiteral("com.vorela.DockReveal"));
    // A read leaves only the reader's display connection, which any thread may use next: the
    // thread goes while no panel tracks the Dock.
    fdn::endThreadWhenIdle(*queue);
    return std::make_unique<DockReveal>(std::shared_ptr<Reader>(Platform::makeX11DockFrameReader()), std::move(queue),
                                        applicationScreens);
}

DockReveal::DockReveal(std::shared_ptr<Platform::DockFrameReader> reader, std::shared_ptr<fdn::SerialQueue> readQueue,
                       std::function<QList<QRect>()> screens, fdn::Clock& clock)
    : m_reader(std::move(reader))
    , m_queue(std::move(readQueue))
    , m_screens(std::move(screens))
    , m_clock(clock)
{
}

DockReveal::~DockReveal()
{
    m_task.cancel();
}

void DockReveal::acquire(DockRevealClient client)
{
    const bool hadClients = !m_clients.empty();
    m_clients.insert(client);
    if (hadClients || isTracking())
        return;
    start();
}

void DockReveal::start()
{
    auto state = m_state;
    auto reader = m_reader;
    auto queue = m_queue;
    auto screens = m_screens;
    fdn::Clock* clock = &m_clock;
    m_task = fdn::spawn(fdn::mainExecutor(), [state, reader, queue, screens, clock](std::stop_token token) {
        return pollDockFrame(state, reader, queue, screens, clock, std::move(token));
    });
}

void DockReveal::release(DockRevealClient client)
{
    if (m_clients.erase(client) == 0 || !m_clients.empty())
        return;
    m_task.cancel();
    m_task = {};
    m_state->lastDockFrame.reset();
}

std::optional<QRectF> DockReveal::dockRect(const QRectF& screenGeometry) const
{
    const auto& last = m_state->lastDockFrame;
    if (!last || !last->intersects(screenGeometry))
        return std::nullopt;
    return last;
}

QRectF DockReveal::dockFrame(const ScreenFrames& screen) const
{
    return frameExcludingDock(dockRect(screen.geometry), screen.availableGeometry, screen.geometry);
}

QRectF DockReveal::dockFrame(const QScreen& screen) const
{
    return dockFrame(ScreenFrames{QRectF(screen.geometry()), QRectF(screen.availableGeometry())});
}

QRectF DockReveal::frameExcludingDock(const std::optional<QRectF>& dock, const QRectF& base, const QRectF& screenFrame)
{
    if (!dock)
        return base;
    const QRectF band = dock->intersected(screenFrame);
    if (band.isEmpty())
        return base;
    const qreal limit = std::min(screenFrame.width(), screenFrame.height()) / 2;
    if (band.width() >= band.height()) {
        const qreal thickness = band.height();
        if (thickness < minimumThickness || thickness > limit)
            return base;
        const qreal newBottom = std::max(base.top(), std::min(base.bottom(), band.top()));
        return QRectF(base.x(), base.y(), base.width(), newBottom - base.top());
    }
    const qreal thickness = band.width();
    if (thickness < minimumThickness || thickness > limit)
        return base;
    if (screenFrame.center().x() > band.center().x()) {
        const qreal newLeft = std::min(base.right(), std::max(base.left(), band.right()));
        return QRectF(newLeft, base.y(), base.right() - newLeft, base.height());
    }
    const qreal newRight = std::max(base.left(), std::min(band.left(), base.right()));
    return QRectF(base.x(), base.y(), newRight - base.left(), base.height());
}

} // namespace AppUI
