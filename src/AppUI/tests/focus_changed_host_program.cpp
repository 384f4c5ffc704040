// A program for the focus change desktop test. Without arguments: two windows, the first holding
// a view with the focus change modifier that prints "focus 1" or "focus 0" for each report, and
// "ready <first> <second>" once the first has the focus. With "other": one plain window of another
// application, "ready <window>" once shown.
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace {

class Reporter : public QObject
{
    Q_OBJECT

public:
    Q_INVOKABLE void report(bool focused)
    {
        std::printf("focus %d\n", focused ? 1 : 0);
        std::fflush(stdout);
    }
};

void printReady(const QList<QWindow*>& windows)
{
    std::printf("ready");
    for (QWindow* window : windows)
        std::printf(" %llu", static_cast<unsigned long long>(window->winId()));
    std::printf("\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QTimer::singleShot(30000, &app, &QCoreApplication::quit);
    QTimer ready;

    if (app.arguments().contains(QStringLiteral("other"))) {
        QWindow other;
        other.setTitle(QStringLiteral("other"));
        other.setGeometry(400, 20, 200, 150);
        other.show();
        QObject::connect(&ready, &QTimer::timeout, [&] {
            if (other.isExposed()) {
                ready.stop();
                printReady({&other});
            }
        });
        ready.start(20);
        return app.exec();
    }

    Reporter reporter;
    QQuickView first;
    first.engine()->rootContext()->setContextProperty(QStringLiteral("reporter"), &reporter);
    QQmlComponent component(first.engine());
    component.setData("import QtQuick\nimport Vorela.AppUI\nRectangle { color: \"white\"\n"
                      "FocusChangedModifier { onFocusChanged: (focused) => reporter.report(focused) } }",
                      QUrl());
    first.setContent(QUrl(), &component, component.create());
    first.setTitle(QStringLiteral("first"));
    first.setGeometry(20, 20, 150, 150);
    QWindow second;
    second.setTitle(QStringLiteral("second"));
    second.setGeometry(200, 20, 150, 150);
    second.show();
    first.show();
    first.requestActivate();

    QObject::connect(&ready, &QTimer::timeout, [&] {
        if (QGuiApplication::focusWindow() != &first || !second.isExposed())
            return;
        ready.stop();
        printReady({&first, &second});
    });
    ready.start(20);
    return app.exec();
}

#include "focus_changed_host_program.moc"
