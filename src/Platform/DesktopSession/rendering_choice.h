#pragma once
// How the windows are drawn, decided before the application object exists. A display that
// offers no direct rendering (a virtual X server, a remote one) or a software driver asked for
// draws OpenGL with Mesa's software rasteriser, whose code and heap (LLVM and the driver, about
// 100 MB) stay for the process's life once a window drew: there Qt Quick's own software backend
// draws the same windows without them. A backend the person named is kept.

#include <QByteArray>

namespace Platform::DesktopSession {

struct RenderingFacts
{
    QByteArray quickBackend; // QT_QUICK_BACKEND, else QMLSCENE_DEVICE
    QByteArray rhiBackend; // QSG_RHI_BACKEND
    QByteArray glIntegration; // QT_XCB_GL_INTEGRATION
    QByteArray galliumDriver; // GALLIUM_DRIVER
    bool alwaysSoftware = false; // LIBGL_ALWAYS_SOFTWARE set to a true value
    bool x11 = true;
    bool directRendering = false; // the X server offers DRI3, DRI2 or NVIDIA's GLX
};

struct RenderingChoice
{
    bool softwareSceneGraph = false;
    // No OpenGL through GLX at all: nothing loads the driver behind the software backend's back
    // (Qt's graphical effects make a GL context of their own when first used).
    bool withoutGlx = false;
    const char* reason = "";
};

RenderingChoice chooseRendering(const RenderingFacts& facts);

// This process's environment and, on X11, its display (`DISPLAY`).
RenderingFacts renderingFactsOfThisSession(bool x11);

} // namespace Platform::DesktopSession
