#pragma once
// The name of the OpenGL renderer the display's driver gives this process ("llvmpipe (LLVM 15…)",
// "AMD Radeon …"), read in a child process: a driver once loaded stays for the process's life
// (Mesa's software one keeps LLVM and about 55 MB), and the choice it informs may be not to load
// it at all. Started before the application object exists (the child is forked while this is the
// only thread), read once it does, so that the two overlap.

#include <QByteArray>

#include <chrono>

namespace Platform::DesktopSession {

class GlRendererProbe
{
public:
    // `x11`: through the X11 display (`DISPLAY`), else the Wayland one (`WAYLAND_DISPLAY`).
    explicit GlRendererProbe(bool x11);
    ~GlRendererProbe();
    GlRendererProbe(const GlRendererProbe&) = delete;
    GlRendererProbe& operator=(const GlRendererProbe&) = delete;

    // The renderer's name (or, where no context could be made, "driver <name>" as EGL gives it);
    // empty when it could not be read within `timeout`, the child then stopped.
    QByteArray renderer(std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));

private:
    int m_child = -1;
    int m_answer = -1;
    QByteArray m_renderer;
};

} // namespace Platform::DesktopSession
