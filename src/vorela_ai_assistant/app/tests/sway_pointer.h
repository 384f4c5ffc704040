// A pointer on sway's seat for tests: the headless sway starts without input devices, so its seat
// has no pointer and no client gets pointer events. A virtual pointer of the test's own (the
// wlroots virtual pointer protocol, written by hand as our layer shell client is) puts one on the
// seat for as long as this object lives; sway's own seat commands then move and press it
// (`swaymsg seat - cursor set X Y`, `cursor press button1`), as a hand on a mouse does.
#pragma once

#include "Foundation/testing/desktop.h"

#include <QPoint>
#include <QProcess>

#include <wayland-client.h>

#include <cstring>

namespace vorela::e2e {

namespace sway_pointer_detail {

inline const wl_interface* noTypes[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
// Requests in the protocol's order.
inline const wl_message pointerRequests[] = {
    {"motion", "uff", noTypes},   {"motion_absolute", "uuuuu", noTypes},
    {"button", "uuu", noTypes},   {"axis", "uuf", noTypes},
    {"frame", "", noTypes},       {"axis_source", "u", noTypes},
    {"axis_stop", "uu", noTypes}, {"axis_discrete", "uufi", noTypes},
    {"destroy", "", noTypes},
};
inline const wl_interface pointerInterface = {"zwlr_virtual_pointer_v1", 1, 9, pointerRequests, 0, nullptr};
inline const wl_interface* createTypes[] = {&wl_seat_interface, &pointerInterface};
inline const wl_message managerRequests[] = {{"create_virtual_pointer", "?on", createTypes}, {"destroy", "", noTypes}};
inline const wl_interface managerInterface = {"zwlr_virtual_pointer_manager_v1", 1, 2, managerRequests, 0, nullptr};
constexpr uint32_t pointerDestroyRequest = 8;

struct Globals
{
    wl_proxy* manager = nullptr;
    wl_seat* seat = nullptr;
};

inline void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    auto* globals = static_cast<Globals*>(data);
    if (!globals->manager && std::strcmp(interface, managerInterface.name) == 0)
        globals->manager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &managerInterface, 1));
    else if (!globals->seat && std::strcmp(interface, wl_seat_interface.name) == 0)
        globals->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
}

inline void globalRemove(void*, wl_registry*, uint32_t) {}

inline const wl_registry_listener registryListener = {global, globalRemove};

} // namespace sway_pointer_detail

class SwayPointer
{
public:
    SwayPointer() = default;
    SwayPointer(const SwayPointer&) = delete;
    SwayPointer& operator=(const SwayPointer&) = delete;
    ~SwayPointer()
    {
        if (m_pointer)
            wl_proxy_marshal_flags(m_pointer, sway_pointer_detail::pointerDestroyRequest, nullptr, 1,
                                   WL_MARSHAL_FLAG_DESTROY);
        if (m_display)
            wl_display_disconnect(m_display);
    }

    // Whether the seat has the pointer now.
    bool start()
    {
        namespace detail = sway_pointer_detail;
        m_display = wl_display_connect(nullptr);
        if (!m_display)
            return false;
        detail::Globals globals;
        wl_registry* registry = wl_display_get_registry(m_display);
        wl_registry_add_listener(registry, &detail::registryListener, &globals);
        wl_display_roundtrip(m_display);
        wl_registry_destroy(registry);
        if (!globals.manager || !globals.seat)
            return false;
        m_pointer = wl_proxy_marshal_flags(globals.manager, 0, &detail::pointerInterface, 1, 0, globals.seat, nullptr);
        wl_display_roundtrip(m_display);
        wl_proxy_destroy(globals.manager);
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(globals.seat));
        // The seat's capabilities: 1 pointer, 2 keyboard.
        return fdn::testing::eventually(
            [] {
            QProcess seats;
            seats.start(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_seats")});
            seats.waitForFinished(5000);
            return seats.readAllStandardOutput().contains("\"type\": \"pointer\"");
            },
            std::chrono::seconds(5));
    }

    // A press and release of the left button at `at`, in the layout's points.
    void click(QPoint at)
    {
        seat({QStringLiteral("set"), QString::number(at.x()), QString::number(at.y())});
        seat({QStringLiteral("press"), QStringLiteral("button1")});
        seat({QStringLiteral("release"), QStringLiteral("button1")});
    }

    void moveTo(QPoint at) { seat({QStringLiteral("set"), QString::number(at.x()), QString::number(at.y())}); }

private:
    static void seat(const QStringList& cursor)
    {
        QProcess command;
        command.start(QStringLiteral("swaymsg"),
                      QStringList{QStringLiteral("seat"), QStringLiteral("-"), QStringLiteral("cursor")} + cursor);
        command.waitForFinished(5000);
    }

    wl_display* m_display = nullptr;
    wl_proxy* m_pointer = nullptr;
};

} // namespace vorela::e2e
