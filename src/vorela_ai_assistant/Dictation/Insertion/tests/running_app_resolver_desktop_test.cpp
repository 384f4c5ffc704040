// Running applications found on a real X11 desktop and named by a desktop entry installed in a
// temporary data folder, in the language LANGUAGE asks for; the accessibility name and the
// window class where no entry is installed.
#include "Dictation/Insertion/running_app_resolver.h"

#include "Dictation/Insertion/tests/accessibility_desktop_test.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

namespace vorela {
namespace {

namespace Bus = Platform::Accessibility;
using namespace AccessibilityKit;
using namespace std::chrono_literals;

// GLib reads the data folders once per process, so they are set before its first use.
class RunningAppResolverDesktopTest : public testing::AccessibilityDesktopTest
{
protected:
    static void SetUpTestSuite()
    {
        dataDir = new QTemporaryDir;
        QDir(dataDir->path()).mkpath(QStringLiteral("home/applications"));
        QDir(dataDir->path()).mkpath(QStringLiteral("system/applications"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataDir->filePath(QStringLiteral("home"))));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(dataDir->filePath(QStringLiteral("system"))));
    }
    static void TearDownTestSuite()
    {
        delete dataDir;
        dataDir = nullptr;
    }

    static void installEntry(const QString& id)
    {
        QFile file(dataDir->filePath(QStringLiteral("system/applications/%1.desktop").arg(id)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Desktop Entry]\nType=Application\nExec=true\nName=Test Field\nName[de]=Testfeld\n"
                   "Name[fr]=Champ d'essai\n");
    }

    // The application id the reader gives the started target: its window class.
    std::optional<Platform::RunningApplicationEntry> started(Bus::testing::TextTarget& target,
                                                             quint32* windowId = nullptr)
    {
        const std::optional<Bus::testing::FocusedTarget> focused = startFocused(
            target, {QStringLiteral("--text"), QStringLiteral("x")});
        if (!focused)
            return std::nullopt;
        if (windowId)
            *windowId = focused->window.toUInt(nullptr, 0);
        const QDeadlineTimer deadline(5s);
        while (!deadline.hasExpired()) {
            for (const QString& id :
                 {QStringLiteral("Vorela_gtk_text_target"), QStringLiteral("vorela_gtk_text_target")}) {
                for (const Platform::RunningApplicationEntry& entry : reader->runningApplications(id)) {
                    if (entry.processIdentifier == qint32(target.processId()))
                        return entry;
                }
            }
            QThread::msleep(20);
        }
        ADD_FAILURE() << "the target's window is not in the client list";
        return std::nullopt;
    }

    static inline QTemporaryDir* dataDir = nullptr;
    std::shared_ptr<Platform::RunningApplicationsReader> reader = Platform::systemRunningApplicationsReader();
    RunningAppResolver resolver{reader, RunningAppResolver::accessibilityNameThrough(access)};
};

TEST_F(RunningAppResolverDesktopTest, TheDesktopEntryNamesTheApplicationInTheUsersLanguage)
{
    Bus::testing::TextTarget first;
    const std::optional<Platform::RunningApplicationEntry> entry = started(first);
    ASSERT_TRUE(entry);
    Bus::testing::TextTarget second;
    ASSERT_TRUE(started(second));
    EXPECT_EQ(reader->runningApplications(entry->applicationId).size(), 2U) << "one entry per process";
    installEntry(entry->applicationId);

    const QByteArray language = qgetenv("LANGUAGE");
    qputenv("LANGUAGE", "de");
    EXPECT_EQ(resolver.localizedName(entry->applicationId, QStringLiteral("test")), QStringLiteral("Testfeld"));
    qputenv("LANGUAGE", "fr:de");
    EXPECT_EQ(resolver.localizedName(entry->applicationId, QStringLiteral("test")), QStringLiteral("Champ d'essai"));
    qputenv("LANGUAGE", "C");
    EXPECT_EQ(resolver.localizedName(entry->applicationId, QStringLiteral("test")), QStringLiteral("Test Field"));
    qputenv("LANGUAGE", language);

    EXPECT_EQ(resolver.localizedName(QStringLiteral("org.vorela.NotRunning"), QStringLiteral("test")), std::nullopt);
}

TEST_F(RunningAppResolverDesktopTest, WithoutAnEntryTheAccessibilityNameThenTheWindowClass)
{
    Bus::testing::TextTarget target;
    const std::optional<Platform::RunningApplicationEntry> entry = started(target);
    ASSERT_TRUE(entry);
    ASSERT_EQ(reader->desktopEntryName(entry->applicationId + QStringLiteral("-none")), std::nullopt);
    EXPECT_FALSE(entry->windowClass.isEmpty());

    const RunningAppResolver::AccessibilityName accessibilityName = RunningAppResolver::accessibilityNameThrough(
        access);
    const std::optional<QString> busName = accessibilityName(entry->processIdentifier);
    ASSERT_TRUE(busName) << "GTK names its application on the bus";
    EXPECT_EQ(*busName, QStringLiteral("vorela_gtk_text_target"));

    // Under another id the same process has no entry: the name comes from the bus.
    class Renamed final : public Platform::RunningApplicationsReader
    {
    public:
        explicit Renamed(Platform::RunningApplicationEntry entry) : m_entry(std::move(entry)) {}
        std::vector<Platform::RunningApplicationEntry> runningApplications(const QString&) override
        {
            return {m_entry};
        }
        std::optional<QString> desktopEntryName(const QString&) override { return std::nullopt; }

    private:
        Platform::RunningApplicationEntry m_entry;
    };
    RunningAppResolver named(std::make_shared<Renamed>(*entry), accessibilityName);
    EXPECT_EQ(named.localizedName(QStringLiteral("any"), QStringLiteral("test")), *busName);
    ASSERT_TRUE(target.hang());
    RunningAppResolver hung(std::make_shared<Renamed>(*entry), accessibilityName);
    EXPECT_EQ(hung.localizedName(QStringLiteral("any"), QStringLiteral("test")), entry->windowClass)
        << "a hung application is named by its window class";
}

// Sets the root window's client list as a window manager would, with its check window while
// `running`, else as one that has quit leaves it; removes both when done.
class ClientList
{
public:
    explicit ClientList(const std::vector<quint32>& windows, bool running = true)
    {
        int screen = 0;
        m_connection = xcb_connect(nullptr, &screen);
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screen && screens.rem; ++i)
            xcb_screen_next(&screens);
        m_root = screens.data->root;
        const QByteArray name("_NET_CLIENT_LIST");
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(name.size()), name.constData()), nullptr);
        m_atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_root, m_atom, XCB_ATOM_WINDOW, 32,
                            uint32_t(windows.size()), windows.data());
        const QByteArray checkName("_NET_SUPPORTING_WM_CHECK");
        reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(checkName.size()), checkName.constData()), nullptr);
        m_checkAtom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        // A quit manager's check window is gone: the root names a window that does not exist.
        xcb_window_t named = xcb_generate_id(m_connection);
        if (running) {
            m_checkWindow = named;
            xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_checkWindow, m_root, -1, -1, 1, 1, 0,
                              XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_checkWindow, m_checkAtom, XCB_ATOM_WINDOW, 32, 1,
                                &m_checkWindow);
        }
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_root, m_checkAtom, XCB_ATOM_WINDOW, 32, 1, &named);
        sync();
    }
    ~ClientList()
    {
        xcb_delete_property(m_connection, m_root, m_atom);
        xcb_delete_property(m_connection, m_root, m_checkAtom);
        if (m_checkWindow != XCB_WINDOW_NONE)
            xcb_destroy_window(m_connection, m_checkWindow);
        sync();
        xcb_disconnect(m_connection);
    }
    ClientList(const ClientList&) = delete;
    ClientList& operator=(const ClientList&) = delete;

private:
    // A round trip: the server has handled everything sent before.
    void sync() { std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_atom_t m_atom = XCB_ATOM_NONE;
    xcb_atom_t m_checkAtom = XCB_ATOM_NONE;
    xcb_window_t m_checkWindow = XCB_WINDOW_NONE;
};

TEST_F(RunningAppResolverDesktopTest, AWindowManagersClientListIsWhatCounts)
{
    Bus::testing::TextTarget first;
    const std::optional<Platform::RunningApplicationEntry> entry = started(first);
    ASSERT_TRUE(entry);
    Bus::testing::TextTarget second;
    quint32 secondWindow = 0;
    ASSERT_TRUE(started(second, &secondWindow));
    ASSERT_NE(secondWindow, 0U);

    {
        const ClientList list({secondWindow});
        const std::vector<Platform::RunningApplicationEntry> listed = reader->runningApplications(entry->applicationId);
        ASSERT_EQ(listed.size(), 1U) << "only the windows the window manager lists";
        EXPECT_EQ(listed.front().processIdentifier, qint32(second.processId()));
        EXPECT_EQ(listed.front().windowClass, entry->windowClass);
    }
    const ClientList leftBehind({secondWindow}, false);
    EXPECT_EQ(reader->runningApplications(entry->applicationId).size(), 2U)
        << "the list of a window manager that has quit is not read";
}

} // namespace
} // namespace vorela
