#include "Platform/LoginItem/xdg_autostart_login_item.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using Platform::LoginItemStatus;
using Platform::XdgAutostartLoginItem;

namespace {

class XdgAutostartLoginItemTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    XdgAutostartLoginItem item{QStringLiteral("com.vorela.ai-assistant"),
                               QStringLiteral("Vorela"),
                               {QStringLiteral("/opt/Vorela App/bin/vorela"), QStringLiteral("--hidden")},
                               dir.path() + QStringLiteral("/autostart")};

    void writeEntry(const QByteArray& text)
    {
        QFile file(item.filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
};

TEST_F(XdgAutostartLoginItemTest, RegisterWritesAnEntryAndUnregisterRemovesIt)
{
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    item.registerItem();
    EXPECT_TRUE(item.filePath().endsWith(QStringLiteral("/autostart/com.vorela.ai-assistant.desktop")));
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
    item.unregisterItem();
    EXPECT_FALSE(QFile::exists(item.filePath()));
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    item.unregisterItem(); // nothing left to remove
}

TEST_F(XdgAutostartLoginItemTest, EntrySwitchedOffByTheSessionCountsAsOff)
{
    item.registerItem();
    writeEntry("[Desktop Entry]\nType=Application\nName=Vorela\nExec=vorela\nHidden=true\n");
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    writeEntry("[Desktop Entry]\nType=Application\nName=Vorela\nExec=vorela\nX-GNOME-Autostart-enabled=false\n");
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    item.registerItem();
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
}

TEST_F(XdgAutostartLoginItemTest, CommandIsQuotedByTheDesktopEntryRules)
{
    EXPECT_TRUE(item.desktopEntry().contains(QStringLiteral("Exec=\"/opt/Vorela App/bin/vorela\" --hidden\n")));
}

TEST_F(XdgAutostartLoginItemTest, EntryPassesDesktopFileValidate)
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed";
    item.registerItem();
    QProcess process;
    process.start(validator, {item.filePath()});
    ASSERT_TRUE(process.waitForFinished(10000));
    const QString output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("error"))) << output.toStdString();
}

TEST_F(XdgAutostartLoginItemTest, RefusedFolderIsReportedAsAnError)
{
    QFile blocker(dir.path() + QStringLiteral("/blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    XdgAutostartLoginItem blocked(QStringLiteral("com.vorela.ai-assistant"), QStringLiteral("Vorela"),
                                  {QStringLiteral("vorela")}, dir.path() + QStringLiteral("/blocked/autostart"));
    EXPECT_THROW(blocked.registerItem(), Platform::LoginItemError);
}

} // namespace
