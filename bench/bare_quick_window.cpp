// A bare Qt Quick window, the floor the start-up benchmarks set the application beside: the
// application object, one window with one item, its first frame announced on standard output.
// Closed, the window is deleted and the program stays, as the application's windows do.
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include <csignal>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    // The benchmark ends it with SIGTERM; nothing is left to save.
    std::signal(SIGTERM, [](int) { ::_exit(0); });
    QGuiApplication app(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    std::puts(" bare.ready ");
    std::fflush(stdout);
    auto* window = new QQuickWindow;
    window->setTitle(QStringLiteral("bare"));
    window->setColor(Qt::white);
    window->resize(800, 600);
    auto* item = new QQuickItem(window->contentItem());
    item->setSize(QSizeF(100, 100));
    QObject::connect(window, &QWindow::visibleChanged, window, [window](bool visible) {
        if (!visible)
            window->deleteLater();
    });
    QObject::connect(
        window, &QQuickWindow::frameSwapped, &app,
        [] {
        std::puts(" bare.first_frame ");
        std::fflush(stdout);
        },
        Qt::SingleShotConnection);
    window->show();
    return QGuiApplication::exec();
}
