#include "Platform/Workspace/running_applications.h"

#include "Platform/Workspace/window_properties_p.h"
#include "Platform/Workspace/workspace_system_reader.h"
#include "Platform/Workspace/xcb_reads_p.h"

#include <QFile>

#include <gio/gdesktopappinfo.h>
#include <cstring>
#include <optional>
#include <set>

namespace Platform {

namespace {

using namespace XcbReads;

QByteArray controlGroupsOf(qint32 pid)
{
    QFile file(QStringLiteral("/proc/%1/cgroup").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(64 * 1024);
}

std::optional<xcb_window_t> windowProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name)
{
    const auto reply = property(c, window, name, XCB_ATOM_WINDOW);
    if (!reply || reply->type != XCB_ATOM_WINDOW || reply->format != 32
        || xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    xcb_window_t value = XCB_WINDOW_NONE;
    std::memcpy(&value, xcb_get_property_value(reply.get()), sizeof value);
    return value;
}

// A window manager that has quit leaves its client list on the root; only a running one keeps its
// check window, which names itself.
bool windowManagerRuns(xcb_connection_t* c, xcb_window_t root)
{
    const xcb_atom_t check = atom(c, "_NET_SUPPORTING_WM_CHECK");
    const std::optional<xcb_window_t> window = windowProperty(c, root, check);
    return window && *window != XCB_WINDOW_NONE && windowProperty(c, *window, check) == window;
}

// The running window manager's client list, oldest first; without one, the root's mapped
// children, which are then the clients themselves.
std::vector<quint32> clientWindows(xcb_connection_t* c, xcb_window_t root, xcb_atom_t clientList)
{
    std::vector<quint32> windows;
    if (const auto list = windowManagerRuns(c, root) ? property(c, root, clientList, XCB_ATOM_WINDOW)
                                                     : Freed<xcb_get_property_reply_t>{};
        list && list->type == XCB_ATOM_WINDOW && list->format == 32) {
        const QByteArray value = valueOf(list.get());
        for (qsizetype i = 0; i + 4 <= value.size(); i += 4) {
            quint32 window = 0;
            std::memcpy(&window, value.constData() + i, sizeof window);
            windows.push_back(window);
        }
        return windows;
    }
    const Freed<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr)};
    if (!tree)
        return windows;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    // Every request first, then the replies: one round trip, not one per window.
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    cookies.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        cookies.push_back(xcb_get_window_attributes(c, children[i]));
    for (int i = 0; i < count; ++i) {
        const Freed<xcb_get_window_attributes_reply_t> attributes{
            xcb_get_window_attributes_reply(c, cookies[std::size_t(i)], nullptr)};
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && !attributes->override_redirect)
            windows.push_back(children[i]);
    }
    return windows;
}

class X11RunningApplicationsReader final : public RunningApplicationsReader
{
public:
    std::vector<RunningApplicationEntry> runningApplications(const QString& applicationId) override
    {
        std::vector<RunningApplicationEntry> found;
        xcb_window_t root = XCB_WINDOW_NONE;
        const Connection c = connectToRoot(root);
        if (!c)
            return found;
        const xcb_atom_t clientList = atom(c.get(), "_NET_CLIENT_LIST");
        const xcb_atom_t pidAtom = atom(c.get(), "_NET_WM_PID");
        const xcb_atom_t gtkIdAtom = atom(c.get(), "_GTK_APPLICATION_ID");
        const xcb_atom_t utf8 = atom(c.get(), "UTF8_STRING");
        const std::vector<quint32> windows = clientWindows(c.get(), root, clientList);
        struct Requests
        {
            xcb_get_property_cookie_t pid;
            xcb_get_property_cookie_t gtkId;
            xcb_get_property_cookie_t wmClass;
        };
        // Every request first, then the replies: one round trip, not three per window.
        std::vector<Requests> requests;
        requests.reserve(windows.size());
        for (const quint32 window : windows) {
            requests.push_back({xcb_get_property(c.get(), 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1),
                                xcb_get_property(c.get(), 0, window, gtkIdAtom, utf8, 0, 1 << 16),
                                xcb_get_property(c.get(), 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 1 << 16)});
        }
        std::set<qint32> seen;
        for (const Requests& request : requests) {
            const Freed<xcb_get_property_reply_t> pidReply{xcb_get_property_reply(c.get(), request.pid, nullptr)};
            const Freed<xcb_get_property_reply_t> gtkId{xcb_get_property_reply(c.get(), request.gtkId, nullptr)};
            const Freed<xcb_get_property_reply_t> wmClass{xcb_get_property_reply(c.get(), request.wmClass, nullptr)};
            const std::optional<qint64> pid = pidReply
                ? WindowProperties::processIdOf(pidReply->format, valueOf(pidReply.get()))
                : std::nullopt;
            if (!pid || *pid <= 0 || seen.count(qint32(*pid)))
                continue;
            ActiveWindowFacts facts;
            facts.processId = qint32(*pid);
            if (gtkId)
                facts.gtkApplicationId =
                    WindowProperties::textOf(gtkId->format, valueOf(gtkId.get())).value_or(QString());
            if (wmClass) {
                // "instance\0class\0"
                const QList<QByteArray> parts = valueOf(wmClass.get()).split('\0');
                facts.windowInstance = parts.value(0).isEmpty() ? QString() : QString::fromLatin1(parts.value(0));
                const QByteArray windowClass = parts.value(1).isEmpty() ? parts.value(0) : parts.value(1);
                facts.windowClass = QString::fromLatin1(windowClass);
            }
            const std::optional<QString> id = applicationIdOf(facts, controlGroupsOf(qint32(*pid)));
            if (id != applicationId)
                continue;
            seen.insert(qint32(*pid));
            found.push_back({qint32(*pid), *id, facts.windowClass});
        }
        return found;
    }

    std::optional<QString> desktopEntryName(const QString& applicationId) override
    {
        if (applicationId.isEmpty() || applicationId.contains(QLatin1Char('/')))
            return std::nullopt;
        const QByteArray desktopId = (applicationId + QStringLiteral(".desktop")).toUtf8();
        GDesktopAppInfo* info = g_desktop_app_info_new(desktopId.constData());
        if (!info)
            return std::nullopt;
        std::optional<QString> name;
        if (const char* display = g_app_info_get_display_name(G_APP_INFO(info)); display && *display)
            name = QString::fromUtf8(display);
        g_object_unref(info);
        return name;
    }
};

} // namespace

std::shared_ptr<RunningApplicationsReader> systemRunningApplicationsReader()
{
    return std::make_shared<X11RunningApplicationsReader>();
}

} // namespace Platform
