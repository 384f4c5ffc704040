#include "Platform/ScreenshotShortcut/screenshot_shortcut.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>

using namespace Platform::ScreenshotShortcut;
using Status = BindingReading::Status;

namespace {

constexpr std::uint32_t printKey = 0xff61;

QString writeFile(const QTemporaryDir& directory, const QString& name, const QByteArray& content)
{
    const QString path = directory.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return path;
}

// A process environment as the kernel shows it: entries each ended by a zero byte.
QByteArray environOf(std::initializer_list<const char*> entries)
{
    QByteArray text;
    for (const char* entry : entries)
        text.append(entry).append('\0');
    return text;
}

} // namespace

TEST(BindingTextTest, AcceleratorsAndKeySequences)
{
    EXPECT_EQ(parseAccelerator(QStringLiteral("<Ctrl><Shift>Print")),
              (KeyBinding{printKey, ModifierMask::control | ModifierMask::shift}));
    EXPECT_EQ(parseAccelerator(QStringLiteral("<Primary><Alt>s")),
              (KeyBinding{0x73, ModifierMask::control | ModifierMask::alt}));
    EXPECT_EQ(parseAccelerator(QStringLiteral("Print")), (KeyBinding{printKey, 0}));
    EXPECT_EQ(parseKeySequence(QStringLiteral("Meta+Shift+Print")),
              (KeyBinding{printKey, ModifierMask::super | ModifierMask::shift}));
    EXPECT_EQ(parseKeySequence(QStringLiteral("Ctrl+Alt+S")),
              (KeyBinding{0x73, ModifierMask::control | ModifierMask::alt}));
    for (const char* bad : {"", "<Hyper>Print", "<Ctrl>NoSuchKey", "<Ctrl>"})
        EXPECT_EQ(parseAccelerator(QString::fromLatin1(bad)), std::nullopt) << bad;
    for (const char* bad : {"", "Ctrl+", "Hyper+Print", "Ctrl+NoSuchKey"})
        EXPECT_EQ(parseKeySequence(QString::fromLatin1(bad)), std::nullopt) << bad;
}

TEST(GnomeBindingTest, AnEmptyListIsASwitchedOffShortcut)
{
    const auto on = gnomeBindingFromValue({QStringLiteral("<Ctrl><Shift>Print")});
    EXPECT_EQ(on.status, Status::found);
    EXPECT_TRUE(on.enabled);
    EXPECT_EQ(on.binding.keysym, printKey);
    const auto off = gnomeBindingFromValue({});
    EXPECT_EQ(off.status, Status::found);
    EXPECT_FALSE(off.enabled);
    EXPECT_EQ(gnomeBindingFromValue({QStringLiteral("<Bogus>x")}).status, Status::invalidEntry);
}

TEST(KdeBindingTest, SpectaclesRegionShortcut)
{
    QTemporaryDir directory;
    struct Row
    {
        const char* name;
        QByteArray content;
        Status status;
        bool enabled;
        KeyBinding binding;
    };
    const Row rows[] = {
        {"bound",
         "[kwin]\nRectangularRegionScreenShot=Meta+R,none,x\n[org.kde.spectacle.desktop]\n"
         "_launch=Print,Print,Spectacle\nRectangularRegionScreenShot=Meta+Shift+Print\tCtrl+Print,"
         "Meta+Shift+Print,Capture Rectangular Region\n",
         Status::found,
         true,
         {printKey, ModifierMask::super | ModifierMask::shift}},
        {"older group name",
         "[spectacle.desktop]\nRectangularRegionScreenShot=Ctrl+Print,none,Region\n",
         Status::found,
         true,
         {printKey, ModifierMask::control}},
        {"switched off",
         "[org.kde.spectacle.desktop]\nRectangularRegionScreenShot=none,Meta+Shift+Print,Region\n",
         Status::found,
         false,
         {}},
        {"no entry", "[org.kde.spectacle.desktop]\n_launch=Print,Print,Spectacle\n", Status::noEntry, false, {}},
        {"unreadable key",
         "[org.kde.spectacle.desktop]\nRectangularRegionScreenShot=Hyper+Q,none,Region\n",
         Status::invalidEntry,
         false,
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto reading = readKdeBinding(writeFile(directory, QStringLiteral("kglobalshortcutsrc"), row.content));
        EXPECT_EQ(reading.status, row.status);
        EXPECT_EQ(reading.enabled, row.enabled);
        EXPECT_EQ(reading.binding, row.binding);
    }
    EXPECT_EQ(readKdeBinding(directory.filePath(QStringLiteral("missing"))).status, Status::unreadable);
}

TEST(ScreenshotToolTest, DesktopsAndTheirTools)
{
    qputenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    EXPECT_EQ(currentDesktop(), Desktop::gnome);
    qputenv("XDG_CURRENT_DESKTOP", "KDE");
    EXPECT_EQ(currentDesktop(), Desktop::kde);
    EXPECT_EQ(screenshotToolOf(Desktop::kde)->processNames, QStringList{QStringLiteral("spectacle")});
    qputenv("XDG_CURRENT_DESKTOP", "XFCE");
    EXPECT_EQ(currentDesktop(), Desktop::other);
    EXPECT_EQ(screenshotToolOf(Desktop::other), std::nullopt);
    EXPECT_EQ(readCurrentBinding().status, Status::unreadable);
}

TEST(ProcessProbeTest, FindsAProcessByItsCommandName)
{
    QTemporaryDir proc;
    QDir(proc.path()).mkpath(QStringLiteral("42"));
    QDir(proc.path()).mkpath(QStringLiteral("self"));
    writeFile(proc, QStringLiteral("42/comm"), "spectacle\n");
    writeFile(proc, QStringLiteral("42/environ"), environOf({"HOME=/home/u", "DISPLAY=:7"}));
    writeFile(proc, QStringLiteral("self/comm"), "gnome-shell\n");
    writeFile(proc, QStringLiteral("self/environ"), environOf({"DISPLAY=:7"}));
    EXPECT_TRUE(isProcessRunning({QStringLiteral("spectacle")}, proc.path(), ":7"));
    EXPECT_FALSE(isProcessRunning({QStringLiteral("gnome-shell")}, proc.path(), ":7"));
    EXPECT_FALSE(isProcessRunning({QStringLiteral("spectacl")}, proc.path(), ":7"));
}

// Only a tool of this desktop session counts: one shown on another display, or whose environment
// cannot be read (another user's, another sandbox's), is not the one our shortcut started.
TEST(ProcessProbeTest, CountsOnlyTheToolOfThisSession)
{
    struct Case
    {
        const char* name;
        std::optional<QByteArray> environment;
        QByteArray ourDisplay;
        bool counts;
    };
    const Case cases[] = {
        {"same display", environOf({"DISPLAY=:7"}), ":7", true},
        {"same display, screen named", environOf({"DISPLAY=:7.0"}), ":7", true},
        {"another display", environOf({"LANG=C", "DISPLAY=:3", "XDG_DISPLAY=:7"}), ":7", false},
        {"environment unreadable", std::nullopt, ":7", false},
        {"no display in its environment", environOf({"HOME=/home/u"}), ":7", true},
        {"we have no display", environOf({"DISPLAY=:3"}), "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir proc;
        QDir(proc.path()).mkpath(QStringLiteral("42"));
        writeFile(proc, QStringLiteral("42/comm"), "spectacle\n");
        if (c.environment)
            writeFile(proc, QStringLiteral("42/environ"), *c.environment);
        EXPECT_EQ(isProcessRunning({QStringLiteral("spectacle")}, proc.path(), c.ourDisplay), c.counts);
    }
}
