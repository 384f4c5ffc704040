#pragma once

// The server tells the focused window of a keyboard grab with a focus-out, and Qt deactivates
// that window about 100 ms later. Grabs of our own must not read as the user leaving our window:
// a page that stops listening, or ends a recording, when its window goes inactive would stop at
// the first key. A focus moving elsewhere during a grab still comes through (its mode is "while
// grabbed", not "grab").

#include "Platform/Keyboard/x11_connection_p.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QPointer>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace Platform::Keyboard::X11 {

// While the recorder's active grab lasts, the application sees none of the focus-outs a grab
// causes. Made on the application's thread before the grab.
class GrabFocusOutFilter final : public QAbstractNativeEventFilter
{
public:
    GrabFocusOutFilter();
    ~GrabFocusOutFilter() override;
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override;
    // Null off the application's thread: only that thread sees its windows' events.
    static std::unique_ptr<GrabFocusOutFilter> forCallingThread();
};

// The passive grabs of consumed combinations, where they are on the root (another client holds
// one of them on the focus window itself): a grab focus-out that comes while one of their keys is
// down is the activation of ours (a passive grab on the root wins over any other client's), and
// the application does not see it. The key is asked of the server when the focus-out is
// handled, so the order in which our grab thread and the application see the press does not
// matter. One per keyboard layer, shared with its taps; any thread may register, the filter runs
// on the application's thread.
class PassiveGrabFocusGuard final : public QAbstractNativeEventFilter,
                                    public std::enable_shared_from_this<PassiveGrabFocusGuard>
{
public:
    // Ended on the application's thread, where its filter runs and its display is used.
    static std::shared_ptr<PassiveGrabFocusGuard> make();
    ~PassiveGrabFocusGuard() override;
    PassiveGrabFocusGuard(const PassiveGrabFocusGuard&) = delete;
    PassiveGrabFocusGuard& operator=(const PassiveGrabFocusGuard&) = delete;

    // The X keycodes `owner` grabs on `displayName` now; an empty set is the same as remove().
    void setKeycodes(const void* owner, std::set<int> keycodes, const std::string& displayName);
    void remove(const void* owner);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override;

private:
    PassiveGrabFocusGuard() = default;
    void installOnApplicationThread();
    bool ownGrabKeyDown();

    std::mutex m_mutex;
    std::map<const void*, std::set<int>> m_keycodes;
    std::string m_displayName;
    // Opened on the application's thread at the first grab focus-out, used only there.
    DisplayPtr m_display;
    std::string m_openedName;
    QPointer<QCoreApplication> m_installedOn;
};

} // namespace Platform::Keyboard::X11
