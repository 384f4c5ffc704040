// Shows the onboarding views' walk window (the QML file it is given) with a sign-in form model of
// the tests' own, and says "ready" once the window is exposed.
#include "OnboardingFlow/tests/fake_auth_form_view_model.h"

#include "Platform/Accessibility/tests/accessibility_host_ready.h"
#include "VRLDesignKit/appearance.h"

#include <QFont>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>
#include <QUrl>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    QGuiApplication app(argc, argv);
    QGuiApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    VRLDesignKit::Appearance::setSharedFollowsDesktop(false);
    qmlRegisterType<FakeAuthFormViewModel>("OnboardingTest", 1, 0, "FakeAuthFormViewModel");
    QQuickView view;
    view.setSource(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
    if (view.status() != QQuickView::Ready)
        return 3;
    view.show();
    Platform::Accessibility::testing::sayReadyWhenExposed({&view});
    return app.exec();
}
