#pragma once
// Whether a window of ours is wholly covered by other windows, which Qt does not tell. On X11 it is
// worked out on a connection of our own from the stacking order and the frames above the window's,
// at each change of the root's children. Wayland compositors tell nothing of the kind: there no
// watch is made, and a window counts as seen while it is shown. Main thread.

#include "Foundation/value.h"

#include <QtGlobal>

#include <functional>
#include <memory>

namespace Platform {

class WindowVisibilityWatch
{
public:
    virtual ~WindowVisibilityWatch() = default;
    // Wholly covered by others now.
    virtual bool isCovered() const = 0;
    // `handler` runs on the main thread with the new answer at each change, until the
    // subscription ends.
    [[nodiscard]] virtual fdn::Subscription observeChanges(std::function<void(bool covered)> handler) = 0;
};

// X11: `window` is a window of Qt's display (QWindow::winId() once the window exists). None when
// Qt draws elsewhere (offscreen, Wayland) or the display does not open. A window destroyed while
// watched reads as not covered.
std::unique_ptr<WindowVisibilityWatch> makeX11WindowVisibilityWatch(quint32 window);

// Answers what it is told; setCovered tells the observers of a change.
class FakeWindowVisibilityWatch final : public WindowVisibilityWatch
{
public:
    bool isCovered() const override { return m_covered; }
    fdn::Subscription observeChanges(std::function<void(bool)> handler) override
    {
        return m_changes.subscribe([handler = std::move(handler)](const bool& covered) { handler(covered); });
    }
    void setCovered(bool covered)
    {
        if (covered == m_covered)
            return;
        m_covered = covered;
        m_changes.send(covered);
    }

private:
    bool m_covered = false;
    fdn::Subject<bool> m_changes;
};

} // namespace Platform
