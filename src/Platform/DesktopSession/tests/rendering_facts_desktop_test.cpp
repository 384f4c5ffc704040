// The test desktop's X server is a virtual one: it offers no direct rendering, so the program
// draws there with the software scene graph.
#include "Platform/DesktopSession/gl_renderer_probe.h"
#include "Platform/DesktopSession/rendering_choice.h"

#include <gtest/gtest.h>

namespace {

using namespace Platform::DesktopSession;

TEST(RenderingFactsDesktopTest, AVirtualXServerOffersNoDirectRenderingAndGetsTheSoftwareSceneGraph)
{
    qunsetenv("QT_QUICK_BACKEND");
    qunsetenv("QMLSCENE_DEVICE");
    qunsetenv("QSG_RHI_BACKEND");
    qunsetenv("QT_XCB_GL_INTEGRATION");
    qunsetenv("LIBGL_ALWAYS_SOFTWARE");
    qunsetenv("GALLIUM_DRIVER");
    ASSERT_FALSE(qgetenv("DISPLAY").isEmpty());
    const RenderingFacts facts = renderingFactsOfThisSession(true);
    EXPECT_FALSE(facts.directRendering);
    const RenderingChoice choice = chooseRendering(facts);
    EXPECT_TRUE(choice.softwareSceneGraph);
    EXPECT_TRUE(choice.withoutOpenGl);
}

// Where the display has no direct rendering the renderer is not read (the choice is made without
// it); read all the same, it is Mesa's software rasteriser, named as the choice knows it.
TEST(RenderingFactsDesktopTest, TheVirtualXServersRendererReadInAChildIsTheSoftwareRasteriser)
{
    ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "run inside scripts/headless-desktop";
    GlRendererProbe probe(true);
    const QByteArray renderer = probe.renderer();
    EXPECT_TRUE(isSoftwareRenderer(renderer)) << renderer.constData();
}

TEST(RenderingFactsDesktopTest, AnUnreachableDisplayOffersNoDirectRendering)
{
    const QByteArray display = qgetenv("DISPLAY");
    qputenv("DISPLAY", ":9999");
    EXPECT_FALSE(renderingFactsOfThisSession(true).directRendering);
    qputenv("DISPLAY", display);
}

} // namespace
