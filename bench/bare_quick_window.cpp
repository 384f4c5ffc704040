// A bare Qt Quick window, the floor the start-up benchmarks set the application beside: the
// application object, one window with one item, its first frame announced on standard output.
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
    std::puts(" bare.ready ");
    std::fflush(stdout);
    QQuickWindow window;
    window.setColor(Qt::white);
    window.resize(800, 600);
    QQuickItem item(window.contentItem());
    item.setSize(QSizeF(100, 100));
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &app,
        [] {
        std::puts(" bare.first_frame ");
        std::fflush(stdout);
        },
        Qt::SingleShotConnection);
    window.show();
    return QGuiApplication::exec();
}
