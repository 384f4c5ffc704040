#pragma once
// Whether a compositing manager draws the screen, and the window form that stands in for
// translucency when none does. Without one, an ARGB window's transparent pixels show black: a
// floating panel is then cut to its visible form (absent, and passed through by the pointer,
// elsewhere). Main thread.

#include "Foundation/value.h"

#include <QRegion>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QWindow;

namespace Platform {

class CompositorWatch
{
public:
    virtual ~CompositorWatch() = default;
    virtual bool isCompositing() const = 0;
    // `handler` runs on the main thread with the new answer each time a compositing manager comes
    // or goes, until the subscription ends.
    [[nodiscard]] virtual fdn::Subscription observeChanges(std::function<void(bool compositing)> handler) = 0;
};

class WindowShaper
{
public:
    virtual ~WindowShaper() = default;
    // From now on the window exists only inside `form` (its own coordinates, Qt's units); the
    // window system is asked at once, so the window is created if it was not yet.
    virtual void setForm(QWindow& window, const QRegion& form) = 0;
    // The whole window again.
    virtual void clearForm(QWindow& window) = 0;
};

// X11: follows the owner of _NET_WM_CM_S<screen> on a connection of its own to Qt's display
// (XFixes selection events, never a poll). When Qt draws elsewhere (offscreen, Wayland) the
// windows are taken as composed.
std::unique_ptr<CompositorWatch> makeX11CompositorWatch();
// X11: the Shape extension's bounding shape, on Qt's own connection so that it follows the
// window's creation; a window gone before the server reads the request is passed over (logged at
// debug). Elsewhere it does nothing.
std::unique_ptr<WindowShaper> makeX11WindowShaper();

// Answers what it is told; setCompositing tells the observers of a change.
class FakeCompositorWatch final : public CompositorWatch
{
public:
    explicit FakeCompositorWatch(bool compositing = true) : m_compositing(compositing) {}
    bool isCompositing() const override { return m_compositing; }
    fdn::Subscription observeChanges(std::function<void(bool)> handler) override
    {
        return m_changes.subscribe([handler = std::move(handler)](const bool& compositing) { handler(compositing); });
    }
    void setCompositing(bool compositing)
    {
        if (compositing == m_compositing)
            return;
        m_compositing = compositing;
        m_changes.send(compositing);
    }

private:
    bool m_compositing;
    fdn::Subject<bool> m_changes;
};

// Keeps each window's current form (none: the whole window) and counts the requests.
class FakeWindowShaper final : public WindowShaper
{
public:
    void setForm(QWindow& window, const QRegion& form) override
    {
        m_forms[&window] = form;
        ++m_requests;
    }
    void clearForm(QWindow& window) override
    {
        m_forms.erase(&window);
        ++m_requests;
    }
    std::optional<QRegion> form(const QWindow& window) const
    {
        const auto found = m_forms.find(&window);
        return found == m_forms.end() ? std::nullopt : std::optional<QRegion>(found->second);
    }
    int requests() const { return m_requests; }

private:
    std::map<const QWindow*, QRegion> m_forms;
    int m_requests = 0;
};

} // namespace Platform
