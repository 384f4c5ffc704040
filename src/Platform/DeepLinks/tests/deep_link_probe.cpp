// Stands in for the program as the desktop starts it: claims the single instance with its own
// arguments. As the running instance it prints "primary" and then each hand-over as one line of
// JSON, until a hand-over of "--quit"; as a later process it exits 0 once it handed over.
// "--deliver ARGS...": only hands ARGS over; exits 0 once taken, 4 when nothing runs, 3 when refused.
#include "Platform/DeepLinks/single_instance.h"

#include "Foundation/bundle.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Platform::SingleInstance instance(Platform::SingleInstance::defaultSocketPath(fdn::Bundle::identifier()));
    if (app.arguments().value(1) == QStringLiteral("--deliver")) {
        switch (instance.deliver(app.arguments().mid(2))) {
        case Platform::SingleInstance::Delivery::delivered:
            return 0;
        case Platform::SingleInstance::Delivery::notRunning:
            return 4;
        case Platform::SingleInstance::Delivery::refused:
            return 3;
        }
    }
    switch (instance.claim(app.arguments().mid(1))) {
    case Platform::SingleInstance::Outcome::handedOver:
        return 0;
    case Platform::SingleInstance::Outcome::refused:
    case Platform::SingleInstance::Outcome::failed:
        return 3;
    case Platform::SingleInstance::Outcome::primary:
        break;
    }
    std::printf("primary\n");
    std::fflush(stdout);
    auto subscription = instance.handedOver().subscribe([](const QStringList& arguments) {
        if (arguments == QStringList{QStringLiteral("--quit")}) {
            QCoreApplication::quit();
            return;
        }
        const QByteArray line = QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact);
        std::printf("%s\n", line.constData());
        std::fflush(stdout);
    });
    return app.exec();
}
