#pragma once
// The client side of the compositor's layer surfaces (the wlr layer-shell protocol, version 3):
// the two interfaces' message tables and the requests this folder sends, marshalled by
// libwayland-client. Written for the few messages used; no generated code.

#include <wayland-client-core.h>

#include <cstdint>

struct wl_output;
struct wl_surface;

namespace Platform::PanelSurface::LayerShell {

inline constexpr char globalName[] = "zwlr_layer_shell_v1";
inline constexpr uint32_t version = 3;

extern const wl_interface shellInterface;
extern const wl_interface surfaceInterface;

enum Layer : uint32_t {
    background = 0,
    bottom = 1,
    top = 2,
    overlay = 3,
};

enum Anchor : uint32_t {
    anchorTop = 1,
    anchorBottom = 2,
    anchorLeft = 4,
    anchorRight = 8,
};

struct SurfaceListener
{
    void (*configure)(void* data, wl_proxy* surface, uint32_t serial, uint32_t width, uint32_t height);
    void (*closed)(void* data, wl_proxy* surface);
};

// zwlr_layer_shell_v1.get_layer_surface; `output` null lets the compositor choose.
wl_proxy* getLayerSurface(wl_proxy* shell, wl_surface* surface, wl_output* output, Layer layer, const char* nameSpace);
void destroyShell(wl_proxy* shell);

void setSize(wl_proxy* layerSurface, uint32_t width, uint32_t height);
void setAnchor(wl_proxy* layerSurface, uint32_t anchor);
void setExclusiveZone(wl_proxy* layerSurface, int32_t zone);
void setMargin(wl_proxy* layerSurface, int32_t top, int32_t right, int32_t bottom, int32_t left);
// 0: the surface never takes the keyboard focus.
void setKeyboardInteractivity(wl_proxy* layerSurface, uint32_t interactivity);
void ackConfigure(wl_proxy* layerSurface, uint32_t serial);
void destroySurface(wl_proxy* layerSurface);

} // namespace Platform::PanelSurface::LayerShell
