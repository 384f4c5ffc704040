#include "AppUI/app_ui_views.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace AppUI {
namespace {

// A data folder holding one application whose entry names an icon file, as XDG_DATA_HOME.
class AppIconProviderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("applications")));
        iconPath = dir.path() + QStringLiteral("/editor.png");
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(iconPath));
        QFile entry(dir.path() + QStringLiteral("/applications/org.example.Editor.desktop"));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nName=Editor\nIcon=" + iconPath.toUtf8() + "\n");
        entry.close();
        savedHome = qgetenv("XDG_DATA_HOME");
        savedDirs = qgetenv("XDG_DATA_DIRS");
        qputenv("XDG_DATA_HOME", dir.path().toUtf8());
        qputenv("XDG_DATA_DIRS", "/nonexistent");
    }
    void TearDown() override
    {
        qputenv("XDG_DATA_HOME", savedHome);
        qputenv("XDG_DATA_DIRS", savedDirs);
    }

    QTemporaryDir dir;
    QString iconPath;
    QByteArray savedHome;
    QByteArray savedDirs;
};

TEST_F(AppIconProviderTest, ServesAnInstalledApplicationsIconAndNothingForAnythingElse)
{
    AppIconHelper::ImageProvider provider;
    QSize size;
    const QPixmap icon = provider.requestPixmap(QStringLiteral("org.example.Editor"), &size, QSize(16, 16));
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(size, QSize(16, 16));
    EXPECT_EQ(icon.toImage().pixelColor(8, 8), QColor(Qt::red));
    EXPECT_EQ(provider.requestPixmap(QStringLiteral("org.example.Editor.desktop"), &size, QSize()).size(),
              QSize(32, 32)); // the file's own size is the largest it gives for 64

    // Ids that would reach outside the applications folder, encoded or not, give nothing.
    for (const char* hostile : {"../applications/org.example.Editor", "%2E%2E%2Fapplications%2Forg.example.Editor",
                                "applications%2F..%2Forg.example.Editor", "sub/org.example.Editor",
                                "org.example.Editor%00", "..%5Corg.example.Editor", "not.installed", ""}) {
        SCOPED_TRACE(hostile);
        EXPECT_TRUE(provider.requestPixmap(QString::fromLatin1(hostile), &size, QSize(16, 16)).isNull());
    }
}

TEST_F(AppIconProviderTest, QmlShowsTheIconThroughTheProviderTheModuleInstalls)
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Vorela.AppUI
        Item {
            property alias known: known
            property alias unknown: unknown
            AppIconImage { id: known; desktopID: "org.example.Editor"; width: 24; height: 24 }
            AppIconImage { id: unknown; desktopID: "../org.example.Editor"; width: 24; height: 24 }
        }
    )",
                      QUrl());
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto* known = root->property("known").value<QObject*>();
    auto* unknown = root->property("unknown").value<QObject*>();
    EXPECT_EQ(known->property("source").toUrl(), QUrl(QStringLiteral("image://appicon/org.example.Editor")));
    EXPECT_EQ(known->property("status").toInt(), 1); // Image.Ready
    EXPECT_EQ(known->property("implicitWidth").toReal(), 24);
    EXPECT_TRUE(unknown->property("source").toUrl().isEmpty());
    EXPECT_NE(engine.imageProvider(QStringLiteral("appicon")), nullptr);
}

} // namespace
} // namespace AppUI
