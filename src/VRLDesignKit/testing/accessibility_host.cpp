// The host program of the accessibility walks whose tests write the window's QML themselves
// (the design kit's and the shared controls'): loads the QML file it is given, shows it and says
// "ready" once it is exposed. Each suite builds it with its own QML modules.
#include "Platform/Accessibility/tests/accessibility_host_ready.h"
#include "VRLDesignKit/appearance.h"

#include <QFont>
#include <QGuiApplication>
#include <QQuickView>
#include <QUrl>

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
    Platform::Accessibility::testing::sayReadyWhenExposed({&view});
    return app.exec();
}
