#include "Platform/PanelSurface/layer_shell_client.h"

#include <wayland-client-protocol.h>

namespace Platform::PanelSurface::LayerShell {

namespace {

// Request opcodes, in the protocol's order.
enum ShellRequest : uint32_t { getLayerSurfaceRequest = 0, shellDestroyRequest = 1 };
enum SurfaceRequest : uint32_t {
    setSizeRequest = 0,
    setAnchorRequest = 1,
    setExclusiveZoneRequest = 2,
    setMarginRequest = 3,
    setKeyboardInteractivityRequest = 4,
    getPopupRequest = 5,
    ackConfigureRequest = 6,
    surfaceDestroyRequest = 7,
};

const wl_interface* noTypes[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
const wl_interface* getLayerSurfaceTypes[] = {&surfaceInterface, &wl_surface_interface, &wl_output_interface, nullptr,
                                              nullptr};

const wl_message shellRequests[] = {
    {"get_layer_surface", "no?ous", getLayerSurfaceTypes},
    {"destroy", "3", noTypes},
};

// get_popup takes an xdg_popup, which this folder never sends; its type stays unnamed.
const wl_message surfaceRequests[] = {
    {"set_size", "uu", noTypes},
    {"set_anchor", "u", noTypes},
    {"set_exclusive_zone", "i", noTypes},
    {"set_margin", "iiii", noTypes},
    {"set_keyboard_interactivity", "u", noTypes},
    {"get_popup", "o", noTypes},
    {"ack_configure", "u", noTypes},
    {"destroy", "", noTypes},
    {"set_layer", "2u", noTypes},
};

const wl_message surfaceEvents[] = {
    {"configure", "uuu", noTypes},
    {"closed", "", noTypes},
};

uint32_t proxyVersion(wl_proxy* proxy)
{
    return wl_proxy_get_version(proxy);
}

} // namespace

const wl_interface shellInterface = {globalName, 4, 2, shellRequests, 0, nullptr};
const wl_interface surfaceInterface = {"zwlr_layer_surface_v1", 4, 9, surfaceRequests, 2, surfaceEvents};

wl_proxy* getLayerSurface(wl_proxy* shell, wl_surface* surface, wl_output* output, Layer layer, const char* nameSpace)
{
    return wl_proxy_marshal_flags(shell, getLayerSurfaceRequest, &surfaceInterface, proxyVersion(shell), 0, nullptr,
                                  surface, output, static_cast<uint32_t>(layer), nameSpace);
}

void destroyShell(wl_proxy* shell)
{
    if (proxyVersion(shell) >= 3)
        wl_proxy_marshal_flags(shell, shellDestroyRequest, nullptr, proxyVersion(shell), WL_MARSHAL_FLAG_DESTROY);
    else
        wl_proxy_destroy(shell);
}

void setSize(wl_proxy* layerSurface, uint32_t width, uint32_t height)
{
    wl_proxy_marshal_flags(layerSurface, setSizeRequest, nullptr, proxyVersion(layerSurface), 0, width, height);
}

void setAnchor(wl_proxy* layerSurface, uint32_t anchor)
{
    wl_proxy_marshal_flags(layerSurface, setAnchorRequest, nullptr, proxyVersion(layerSurface), 0, anchor);
}

void setExclusiveZone(wl_proxy* layerSurface, int32_t zone)
{
    wl_proxy_marshal_flags(layerSurface, setExclusiveZoneRequest, nullptr, proxyVersion(layerSurface), 0, zone);
}

void setMargin(wl_proxy* layerSurface, int32_t top, int32_t right, int32_t bottom, int32_t left)
{
    wl_proxy_marshal_flags(layerSurface, setMarginRequest, nullptr, proxyVersion(layerSurface), 0, top, right, bottom,
                           left);
}

void setKeyboardInteractivity(wl_proxy* layerSurface, uint32_t interactivity)
{
    wl_proxy_marshal_flags(layerSurface, setKeyboardInteractivityRequest, nullptr, proxyVersion(layerSurface), 0,
                           interactivity);
}

void ackConfigure(wl_proxy* layerSurface, uint32_t serial)
{
    wl_proxy_marshal_flags(layerSurface, ackConfigureRequest, nullptr, proxyVersion(layerSurface), 0, serial);
}

void destroySurface(wl_proxy* layerSurface)
{
    wl_proxy_marshal_flags(layerSurface, surfaceDestroyRequest, nullptr, proxyVersion(layerSurface),
                           WL_MARSHAL_FLAG_DESTROY);
}

} // namespace Platform::PanelSurface::LayerShell
