// On the headless Wayland desktops (KDE's, sway's and GNOME's, none with a GPU) the renderer the
// display's EGL gives is Mesa's software rasteriser: read in a child process, so that this one
// never maps the driver, it gives Qt Quick's software backend, with EGL left out.
#include "Platform/DesktopSession/gl_renderer_probe.h"
#include "Platform/DesktopSession/rendering_choice.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

using namespace Platform::DesktopSession;

void forgetNamedBackends()
{
    for (const char* variable : {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QSG_RHI_BACKEND",
                                 "QT_WAYLAND_CLIENT_BUFFER_INTEGRATION", "LIBGL_ALWAYS_SOFTWARE", "GALLIUM_DRIVER"})
        qunsetenv(variable);
}

bool driverMappedHere()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return true;
    const QByteArray all = maps.readAll();
    return all.contains("libLLVM") || all.contains("_dri.so") || all.contains("libEGL_mesa");
}

TEST(RenderingOnWayland, TheDisplaysSoftwareRasteriserIsReadInAChildAndGetsTheSoftwareSceneGraph)
{
    ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN") && qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        << "run inside scripts/headless-desktop --wayland, --sway or --gnome";
    forgetNamedBackends();
    RenderingFacts facts = renderingFactsOfThisSession(false);
    ASSERT_TRUE(needsGlRenderer(facts));
    GlRendererProbe probe(false);
    facts.glRenderer = probe.renderer();
    EXPECT_TRUE(isSoftwareRenderer(facts.glRenderer)) << facts.glRenderer.constData();
    const RenderingChoice choice = chooseRendering(facts);
    EXPECT_TRUE(choice.softwareSceneGraph) << choice.reason;
    EXPECT_TRUE(choice.withoutOpenGl);
    EXPECT_FALSE(driverMappedHere());
}

TEST(RenderingOnWayland, ADisplayThatCannotBeReachedGivesNoRendererAndOpenGLStays)
{
    ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN") && qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        << "run inside scripts/headless-desktop --wayland, --sway or --gnome";
    forgetNamedBackends();
    const QByteArray display = qgetenv("WAYLAND_DISPLAY");
    qputenv("WAYLAND_DISPLAY", "vorela-no-such-display");
    RenderingFacts facts = renderingFactsOfThisSession(false);
    facts.glRenderer = GlRendererProbe(false).renderer();
    qputenv("WAYLAND_DISPLAY", display);
    EXPECT_TRUE(facts.glRenderer.isEmpty()) << facts.glRenderer.constData();
    EXPECT_FALSE(chooseRendering(facts).softwareSceneGraph);
}

} // namespace
