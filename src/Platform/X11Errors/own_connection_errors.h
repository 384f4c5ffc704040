#pragma once
// Xlib's default error handler ends the process. Our own connections expect some errors (a
// window destroyed between two reads of it, an output that went away): those are ignored, and
// errors on other connections go to whichever handler was there before ours. Any thread.

typedef struct _XDisplay Display;

namespace Platform::X11 {

// From now until releaseErrors(display), an error on `display` is ignored.
void adoptErrors(Display* display);
// Once the connection is closed: errors its close flushes out are still ignored.
void releaseErrors(Display* display);

} // namespace Platform::X11
