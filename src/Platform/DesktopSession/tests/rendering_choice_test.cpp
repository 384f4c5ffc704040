#include "Platform/DesktopSession/rendering_choice.h"

#include <gtest/gtest.h>

namespace {

using Platform::DesktopSession::chooseRendering;
using Platform::DesktopSession::RenderingFacts;

RenderingFacts x11Display(bool direct)
{
    RenderingFacts facts;
    facts.directRendering = direct;
    return facts;
}

TEST(RenderingChoice, SoftwareOnlyWhereOpenGLWouldBeSoftwareAndNoBackendWasNamed)
{
    struct Case
    {
        const char* name;
        RenderingFacts facts;
        bool software;
        bool withoutGlx;
    };
    auto with = [](RenderingFacts facts, auto change) {
        change(facts);
        return facts;
    };
    const Case cases[] =
        {
            {"a display with direct rendering", x11Display(true), false, false},
            {"a virtual display without it", x11Display(false), true, true},
            {"software OpenGL asked for", with(x11Display(true), [](auto& f) { f.alwaysSoftware = true; }), true, true},
            {"llvmpipe asked for", with(x11Display(true), [](auto& f) { f.galliumDriver = "LLVMpipe"; }), true, true},
            {"a hardware Gallium driver", with(x11Display(true), [](auto& f) { f.galliumDriver = "radeonsi"; }), false,
             false},
            {"the software backend named", with(x11Display(true), [](auto& f) { f.quickBackend = "software"; }), true,
             true},
            {"another backend named", with(x11Display(false), [](auto& f) { f.quickBackend = "openvg"; }), false,
             false},
            {"an RHI backend named", with(x11Display(false), [](auto& f) { f.rhiBackend = "opengl"; }), false, false},
            {"a GL integration named", with(x11Display(false), [](auto& f) { f.glIntegration = "xcb_egl"; }), true,
             false},
            {"Wayland", with(x11Display(false), [](auto& f) { f.x11 = false; }), false, false},
            {"Wayland, software named",
             with(
                 x11Display(false),
                 [](auto& f) {
        f.x11 = false;
        f.quickBackend = "software";
                 }),
             true, false},
    };
    for (const Case& c : cases) {
        const auto choice = chooseRendering(c.facts);
        EXPECT_EQ(choice.softwareSceneGraph, c.software) << c.name;
        EXPECT_EQ(choice.withoutGlx, c.withoutGlx) << c.name;
    }
}

} // namespace
