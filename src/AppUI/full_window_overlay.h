#pragma once
// A card shown over the whole content of a window on a dimming layer, fading in and out. The
// logic (when to show, focus after the fade-in, removal after the fade-out, the reset when the
// view goes away) is here on an fdn clock; a Surface draws one presentation.

#include "AppUI/service_contracts.h"

#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QQmlComponent;
class QQuickItem;
class QQuickWindow;
class QWindow;

namespace AppUI {

namespace FullWindowOverlay {
inline constexpr int fadeInMs = 250;
inline constexpr int fadeOutMs = 200;
inline constexpr qreal dimOpacity = 0.1;
inline constexpr qreal defaultCornerRadius = 10;
// The window's "cornerRadius" property when it holds a finite number ≥ 0, else 10.
qreal cornerRadius(const QWindow* window);
} // namespace FullWindowOverlay

// One presentation drawn in the host: made at opacity 0.
class OverlaySurface
{
public:
    virtual ~OverlaySurface() = default;
    // Animates the opacity (ease in-out for 1, ease out for 0).
    virtual void fadeTo(qreal opacity, int durationMs) = 0;
    virtual void takeFocus() = 0;
    // Idempotent.
    virtual void remove() = 0;
};

// Makes a surface over the host; null when the host has gone.
using OverlaySurfaceFactory = std::function<std::unique_ptr<OverlaySurface>()>;

// The state of one overlay modifier. Main thread.
class FullWindowOverlayState
{
public:
    explicit FullWindowOverlayState(fdn::Clock& clock = fdn::defaultClock());
    // Removes any surface at once and cancels the timers: nothing is called afterwards.
    ~FullWindowOverlayState();
    FullWindowOverlayState(const FullWindowOverlayState&) = delete;
    FullWindowOverlayState& operator=(const FullWindowOverlayState&) = delete;

    // The caller's binding: read here, written back (false) when dismissed from inside.
    void setPresented(bool presented);
    bool isPresented() const { return m_presented; }
    void setPresentedChanged(std::function<void(bool)> changed) { m_presentedChanged = std::move(changed); }

    // Known once the view is in a window; an empty factory means not (yet) known.
    void setHost(OverlaySurfaceFactory factory);

    // A click on the dimmed background.
    void backgroundClicked(bool dismissOnTapBackground = true);
    // The modified view goes away: removes at once and resets the binding.
    void disappear();

    bool isShown() const { return m_current != nullptr; }
    // Surfaces still fading out.
    std::size_t leavingCount() const { return m_leaving.size(); }

private:
    void synchronize();
    void present();
    void dismiss(bool animated);
    void writePresented(bool presented);

    fdn::Clock& m_clock;
    bool m_presented = false;
    std::function<void(bool)> m_presentedChanged;
    OverlaySurfaceFactory m_host;
    std::unique_ptr<OverlaySurface> m_current;
    std::vector<std::unique_ptr<OverlaySurface>> m_leaving;
    fdn::TaskHandle<void> m_focusTimer;
    std::vector<fdn::TaskHandle<void>> m_removalTimers;
};

// Surfaces drawn as an item over a Qt Quick window's content: it fills the content item and
// follows its size, dims the window (clipped to its corner radius) and centres the card made from
// `content`. The container's "dismissRequested" signal goes to `onBackgroundClicked`.
OverlaySurfaceFactory quickOverlaySurfaceFactory(QQuickWindow* window, QQmlComponent* content,
                                                 std::function<void()> onBackgroundClicked,
                                                 bool dismissOnTapBackground = true);

// The main window's overlay: one card at a time; a click on the dimmed background does nothing
// (its card brings its own close action).
class WindowOverlayPresenter final : public AppOverlayPresenting
{
public:
    explicit WindowOverlayPresenter(QQuickWindow* window, fdn::Clock& clock = fdn::defaultClock());
    bool present(QQmlComponent* content) override;
    void dismiss() override;
    bool isShown() const { return m_state.isShown(); }

private:
    QPointer<QQuickWindow> m_window;
    FullWindowOverlayState m_state;
};

} // namespace AppUI
