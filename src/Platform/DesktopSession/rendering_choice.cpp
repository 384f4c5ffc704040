#include "Platform/DesktopSession/rendering_choice.h"

#include <QtGlobal>

#include <optional>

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

// The choice where something before the renderer's name decides it.
std::optional<RenderingChoice> choiceBeforeTheRenderer(const RenderingFacts& facts)
{
    const bool integrationLeftAlone = !facts.glIntegration.isEmpty();
    const auto software = [integrationLeftAlone](const char* reason) {
        return RenderingChoice{true, !integrationLeftAlone, reason};
    };
    if (isSoftwareBackendName(facts.quickBackend))
        return software("the software backend was named");
    if (!facts.quickBackend.isEmpty() || !facts.rhiBackend.isEmpty())
        return RenderingChoice{false, false, "a scene graph backend was named"};
    if (facts.alwaysSoftware)
        return software("software OpenGL was asked for");
    const QByteArray driver = facts.galliumDriver.toLower();
    if (driver == "llvmpipe" || driver == "softpipe" || driver == "swr")
        return software("a software OpenGL driver was asked for");
    if (facts.x11 && !facts.directRendering)
        return software("the display offers no direct rendering");
    return std::nullopt;
}

} // namespace

bool isSoftwareRenderer(const QByteArray& renderer)
{
    const QByteArray name = renderer.toLower();
    for (const char* part :
         {"llvmpipe", "softpipe", "swrast", "software rasterizer", "lavapipe", "basic render driver"}) {
        if (name.contains(part))
            return true;
    }
    return name == "swr" || name.startsWith("swr ");
}

bool needsGlRenderer(const RenderingFacts& facts)
{
    return !choiceBeforeTheRenderer(facts);
}

RenderingChoice chooseRendering(const RenderingFacts& facts)
{
    if (const auto choice = choiceBeforeTheRenderer(facts))
        return *choice;
    const bool integrationLeftAlone = !facts.glIntegration.isEmpty();
    if (isSoftwareRenderer(facts.glRenderer))
        return {true, !integrationLeftAlone, "the OpenGL renderer is a software rasteriser"};
    if (facts.glRenderer.isEmpty())
        return {false, false, "the OpenGL renderer could not be read"};
    return {false, false, "the OpenGL renderer is a hardware driver"};
}

RenderingFacts renderingFactsOfThisSession(bool x11)
{
    RenderingFacts facts;
    facts.quickBackend = qgetenv("QT_QUICK_BACKEND");
    if (facts.quickBackend.isEmpty())
        facts.quickBackend = qgetenv("QMLSCENE_DEVICE");
    facts.rhiBackend = qgetenv("QSG_RHI_BACKEND");
    facts.glIntegration = qgetenv(x11 ? "QT_XCB_GL_INTEGRATION" : "QT_WAYLAND_CLIENT_BUFFER_INTEGRATION");
    facts.galliumDriver = qgetenv("GALLIUM_DRIVER");
    facts.alwaysSoftware = trueValue(qgetenv("LIBGL_ALWAYS_SOFTWARE"));
    facts.x11 = x11;
    // Asked only when the answer matters: it opens a connection to the display.
    facts.directRendering = x11 && facts.quickBackend.isEmpty() && facts.rhiBackend.isEmpty()
        && x11OffersDirectRendering();
    return facts;
}

} // namespace Platform::DesktopSession
