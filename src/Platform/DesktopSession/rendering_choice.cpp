#include "Platform/DesktopSession/rendering_choice.h"

#include <QtGlobal>

#include <X11/Xlib.h>

namespace Platform::DesktopSession {

namespace {

bool isSoftwareBackendName(const QByteArray& name)
{
    return name == "software" || name == "softwarecontext";
}

bool trueValue(const QByteArray& value)
{
    return !value.isEmpty() && value != "0" && value.toLower() != "false";
}

bool x11OffersDirectRendering()
{
    const QByteArray name = qgetenv("DISPLAY");
    Display* display = name.isEmpty() ? nullptr : XOpenDisplay(name.constData());
    if (!display)
        return false;
    int opcode = 0;
    int event = 0;
    int error = 0;
    // NVIDIA's own driver renders directly through a GLX of its own, without DRI.
    bool direct = false;
    for (const char* extension : {"DRI3", "DRI2", "NV-GLX"})
        direct = direct || XQueryExtension(display, extension, &opcode, &event, &error);
    XCloseDisplay(display);
    return direct;
}

} // namespace

RenderingChoice chooseRendering(const RenderingFacts& facts)
{
    const bool glxLeftAlone = !facts.glIntegration.isEmpty() || !facts.x11;
    if (isSoftwareBackendName(facts.quickBackend))
        return {true, !glxLeftAlone, "the software backend was named"};
    if (!facts.quickBackend.isEmpty() || !facts.rhiBackend.isEmpty())
        return {false, false, "a scene graph backend was named"};
    if (!facts.x11)
        return {false, false, "not an X11 display"};
    if (facts.alwaysSoftware)
        return {true, !glxLeftAlone, "software OpenGL was asked for"};
    const QByteArray driver = facts.galliumDriver.toLower();
    if (driver == "llvmpipe" || driver == "softpipe" || driver == "swr")
        return {true, !glxLeftAlone, "a software OpenGL driver was asked for"};
    if (!facts.directRendering)
        return {true, !glxLeftAlone, "the display offers no direct rendering"};
    return {false, false, "the display offers direct rendering"};
}

RenderingFacts renderingFactsOfThisSession(bool x11)
{
    RenderingFacts facts;
    facts.quickBackend = qgetenv("QT_QUICK_BACKEND");
    if (facts.quickBackend.isEmpty())
        facts.quickBackend = qgetenv("QMLSCENE_DEVICE");
    facts.rhiBackend = qgetenv("QSG_RHI_BACKEND");
    facts.glIntegration = qgetenv("QT_XCB_GL_INTEGRATION");
    facts.galliumDriver = qgetenv("GALLIUM_DRIVER");
    facts.alwaysSoftware = trueValue(qgetenv("LIBGL_ALWAYS_SOFTWARE"));
    facts.x11 = x11;
    // Asked only when the answer matters: it opens a connection to the display.
    facts.directRendering = x11 && facts.quickBackend.isEmpty() && facts.rhiBackend.isEmpty()
        && x11OffersDirectRendering();
    return facts;
}

} // namespace Platform::DesktopSession
