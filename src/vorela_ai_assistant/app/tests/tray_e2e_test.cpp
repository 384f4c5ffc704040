// The real executable's tray item, as a desktop's host sees it: a user signed in at the identity
// stand-in, the test watcher started first (the toolkit picks the tray route once, at start), the
// item found on the session bus, its icon and tooltip read, and quit clicked in its menu; then,
// with no watcher, the icon docked in an XEmbed tray and clicked with the pointer.

#include "accessible_vorela.h"
#include "read_aloud_desktop.h"

#include "StatusBar/tests/sni_host_probe.h"

#include <QMap>
#include <QProcess>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace std::chrono_literals;
using vorela::statusbar::testing::findLabel;
using vorela::statusbar::testing::LayoutItem;

TEST(TrayEndToEnd, TheItemShowsTheLogoAndItsMenuQuitsCleanly)
{
    ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "needs scripts/headless-desktop";
    vorela::statusbar::testing::SniHostProbe host;
    ASSERT_TRUE(host.start(QStringLiteral(VORELA_SNI_WATCHER)));

    const vorela::e2e::SignedInUser user;
    ASSERT_TRUE(user.stored());
    QProcess vorela;
    ASSERT_TRUE(vorela::e2e::startSignedIn(vorela, user, QStringLiteral(VORELA_EXECUTABLE)));

    ASSERT_TRUE(host.waitForItem(30s));
    EXPECT_EQ(host.toolTipTitle(), QStringLiteral("Vorela"));
    const auto icons = host.iconPixmaps();
    ASSERT_FALSE(icons.empty());
    EXPECT_EQ(icons.front().width, icons.front().height);

    const QString menuPath = host.menuPath();
    ASSERT_FALSE(menuPath.isEmpty());
    // The signed-in session is read shortly after start: the menu follows it.
    LayoutItem root;
    EXPECT_TRUE(fdn::testing::waitUntil(
        [&] {
        root = host.openMenu(menuPath);
        return findLabel(root, QStringLiteral("Open Vorela")) != nullptr;
        },
        20s));
    const LayoutItem* quit = findLabel(root, QStringLiteral("Quit Vorela"));
    ASSERT_TRUE(quit);
    host.click(menuPath, quit->id);

    EXPECT_TRUE(fdn::testing::waitUntil([&] { return vorela.state() == QProcess::NotRunning; }, 30s));
    EXPECT_EQ(vorela.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(vorela.exitCode(), 0);
    EXPECT_TRUE(vorela::e2e::logged(QStringLiteral("Termination completed")));
}

// A speed chosen in the menu is what the menu shows after a restart, before anything is read.
TEST(TrayEndToEnd, TheStoredSpeedIsTheMenusAfterARestart)
{
    ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "needs scripts/headless-desktop";
    vorela::statusbar::testing::SniHostProbe host;
    ASSERT_TRUE(host.start(QStringLiteral(VORELA_SNI_WATCHER)));
    const vorela::e2e::SignedInUser user;
    ASSERT_TRUE(user.stored());
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // The menu of the item last registered: an item the program registers again leaves the
    // earlier one's path unanswered.
    const auto menuPath = [&host] {
        host.waitForItem(0ms);
        return host.menuPath();
    };

    // The item's menu path read again at each try: a read that timed out on a loaded machine
    // would otherwise leave every try on no path.
    const auto openedMenu = [&](const QString& label, LayoutItem& root) {
        return fdn::testing::waitUntil(
            [&] {
            root = host.openMenu(menuPath());
            return findLabel(root, label) != nullptr;
            },
            30s);
    };
    const auto quit = [&](QProcess& process) {
        LayoutItem root;
        ASSERT_TRUE(openedMenu(QStringLiteral("Quit Vorela"), root));
        host.click(menuPath(), findLabel(root, QStringLiteral("Quit Vorela"))->id);
        ASSERT_TRUE(fdn::testing::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 30s));
    };

    {
        QProcess vorela;
        ASSERT_TRUE(vorela::e2e::startSignedIn(vorela, user, QStringLiteral(VORELA_EXECUTABLE)));
        ASSERT_TRUE(host.waitForItem(30s));
        const auto stored = [&] { return std::abs(vorela::e2e::storedSpeedRate(dataHome).value_or(0) - 1.2) < 0.001; };
        // Clicked once, on the layout of the signed-in menu: the stored voice arriving meanwhile
        // must not lose the click.
        LayoutItem root;
        ASSERT_TRUE(openedMenu(QStringLiteral("Open Vorela"), root));
        const LayoutItem* row = findLabel(root, QStringLiteral("1.2×"));
        ASSERT_TRUE(row);
        host.click(menuPath(), row->id);
        EXPECT_TRUE(fdn::testing::waitUntil(stored, 20s)) << "the click on 1.2× was lost";
        quit(vorela);
    }

    host.forgetItem();
    QProcess vorela;
    ASSERT_TRUE(vorela::e2e::startSignedIn(vorela, user, QStringLiteral(VORELA_EXECUTABLE)));
    ASSERT_TRUE(host.waitForItem(30s));
    LayoutItem root;
    EXPECT_TRUE(openedMenu(QStringLiteral("Speed: 1.2×"), root)) << "the menu shows another speed after the restart";
    quit(vorela);
}

// A voice chosen in the menu is the one the menu names after a restart, before anything is read,
// in the layout a host reads ahead and shows at the first right-click.
TEST(TrayEndToEnd, TheStoredVoiceIsTheMenusAfterARestart)
{
    ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "needs scripts/headless-desktop";
    vorela::statusbar::testing::SniHostProbe host;
    ASSERT_TRUE(host.start(QStringLiteral(VORELA_SNI_WATCHER)));
    const vorela::e2e::SignedInUser user;
    ASSERT_TRUE(user.stored());
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // The menu of the item last registered: an item the program registers again leaves the
    // earlier one's path unanswered.
    const auto menuPath = [&host] {
        host.waitForItem(0ms);
        return host.menuPath();
    };

    // The voice submenu and, in it, a voice row that is not the checked one.
    const auto voiceMenu = [](const LayoutItem& root) -> const LayoutItem* {
        for (const LayoutItem& item : root.children)
            if (item.label().startsWith(QStringLiteral("Voice")) && !item.children.empty())
                return &item;
        return nullptr;
    };
    const auto otherVoice = [](const LayoutItem& menu) -> const LayoutItem* {
        for (const LayoutItem& row : menu.children)
            if (row.enabled()
                && row.properties.value(QStringLiteral("toggle-type")).toString() == QLatin1String("checkmark")
                && row.properties.value(QStringLiteral("toggle-state")).toInt() == 0)
                return &row;
        return nullptr;
    };
    const auto quit = [&](QProcess& process) {
        LayoutItem root;
        ASSERT_TRUE(fdn::testing::waitUntil(
            [&] {
            root = host.openMenu(menuPath());
            return findLabel(root, QStringLiteral("Quit Vorela")) != nullptr;
            },
            30s));
        host.click(menuPath(), findLabel(root, QStringLiteral("Quit Vorela"))->id);
        ASSERT_TRUE(fdn::testing::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 30s));
    };

    QString title;
    {
        QProcess vorela;
        ASSERT_TRUE(vorela::e2e::startSignedIn(vorela, user, QStringLiteral(VORELA_EXECUTABLE)));
        ASSERT_TRUE(host.waitForItem(30s));
        const auto stored = [&] {
            return vorela::e2e::storedSetting(dataHome, QStringLiteral("playback.voiceId")).toString();
        };
        const QString before = stored();
        // Clicked once, on the layout of the signed-in menu: the stored voice arriving meanwhile
        // must not lose the click.
        const LayoutItem* row = nullptr;
        LayoutItem opened;
        ASSERT_TRUE(fdn::testing::waitUntil(
            [&] {
            opened = host.openMenu(menuPath());
            const LayoutItem* menu = voiceMenu(opened);
            row = menu && findLabel(opened, QStringLiteral("Open Vorela")) ? otherVoice(*menu) : nullptr;
            return row != nullptr;
            },
            30s))
            << "the menu lists no other voice";
        host.click(menuPath(), row->id);
        ASSERT_TRUE(fdn::testing::waitUntil([&] { return stored() != before; }, 20s))
            << "the click on another voice was lost";
        ASSERT_TRUE(fdn::testing::waitUntil(
            [&] {
            const LayoutItem root = host.openMenu(menuPath());
            const LayoutItem* menu = voiceMenu(root);
            title = menu ? menu->label() : QString();
            return title.startsWith(QStringLiteral("Voice: "));
            },
            20s))
            << title.toStdString();
        quit(vorela);
    }

    host.forgetItem();
    QProcess vorela;
    ASSERT_TRUE(vorela::e2e::startSignedIn(vorela, user, QStringLiteral(VORELA_EXECUTABLE)));
    ASSERT_TRUE(host.waitForItem(30s));
    // Read as a host reads it ahead: no opening rebuilds it.
    QString shown;
    EXPECT_TRUE(fdn::testing::waitUntil(
        [&] {
        const LayoutItem root = host.layout(menuPath());
        const LayoutItem* menu = voiceMenu(root);
        shown = menu ? menu->label() : QString();
        return shown == title;
        },
        30s))
        << "the menu names " << shown.toStdString() << " after the restart, not " << title.toStdString();
    quit(vorela);
}

namespace {

// A microphone source of the test sound server for as long as it lives: a copy of the test sink's
// output under a name of its own, as a plugged-in microphone appears and goes.
class PluggedMicrophone
{
public:
    explicit PluggedMicrophone(const QString& description)
    {
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"),
                    {QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                     QStringLiteral("master=testsink.monitor"), QStringLiteral("source_name=plugged") + description,
                     QStringLiteral("source_properties=device.description=") + description});
        pactl.waitForFinished(5000);
        m_module = QString::fromUtf8(pactl.readAllStandardOutput()).trimmed();
    }
    ~PluggedMicrophone() { unplug(); }
    bool plugged() const { return !m_module.isEmpty(); }
    void unplug()
    {
        if (m_module.isEmpty())
            return;
        QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("unload-module"), m_module});
        m_module.clear();
    }

private:
    QString m_module;
};

const LayoutItem* microphoneMenu(const LayoutItem& root)
{
    for (const LayoutItem& item : root.children)
        if (item.label() == QStringLiteral("Microphone"))
            return &item;
    return nullptr;
}

QStringList rows(const LayoutItem* menu)
{
    QStringList labels;
    if (menu) {
        for (const LayoutItem& row : menu->children)
            if (!row.label().isEmpty())
                labels << row.label();
    }
    return labels;
}

bool checked(const LayoutItem* menu, const QString& label)
{
    const LayoutItem* row = menu ? findLabel(*menu, label) : nullptr;
    return row && row->properties.value(QStringLiteral("toggle-state")).toInt() == 1;
}

} // namespace

// The Microphone submenu lists the sound server's microphones, follows one plugged in and taken
// out, and a choice there is the one the settings page keeps.
TEST(TrayEndToEnd, TheMicrophoneMenuListsTheMicrophonesAndSavesTheChoice)
{
    ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "needs scripts/headless-desktop";
    vorela::statusbar::testing::SniHostProbe host;
    ASSERT_TRUE(host.start(QStringLiteral(VORELA_SNI_WATCHER)));
    const vorela::e2e::SignedInUser user;
    ASSERT_TRUE(user.stored());
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    QProcess vorela;
    ASSERT_TRUE(vorela::e2e::startSignedIn(vorela, user, QStringLiteral(VORELA_EXECUTABLE)));
    ASSERT_TRUE(host.waitForItem(30s));
    const QString menuPath = host.menuPath();
    QStringList listed;
    const auto lists = [&](const std::function<bool(const QStringList&)>& wanted) {
        return fdn::testing::waitUntil(
            [&] {
            listed = rows(microphoneMenu(host.openMenu(menuPath)));
            return wanted(listed);
            },
            30s);
    };

    EXPECT_TRUE(lists([](const QStringList& labels) {
        return labels.contains(QStringLiteral("Automatic")) && labels.contains(QStringLiteral("TestMic"));
    })) << "the submenu lists: "
        << listed.join(QStringLiteral(", ")).toStdString();

    PluggedMicrophone plugged(QStringLiteral("DeskMic"));
    ASSERT_TRUE(plugged.plugged());
    ASSERT_TRUE(lists([](const QStringList& labels) { return labels.contains(QStringLiteral("DeskMic")); }))
        << "a microphone plugged in is not listed: " << listed.join(QStringLiteral(", ")).toStdString();

    const auto stored = [&] {
        return vorela::e2e::storedSetting(dataHome, QStringLiteral("dictation.microphoneDeviceUID")).toString();
    };
    const QString before = stored();
    LayoutItem root = host.openMenu(menuPath);
    const LayoutItem* desk = findLabel(root, QStringLiteral("DeskMic"));
    ASSERT_TRUE(desk);
    host.click(menuPath, desk->id);
    EXPECT_TRUE(fdn::testing::waitUntil([&] { return !stored().isEmpty() && stored() != before; }, 20s))
        << "the choice was not saved";
    EXPECT_TRUE(fdn::testing::waitUntil(
        [&] {
        root = host.openMenu(menuPath);
        return checked(microphoneMenu(root), QStringLiteral("DeskMic"))
            && !checked(microphoneMenu(root), QStringLiteral("Automatic"));
        },
        20s))
        << "the menu does not show the choice";

    plugged.unplug();
    EXPECT_TRUE(lists([](const QStringList& labels) {
        return !labels.contains(QStringLiteral("DeskMic")) && labels.contains(QStringLiteral("TestMic"));
    })) << "a microphone taken out is still listed: "
        << listed.join(QStringLiteral(", ")).toStdString();

    root = host.openMenu(menuPath);
    const LayoutItem* automatic = findLabel(root, QStringLiteral("Automatic"));
    ASSERT_TRUE(automatic);
    host.click(menuPath, automatic->id);
    EXPECT_TRUE(fdn::testing::waitUntil([&] { return stored().isEmpty(); }, 20s)) << stored().toStdString();
    root = host.openMenu(menuPath);
    const LayoutItem* quit = findLabel(root, QStringLiteral("Quit Vorela"));
    ASSERT_TRUE(quit);
    host.click(menuPath, quit->id);
    EXPECT_TRUE(fdn::testing::waitUntil([&] { return vorela.state() == QProcess::NotRunning; }, 30s));
}

namespace {

using vorela::e2e::button;
using vorela::e2e::RunningVorela;

// The frames of the process's shown windows.
QList<QRect> shownWindows(qint64 pid)
{
    QList<QRect> frames;
    QProcess search;
    search.start(
        QStringLiteral("xdotool"),
        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)});
    search.waitForFinished(3000);
    for (const QByteArray& id : search.readAllStandardOutput().split('\n')) {
        if (id.trimmed().isEmpty())
            continue;
        QProcess geometry;
        geometry.start(
            QStringLiteral("xdotool"),
            {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::fromLatin1(id.trimmed())});
        geometry.waitForFinished(3000);
        QMap<QByteArray, int> values;
        for (const QByteArray& line : geometry.readAllStandardOutput().split('\n')) {
            const qsizetype equals = line.indexOf('=');
            if (equals > 0)
                values.insert(line.left(equals), line.mid(equals + 1).toInt());
        }
        frames.append(QRect(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT")));
    }
    return frames;
}

// The docked icon: the one small window of the process (trayer gives it its height less a border).
std::optional<QRect> dockedIcon(qint64 pid)
{
    for (const QRect& frame : shownWindows(pid)) {
        if (frame.width() > 0 && frame.height() > 0 && frame.width() <= 32 && frame.height() <= 32)
            return frame;
    }
    return std::nullopt;
}

// Whether the status menu is up: a window of ours, not shown before, that opened at the pointer
// on the icon (the mini player that a reading brings has its own place). Pop-ups are not in the
// accessibility tree (the toolkit leaves them out), so the display is asked.
bool menuShown(qint64 pid, const QList<QRect>& before, QRect icon)
{
    for (const QRect& frame : shownWindows(pid)) {
        if (!before.contains(frame) && frame.height() > 60 && frame.adjusted(-8, -8, 8, 8).contains(icon.center()))
            return true;
    }
    return false;
}

// The pointer first rests on the icon, so the click is not the one that brings it in.
bool clickAt(QPoint point, int buttonNumber)
{
    if (QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())})
        != 0)
        return false;
    fdn::testing::waitUntil([] { return false; }, 300ms);
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("click"), QString::number(buttonNumber)}) == 0;
}

} // namespace

// No watcher on the bus: the item docks in trayer. A left click opens the menu until the look
// with the play button is picked, then it reads the selection; a right click always opens the menu.
TEST(TrayEndToEnd, UnderAnXEmbedTrayTheIconOpensTheMenuAndPlaysOnceThePlayButtonShows)
{
    ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "needs scripts/headless-desktop";
    ASSERT_TRUE(Platform::Accessibility::testing::setAccessibilityEnabled(true));
    const QString sentence = QStringLiteral("The ferry leaves the harbour at seven and returns before dark.");
    vorela::e2e::Desktop desktop;
    vorela::e2e::Monitor monitor;
    vorela::e2e::GtkTarget target;
    ASSERT_TRUE(desktop.start());
    ASSERT_TRUE(monitor.start());
    ASSERT_TRUE(target.start(sentence, 0, int(sentence.size())));
    QProcess trayer;
    trayer.start(QStringLiteral("trayer"),
                 {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                  QStringLiteral("right"), QStringLiteral("--height"), QStringLiteral("22"),
                  QStringLiteral("--widthtype"), QStringLiteral("request")});
    ASSERT_TRUE(trayer.waitForStarted()) << "trayer is missing (scripts/bootstrap installs it)";

    const vorela::e2e::SignedInUser user;
    ASSERT_TRUE(user.stored());
    RunningVorela vorela(user);
    ASSERT_TRUE(vorela.started()) << vorela.error();
    ASSERT_TRUE(fdn::testing::eventually([&] { return vorela::e2e::shortcutsListen(vorela.logs()); }, 30s));
    std::optional<QRect> icon;
    ASSERT_TRUE(fdn::testing::eventually([&] { return (icon = dockedIcon(vorela.processId())).has_value(); }, 20s));

    // The default look has no play button: a left click opens the menu, as a right click does.
    const QList<QRect> before = shownWindows(vorela.processId());
    for (const int buttonNumber : {1, 3}) {
        ASSERT_TRUE(clickAt(icon->center(), buttonNumber));
        EXPECT_TRUE(fdn::testing::eventually([&] { return menuShown(vorela.processId(), before, *icon); }, 10s))
            << "button " << buttonNumber;
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
        EXPECT_TRUE(fdn::testing::eventually([&] { return !menuShown(vorela.processId(), before, *icon); }, 10s));
    }

    ASSERT_TRUE(vorela.click(button, QStringLiteral("Settings")));
    ASSERT_TRUE(vorela.click(button, QStringLiteral("Icon and play button")));

    // With the play button a left click is the play zone: the GTK field's selection is heard, and
    // no menu opens.
    ASSERT_TRUE(vorela::e2e::focusWindow(target.window()));
    const auto clicked = vorela::e2e::Monitor::Clock::now();
    ASSERT_TRUE(clickAt(icon->center(), 1));
    EXPECT_TRUE(monitor.waitForSound(clicked, 30s)) << vorela.logs().toStdString();
    EXPECT_FALSE(menuShown(vorela.processId(), before, *icon));

    EXPECT_TRUE(vorela.quit());
    trayer.kill();
    trayer.waitForFinished();
}
