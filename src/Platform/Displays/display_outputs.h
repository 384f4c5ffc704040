#pragma once
// The screen's video outputs: which are connected (online), which show a picture (active) and
// which are the computer's own panel. Main thread.

#include "Foundation/value.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace Platform {

struct DisplayOutput
{
    QString name;
    // A monitor is plugged in.
    bool isConnected = false;
    // A CRTC drives it.
    bool isActive = false;

    // The panel of the computer itself: an eDP, LVDS or DSI output.
    bool isBuiltIn() const;

    friend bool operator==(const DisplayOutput&, const DisplayOutput&) = default;
};

// By the output's name: eDP, LVDS or DSI, in any letter case, as drivers spell them ("eDP-1",
// "LVDS1", "DSI-1").
bool isBuiltInOutputName(const QString& name);

class DisplayOutputs
{
public:
    virtual ~DisplayOutputs() = default;
    // Read afresh; empty when the display server cannot be asked.
    virtual std::vector<DisplayOutput> outputs() const = 0;
    // `handler` runs on the main thread after the server announces a change of its outputs, until
    // the subscription ends.
    [[nodiscard]] virtual fdn::Subscription observeChanges(std::function<void()> handler) = 0;
};

// XRandR on a connection of its own to $DISPLAY; without one, no outputs and no changes. An X
// error misses only the read it hit.
std::unique_ptr<DisplayOutputs> makeXRandROutputs();

// The application's screens (QScreen), each connected and active; changes as screens come and go.
// Needs the application object.
std::unique_ptr<DisplayOutputs> makeScreenOutputs();

// The session's: the screens on Wayland (no XRandR reaches its outputs), XRandR on X11.
std::unique_ptr<DisplayOutputs> makeSessionDisplayOutputs();

} // namespace Platform
