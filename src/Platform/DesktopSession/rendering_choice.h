#pragma once
// How the windows are drawn, decided before the first window exists. Where OpenGL would be a
// software rasteriser (an X server without direct rendering, a software driver asked for, or the
// renderer the display's driver names: llvmpipe on a Wayland desktop without a GPU), its code and
// heap (LLVM and the driver, about 100 MB) stay for the process's life once a window drew, and its
// threads draw each frame on the CPU: there Qt Quick's own software backend draws the same windows
// for a fraction of both. A backend the person named is kept.

#include <QByteArray>

namespace Platform::DesktopSession {

struct RenderingFacts
{
    QByteArray quickBackend; // QT_QUICK_BACKEND, else QMLSCENE_DEVICE
    QByteArray rhiBackend; // QSG_RHI_BACKEND
    // The platform's OpenGL integration as named: QT_XCB_GL_INTEGRATION on X11,
    // QT_WAYLAND_CLIENT_BUFFER_INTEGRATION on Wayland.
    QByteArray glIntegration;
    QByteArray galliumDriver; // GALLIUM_DRIVER
    bool alwaysSoftware = false; // LIBGL_ALWAYS_SOFTWARE set to a true value
    bool x11 = true;
    bool directRendering = false; // the X server offers DRI3, DRI2 or NVIDIA's GLX
    // The OpenGL renderer the display's driver names (`GlRendererProbe`); empty when unread.
    QByteArray glRenderer;
};

struct RenderingChoice
{
    bool softwareSceneGraph = false;
    // No OpenGL integration in the platform at all (GLX on X11, EGL on Wayland): nothing loads
    // the driver behind the software backend's back (Qt's graphical effects make a GL context of
    // their own when first used; on Wayland the platform loads EGL with the first window).
    bool withoutOpenGl = false;
    const char* reason = "";
};

RenderingChoice chooseRendering(const RenderingFacts& facts);

// Whether the choice rests on the renderer's name: nothing named decides it before, and OpenGL
// could be a hardware driver's.
bool needsGlRenderer(const RenderingFacts& facts);

// Mesa's software rasterisers (llvmpipe, softpipe, swrast, SWR), Vulkan's lavapipe under OpenGL,
// and WSL's software adapter, by the renderer's or the EGL driver's name.
bool isSoftwareRenderer(const QByteArray& renderer);

// This process's environment and, on X11, its display (`DISPLAY`); the renderer is left unread.
RenderingFacts renderingFactsOfThisSession(bool x11);

} // namespace Platform::DesktopSession
