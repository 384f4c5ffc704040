// Screen readers see the shared controls: a window of them in a child process, walked over the
// accessibility bus.
#include "Platform/Accessibility/tests/accessibility_walk.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <iostream>

namespace {

using Platform::Accessibility::testing::AccessibilityHost;
using Platform::Accessibility::testing::AccessibleNodes;
using Platform::Accessibility::testing::contains;
using Platform::Accessibility::testing::describe;

TEST(SharedControlsAccessibility, ControlsHaveRolesAndNames)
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
        import Vorela.AppUI.Controls
        Column {
            width: 480
            BannerCardView {
                content: ({ title: "Banner title", body: "Banner body", isDismissible: true,
                            primaryAction: { id: "ok", label: "Allow" } })
            }
            KeyboardShortcutDisplay { keys: ["\u2318", "K"] }
            VRLPrimaryButton { width: 200; title: "Continue" }
            SettingsRow { width: 300; title: "Sound"; info: "Why" }
            NavigationControlGroup { canGoBack: true }
            HeroStatsRow { columns: [{ value: "12", label: "Words" }] }
            IconButton { accessibleName: "Edit"; Rectangle { width: 16; height: 16 } }
            BlobView { width: 40; height: 40 }
            DownloadButtonView { }
            ModelRowView { width: 400; entry: ({ id: "a", name: "Small model", description: "", provider: "vorela", status: { kind: "installed" } }) }
        }
    )");
    qml.close();

    AccessibilityHost host;
    ASSERT_TRUE(host.start(QStringLiteral(VORELA_ACCESSIBILITY_HOST), {file})) << host.error().toStdString();
    AccessibleNodes nodes;
    const QStringList missing = host.missing({{QStringLiteral("push button"), QStringLiteral("Allow")},
                                              {QStringLiteral("label"), QStringLiteral("Banner title")},
                                              {QStringLiteral("label"), QStringLiteral("\u2318 + K")},
                                              {QStringLiteral("push button"), QStringLiteral("Continue")},
                                              {QStringLiteral("push button"), QStringLiteral("Info")},
                                              {QStringLiteral("push button"), QStringLiteral("Back")},
                                              {QStringLiteral("push button"), QStringLiteral("Forward")},
                                              {QStringLiteral("label"), QStringLiteral("12 Words")},
                                              {QStringLiteral("push button"), QStringLiteral("Edit")},
                                              {QStringLiteral("graphic"), QStringLiteral("Audio level")},
                                              {QStringLiteral("push button"), QStringLiteral("Download")},
                                              {QStringLiteral("push button"), QStringLiteral("Delete")}},
                                             &nodes);
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QStringLiteral(", ")).toStdString();
    // Controls a row does not show stay hidden from screen readers too.
    for (const char* hidden : {"Stop", "Retry", "Update"})
        EXPECT_FALSE(contains(nodes, QStringLiteral("push button"), QString::fromLatin1(hidden))) << hidden;
    if (HasFailure())
        std::cerr << "found:\n" << describe(nodes);
}

} // namespace
