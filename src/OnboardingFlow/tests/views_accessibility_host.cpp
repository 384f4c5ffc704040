// Shows the onboarding views' walk window (the QML file it is given) with a sign-in form model of
// the tests' own, and says "ready" once the window is exposed.
#include "OnboardingFlow/tests/fake_auth_form_view_model.h"

#include "VRLDesignKit/testing/accessibility_host_main.h"

#include <QQmlEngine>

int main(int argc, char** argv)
{
    qmlRegisterType<FakeAuthFormViewModel>("OnboardingTest", 1, 0, "FakeAuthFormViewModel");
    return VisualTesting::runAccessibilityHost(argc, argv);
}
