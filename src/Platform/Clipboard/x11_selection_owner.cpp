#include "Platform/Clipboard/x11_selection_owner_p.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <tuple>
#include <vector>

// Xlib last: its macros clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>

namespace Platform::Clipboard {
namespace {

// How far up the window tree a child window's program is looked for.
constexpr int maxAncestors = 8;

struct Property
{
    xcb_atom_t type = XCB_ATOM_NONE;
    int format = 0;
    QByteArray data;
};

std::optional<Property> property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    if (!reply)
        return std::nullopt;
    Property value;
    value.type = reply->type;
    value.format = reply->format;
    value.data = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                            xcb_get_property_value_length(reply));
    std::free(reply);
    if (value.type == XCB_ATOM_NONE)
        return std::nullopt;
    return value;
}

std::optional<quint32> cardinal(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    const std::optional<Property> value = property(connection, window, name);
    if (!value || value->type != type || value->format != 32 || value->data.size() < 4)
        return std::nullopt;
    quint32 number = 0;
    std::memcpy(&number, value->data.constData(), 4);
    return number;
}

xcb_window_t parentOf(xcb_connection_t* connection, xcb_window_t window, xcb_window_t& root)
{
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    if (!tree)
        return XCB_WINDOW_NONE;
    const xcb_window_t parent = tree->parent;
    root = tree->root;
    std::free(tree);
    return parent;
}

} // namespace

std::pair<QString, QString> windowClassParts(const QByteArray& value)
{
    const QList<QByteArray> parts = value.split('\0');
    return {QString::fromLatin1(parts.value(0)), QString::fromLatin1(parts.value(1))};
}

ClientProcessQuery::ClientProcessQuery(const std::string& display)
    : m_display(XOpenDisplay(display.empty() ? nullptr : display.c_str()))
{
}

ClientProcessQuery::~ClientProcessQuery()
{
    if (m_display)
        XCloseDisplay(m_display);
}

qint32 ClientProcessQuery::processOf(xcb_window_t window)
{
    if (!m_display)
        return 0;
    XResClientIdSpec wanted{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* values = nullptr;
    qint32 pid = 0;
    if (XResQueryClientIds(m_display, 1, &wanted, &count, &values) == Success) {
        for (long i = 0; i < count && pid <= 0; ++i) {
            if (XResGetClientIdType(&values[i]) == XRES_CLIENT_ID_PID)
                pid = qint32(XResGetClientPid(&values[i]));
        }
        XResClientIdsDestroy(count, values);
    }
    return pid > 0 ? pid : 0;
}

SelectionOwner describeSelectionOwner(xcb_connection_t* connection, xcb_window_t owner,
                                      const std::function<xcb_atom_t(const QByteArray&)>& atom,
                                      const std::function<qint32(xcb_window_t)>& clientProcess)
{
    SelectionOwner found;
    found.window = owner;
    const xcb_atom_t pidAtom = atom("_NET_WM_PID");
    const xcb_atom_t leaderAtom = atom("WM_CLIENT_LEADER");

    // The owner, its client leader, then its ancestors below the root (a child window of the
    // program's top-level window, as terminals own their selection).
    std::vector<xcb_window_t> candidates{owner};
    if (const std::optional<quint32> leader = cardinal(connection, owner, leaderAtom, XCB_ATOM_WINDOW);
        leader && *leader != owner && *leader != XCB_WINDOW_NONE)
        candidates.push_back(*leader);
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_window_t current = owner;
    for (int i = 0; i < maxAncestors; ++i) {
        const xcb_window_t parent = parentOf(connection, current, root);
        if (parent == XCB_WINDOW_NONE || parent == root)
            break;
        candidates.push_back(parent);
        current = parent;
    }
    for (const xcb_window_t window : candidates) {
        if (found.processId <= 0) {
            if (const std::optional<quint32> pid = cardinal(connection, window, pidAtom, XCB_ATOM_CARDINAL))
                found.processId = qint32(*pid);
        }
        if (found.windowInstance.isEmpty() && found.windowClass.isEmpty()) {
            const std::optional<Property> wmClass = property(connection, window, XCB_ATOM_WM_CLASS);
            if (wmClass && wmClass->format == 8)
                std::tie(found.windowInstance, found.windowClass) = windowClassParts(wmClass->data);
        }
        if (found.processId > 0 && !(found.windowInstance.isEmpty() && found.windowClass.isEmpty()))
            break;
    }

    // A bare window of a program's second connection names nothing; the server knows the
    // process of a local client.
    if (found.processId <= 0 && clientProcess)
        found.processId = clientProcess(owner);

    // Every window of one X client carries the client's resource base: the bits above the mask.
    if (root == XCB_WINDOW_NONE)
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const std::optional<quint32> active = cardinal(connection, root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    const quint32 mask = xcb_get_setup(connection)->resource_id_mask;
    found.ownedByActiveClient = active && *active != XCB_WINDOW_NONE && (*active & ~mask) == (owner & ~mask);
    return found;
}

} // namespace Platform::Clipboard
