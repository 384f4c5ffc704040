#pragma once
// Keeps floating panels clear of a dock that slides in over a screen edge: while at least one
// client holds tracking, one task reads the dock's frame every 100 ms on a worker thread, and
// panels get the usable frame of a screen, its available geometry less the band the dock covers.
// Geometry is Qt's (y down), so a bottom dock lifts the base's bottom edge. Main thread.

#include "Platform/DockFrame/dock_frame_reader.h"

#include "Foundation/clock.h"
#include "Foundation/serial_queue.h"
#include "Foundation/task.h"

#include <QList>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>
#include <set>

class QScreen;

namespace AppUI {

enum class DockRevealClient { dictationPill, miniPlayer };

struct ScreenFrames
{
    QRectF geometry;
    QRectF availableGeometry;
};

class DockReveal
{
public:
    static constexpr int pollIntervalMs = 100;
    static constexpr int missesBeforeForgetting = 3;
    static constexpr qreal minimumThickness = 8;

    // The desktop's tracker: the X11 reader on its own thread "com.vorela.DockReveal", the
    // application's screens.
    static std::unique_ptr<DockReveal> makeSystem();

    // Without `readQueue` reads run on the main thread (tests). `screens` gives the screens'
    // geometries handed to the reader.
    DockReveal(std::shared_ptr<Platform::DockFrameReader> reader, std::shared_ptr<fdn::SerialQueue> readQueue,
               std::function<QList<QRect>()> screens, fdn::Clock& clock = fdn::defaultClock());
    // Cancels the task: nothing is written afterwards.
    ~DockReveal();
    DockReveal(const DockReveal&) = delete;
    DockReveal& operator=(const DockReveal&) = delete;

    void acquire(DockRevealClient client);
    // The last client's release stops the task and forgets the frame.
    void release(DockRevealClient client);

    bool isTracking() const { return m_task.isValid() && !m_task.isCancelled(); }
    std::optional<QRectF> lastDockFrame() const { return m_state->lastDockFrame; }

    // The last frame when it meets the screen.
    std::optional<QRectF> dockRect(const QRectF& screenGeometry) const;
    QRectF dockFrame(const ScreenFrames& screen) const;
    QRectF dockFrame(const QScreen& screen) const;

    // `base` less the band of `dock` on the screen: one edge of the base moves inwards up to the
    // dock's inner edge, when the dock is between 8 and half the screen's smaller side thick.
    static QRectF frameExcludingDock(const std::optional<QRectF>& dock, const QRectF& base, const QRectF& screenFrame);

private:
    struct State
    {
        std::optional<QRectF> lastDockFrame;
    };

    void start();

    std::shared_ptr<Platform::DockFrameReader> m_reader;
    std::shared_ptr<fdn::SerialQueue> m_queue;
    std::function<QList<QRect>()> m_screens;
    fdn::Clock& m_clock;
    std::set<DockRevealClient> m_clients;
    std::shared_ptr<State> m_state = std::make_shared<State>();
    fdn::TaskHandle<void> m_task;
};

} // namespace AppUI
