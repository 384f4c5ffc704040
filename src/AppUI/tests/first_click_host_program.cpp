// A program for the first-click desktop test: an ordinary window that takes the focus, and a
// first-click host beside it whose content reports clicks on standard output.
#include "AppUI/pointer_hover.h"

#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace {

class Reporter : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void clicked()
    {
        std::printf("clicked\n");
        std::fflush(stdout);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QWindow ordinary;
    ordinary.setTitle(QStringLiteral("ordinary"));
    ordinary.setGeometry(20, 20, 300, 200);
    ordinary.show();
    ordinary.requestActivate();

    Reporter reporter;
    QQmlEngine engine;
    AppUI::FirstClickHostView host(&engine);
    host.engine()->rootContext()->setContextProperty(QStringLiteral("reporter"), &reporter);
    QQmlComponent component(host.engine());
    component.setData("import QtQuick\nRectangle { color: \"steelblue\"; MouseArea { anchors.fill: parent; "
                      "onClicked: reporter.clicked() } }",
                      QUrl());
    host.setContent(QUrl(), &component, component.create());
    host.setGeometry(400, 300, 200, 100);
    host.show();

    QTimer ready;
    QObject::connect(&ready, &QTimer::timeout, [&] {
        if (QGuiApplication::focusWindow() != &ordinary || !host.isExposed())
            return;
        ready.stop();
        std::printf("ready %llu %llu\n", static_cast<unsigned long long>(ordinary.winId()),
                    static_cast<unsigned long long>(host.winId()));
        std::fflush(stdout);
    });
    ready.start(20);
    QTimer::singleShot(30000, &app, &QCoreApplication::quit);
    return app.exec();
}

#include "first_click_host_program.moc"
