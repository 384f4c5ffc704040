// The non-interactive grab of every screen, and the private file it is written to.
#include "Platform/ScreenCapture/screen_capture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRasterWindow>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

using namespace Platform::ScreenCapture;

namespace {

TEST(VirtualDesktopGrab, PicturesTheWholeRootOffTheMainThread)
{
    std::optional<QImage> grabbed;
    std::thread worker([&grabbed] { grabbed = grabVirtualDesktop(); });
    worker.join();
    ASSERT_TRUE(grabbed.has_value());
    QRect desktop;
    for (const QScreen* screen : QGuiApplication::screens())
        desktop = desktop.united(QRect(screen->geometry().topLeft() * screen->devicePixelRatio(),
                                       screen->geometry().size() * screen->devicePixelRatio()));
    EXPECT_EQ(grabbed->size(), desktop.size());
}

TEST(VirtualDesktopGrab, WritesAPrivateFileAndNeverThroughALink)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("capture.png"));
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(writePrivatePng(path, image));
    struct stat info
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);
    EXPECT_EQ(QImage(path).size(), QSize(40, 30));

    // A link planted where the capture goes is replaced, and what it pointed at is untouched.
    const QString victim = dir.filePath(QStringLiteral("victim.txt"));
    QFile target(victim);
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write("keep");
    target.close();
    QFile::remove(path);
    ASSERT_TRUE(QFile::link(victim, path));
    ASSERT_TRUE(writePrivatePng(path, image));
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    QFile check(victim);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("keep"));
}

} // namespace
