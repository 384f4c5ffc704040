// Interactive capture of a screen region: every screen is frozen (grabbed once on X11, one picture
// from the desktop's Screenshot portal on Wayland) under an overlay that holds the keyboard and
// pointer; a drag selects, Escape cancels, and the overlay says both.
// Runs in a process of its own (`vorela --capture-region <png>`), so a hung X server or a stuck
// grab can be ended by killing it.
#pragma once

#include <QImage>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace Platform::ScreenCapture {

// Whether this session lets us read the screen: an X11 display we reach, or on Wayland a desktop
// portal that serves screenshots (which may still refuse or ask the user).
bool isScreenCapturePermitted();
// Whether the screens can be frozen without the user seeing or being asked anything: on X11; on
// Wayland the desktop's portal takes the picture and may ask.
bool screensFreezeUnseen();

// The exit statuses of the capture process.
enum CaptureExitStatus : int {
    captured = 0,
    // Escape, or no selection before the give-up time.
    cancelled = 1,
    // No screen could be grabbed, or the keyboard or pointer could not be taken.
    grabFailed = 2,
    // The picture could not be written to the file given.
    writeFailed = 3,
    usageError = 64,
};

struct RegionCaptureOptions
{
    // The overlay's own safety net: no selection by then is a cancellation.
    std::chrono::milliseconds giveUpAfter{30000};
    // Made ready unseen first (the screens frozen, the overlays made and their first frame
    // drawn), then shown once this answers true; false ends it unseen as a cancellation. Empty:
    // shown at once.
    std::function<bool()> waitUntilShown = {};
};

// The argument after the file's that has the tool made ready unseen, then shown when "show"
// and a line end arrive on its standard input; anything else there, its end included, ends it
// unseen (cancelled).
inline constexpr const char* capturePreparedArgument = "--prepared";

// Runs the overlay inside the current QApplication and writes the selected region (in device
// pixels) as PNG into `outputPath`, which must already exist as a regular file: it is opened
// for writing without creating it and without following a symbolic link. Returns the status.
int runRegionCapture(const QString& outputPath, RegionCaptureOptions options = {});

// `vorela --capture-region <png>`: runs the capture in a QApplication of its own and answers its
// exit status; nothing when the arguments do not ask for it.
std::optional<int> runCaptureRegionIfRequested(int argc, char** argv);

// Writes `bytes` into an existing regular file, truncating it; never follows a symbolic link.
bool writeExistingFile(const QString& path, const QByteArray& bytes);

// Every screen at once, without asking the user where the desktop allows it: the X11 root window
// as one picture of the virtual desktop (root pixels, the space accessibility positions are in),
// on Wayland the Screenshot portal's picture. Any thread: it opens a connection of its own (or
// runs the thread's events until the portal answers). Nothing when the grab fails.
std::optional<QImage> grabVirtualDesktop();

// Replaces `path` with `image` as PNG: an existing file there is removed (never followed if it
// is a link), and the new one is created exclusively, mode 0600. False when it cannot be written.
bool writePrivatePng(const QString& path, const QImage& image);

} // namespace Platform::ScreenCapture
