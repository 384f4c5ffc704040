#include "Platform/Workspace/running_applications.h"

#include "Platform/Workspace/window_properties_p.h"
#include "Platform/Workspace/workspace_system_reader.h"

#include <QFile>

#include <gio/gdesktopappinfo.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <set>

namespace Platform {

namespace {

struct Free
{
    void operator()(void* p) const { std::free(p); }
};
template<typename T>
using Freed = std::unique_ptr<T, Free>;

struct Disconnect
{
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    const Freed<xcb_intern_atom_reply_t> reply{
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr)};
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

Freed<xcb_get_property_reply_t> property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    return Freed<xcb_get_property_reply_t>{
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 1 << 16), nullptr)};
}

QByteArray valueOf(const xcb_get_property_reply_t* reply)
{
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
}

QByteArray controlGroupsOf(qint32 pid)
{
    QFile file(QStringLiteral("/proc/%1/cgroup").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(64 * 1024);
}

class X11RunningApplicationsReader final : public RunningApplicationsReader
{
public:
    std::vector<RunningApplicationEntry> runningApplications(const QString& applicationId) override
    {
        std::vector<RunningApplicationEntry> found;
        int screenNumber = 0;
        const std::unique_ptr<xcb_connection_t, Disconnect> c{xcb_connect(nullptr, &screenNumber)};
        if (!c || xcb_connection_has_error(c.get()))
            return found;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c.get()));
        for (int i = 0; i < screenNumber && screens.rem; ++i)
            xcb_screen_next(&screens);
        if (!screens.rem)
            return found;
        const xcb_atom_t clientList = atom(c.get(), "_NET_CLIENT_LIST");
        const xcb_atom_t pidAtom = atom(c.get(), "_NET_WM_PID");
        const xcb_atom_t gtkIdAtom = atom(c.get(), "_GTK_APPLICATION_ID");
        const xcb_atom_t utf8 = atom(c.get(), "UTF8_STRING");
        const auto list = property(c.get(), screens.data->root, clientList, XCB_ATOM_WINDOW);
        if (!list || list->type != XCB_ATOM_WINDOW || list->format != 32)
            return found;

        const QByteArray windows = valueOf(list.get());
        std::set<qint32> seen;
        for (qsizetype i = 0; i + 4 <= windows.size(); i += 4) {
            quint32 window = 0;
            std::memcpy(&window, windows.constData() + i, sizeof window);
            const auto pidReply = property(c.get(), window, pidAtom, XCB_ATOM_CARDINAL);
            const std::optional<qint64> pid = pidReply
                ? WindowProperties::processIdOf(pidReply->format, valueOf(pidReply.get()))
                : std::nullopt;
            if (!pid || *pid <= 0 || seen.count(qint32(*pid)))
                continue;
            ActiveWindowFacts facts;
            facts.processId = qint32(*pid);
            if (const auto gtkId = property(c.get(), window, gtkIdAtom, utf8))
                facts.gtkApplicationId =
                    WindowProperties::textOf(gtkId->format, valueOf(gtkId.get())).value_or(QString());
            if (const auto wmClass = property(c.get(), window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING)) {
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
