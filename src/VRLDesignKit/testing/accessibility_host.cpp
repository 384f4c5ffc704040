// The host program of the accessibility walks whose tests write the window's QML themselves
// (the design kit's and the shared controls'): loads the QML file it is given, shows it and says
// "ready" once it is exposed. Each suite builds it with its own QML modules.
#include "VRLDesignKit/testing/accessibility_host_main.h"

int main(int argc, char** argv)
{
    return VisualTesting::runAccessibilityHost(argc, argv);
}
