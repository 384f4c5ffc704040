#pragma once
// The body of the accessibility walks' host programs: loads the QML file named by the first
// argument, shows it and says "ready" once it is exposed. A suite whose window needs types of its
// own registers them before calling it.

#include "Platform/Accessibility/tests/accessibility_host_ready.h"

#include <QFont>
#include <QGuiApplication>
#include <QQuickView>
#include <QUrl>

namespace VisualTesting {

inline int runAccessibilityHost(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    QGuiApplication app(argc, argv);
    QGuiApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    QQuickView view;
    view.setSource(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
    if (view.status() != QQuickView::Ready)
        return 3;
    view.show();
    Platform::Accessibility::testing::sayReadyWhenExposed({&view});
    return app.exec();
}

} // namespace VisualTesting
