// Screen readers see the kit's controls: a window of them in a child process, walked over the
// accessibility bus.
#include "Platform/Accessibility/tests/accessibility_walk.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using Platform::Accessibility::testing::AccessibilityHost;
using Platform::Accessibility::testing::AccessibleNodes;
using Platform::Accessibility::testing::describe;

TEST(DesignKitAccessibility, ControlsHaveRolesAndNames)
{
    if (!qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
        GTEST_SKIP() << "needs scripts/headless-desktop";
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("controls.qml"));
    QFile qml(file);
    ASSERT_TRUE(qml.open(QIODevice::WriteOnly));
    qml.write(R"(
        import QtQuick
        import Vorela.DesignKit
        Column {
            width: 200
            VRLButton { text: "Save" }
            VRLButton { text: "Cancel"; variation: "secondary" }
            VRLText { text: "Styled text" }
            VRLSkeleton { width: 100; lines: 2 }
        }
    )");
    qml.close();

    AccessibilityHost host;
    ASSERT_TRUE(host.start(QStringLiteral(VORELA_ACCESSIBILITY_HOST), {file})) << host.error().toStdString();
    AccessibleNodes nodes;
    const QStringList missing = host.missing({{QStringLiteral("push button"), QStringLiteral("Save")},
                                              {QStringLiteral("push button"), QStringLiteral("Cancel")},
                                              {QStringLiteral("label"), QStringLiteral("Styled text")},
                                              {QStringLiteral("animation"), QStringLiteral("Loading")}},
                                             &nodes);
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QStringLiteral(", ")).toStdString() << "\nfound:\n"
                                   << describe(nodes);
}

} // namespace
