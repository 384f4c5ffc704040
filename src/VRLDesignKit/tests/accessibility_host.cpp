// A window of design-kit controls for the accessibility walk: loads the QML file it is given,
// shows it and says "ready" on standard output.
#include "VRLDesignKit/appearance.h"

#include <QFont>
#include <QGuiApplication>
#include <QQuickView>
#include <QUrl>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    QGuiApplication app(argc, argv);
    QGuiApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    VRLDesignKit::Appearance::setSharedFollowsDesktop(false);
    QQuickView view;
    view.setSource(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
    if (view.status() != QQuickView::Ready)
        return 3;
    view.show();
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
