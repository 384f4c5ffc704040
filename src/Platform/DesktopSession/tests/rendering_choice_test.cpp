#include "Platform/DesktopSession/rendering_choice.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

using Platform::DesktopSession::chooseRendering;
using Platform::DesktopSession::isSoftwareRenderer;
using Platform::DesktopSession::needsGlRenderer;
using Platform::DesktopSession::RenderingFacts;

RenderingFacts x11Display(bool direct)
{
    RenderingFacts facts;
    facts.directRendering = direct;
    return facts;
}

RenderingFacts wayland(const QByteArray& renderer = {})
{
    RenderingFacts facts;
    facts.x11 = false;
    facts.glRenderer = renderer;
    return facts;
}

template<typename Change>
RenderingFacts with(RenderingFacts facts, Change change)
{
    change(facts);
    return facts;
}

TEST(RenderingChoice, SoftwareOnlyWhereOpenGLWouldBeSoftwareAndNoBackendWasNamed)
{
    struct Case
    {
        const char* name;
        RenderingFacts facts;
        bool software;
        bool withoutOpenGl;
        // Whether the renderer's name is read for it: the child process costs the launch its time.
        bool readsRenderer;
    };
    const QByteArray llvmpipe = "llvmpipe (LLVM 15.0.6, 256 bits)";
    const QByteArray radeon = "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)";
    const Case cases[] = {
        {"X11, direct rendering, renderer unread", x11Display(true), false, false, true},
        {"X11, direct rendering, a hardware renderer", with(x11Display(true), [&](auto& f) { f.glRenderer = radeon; }),
         false, false, true},
        {"X11, direct rendering, llvmpipe", with(x11Display(true), [&](auto& f) { f.glRenderer = llvmpipe; }), true,
         true, true},
        {"a virtual X display without it", x11Display(false), true, true, false},
        {"software OpenGL asked for", with(x11Display(true), [](auto& f) { f.alwaysSoftware = true; }), true, true,
         false},
        {"llvmpipe asked for", with(x11Display(true), [](auto& f) { f.galliumDriver = "LLVMpipe"; }), true, true,
         false},
        {"a hardware Gallium driver", with(x11Display(true), [](auto& f) { f.galliumDriver = "radeonsi"; }), false,
         false, true},
        {"the software backend named", with(x11Display(true), [](auto& f) { f.quickBackend = "software"; }), true, true,
         false},
        {"another backend named", with(x11Display(false), [](auto& f) { f.quickBackend = "openvg"; }), false, false,
         false},
        {"an RHI backend named", with(x11Display(false), [](auto& f) { f.rhiBackend = "opengl"; }), false, false,
         false},
        {"an RHI backend named over llvmpipe", with(wayland(llvmpipe), [](auto& f) { f.rhiBackend = "opengl"; }), false,
         false, false},
        {"a GL integration named", with(x11Display(false), [](auto& f) { f.glIntegration = "xcb_egl"; }), true, false,
         false},
        {"Wayland, llvmpipe", wayland(llvmpipe), true, true, true},
        {"Wayland, llvmpipe, a buffer integration named",
         with(wayland(llvmpipe), [](auto& f) { f.glIntegration = "wayland-egl"; }), true, false, true},
        {"Wayland, the EGL driver swrast", wayland("driver swrast"), true, true, true},
        {"Wayland, a hardware renderer", wayland(radeon), false, false, true},
        {"Wayland, renderer unread", wayland(), false, false, true},
        {"Wayland, software OpenGL asked for", with(wayland(), [](auto& f) { f.alwaysSoftware = true; }), true, true,
         false},
        {"Wayland, softpipe asked for", with(wayland(radeon), [](auto& f) { f.galliumDriver = "softpipe"; }), true,
         true, false},
        {"Wayland, software named", with(wayland(), [](auto& f) { f.quickBackend = "software"; }), true, true, false},
    };
    for (const Case& c : cases) {
        const auto choice = chooseRendering(c.facts);
        EXPECT_EQ(choice.softwareSceneGraph, c.software) << c.name;
        EXPECT_EQ(choice.withoutOpenGl, c.withoutOpenGl) << c.name;
        EXPECT_EQ(needsGlRenderer(c.facts), c.readsRenderer) << c.name;
    }
}

TEST(RenderingChoice, SoftwareRasterisersAreKnownByTheirRendererOrDriverName)
{
    const std::pair<const char*, bool> names[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"SWR (LLVM 10.0.0, 256 bits)", true},
        {"Software Rasterizer", true},
        {"driver kms_swrast", true},
        {"zink (lavapipe)", true},
        {"D3D12 (Microsoft Basic Render Driver)", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)", false},
        {"virgl (Mesa Intel(R) Xe Graphics)", false},
        {"", false},
    };
    for (const auto& [name, software] : names)
        EXPECT_EQ(isSoftwareRenderer(name), software) << name;
}

} // namespace
