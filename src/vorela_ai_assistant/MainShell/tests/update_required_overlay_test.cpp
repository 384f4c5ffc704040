// The update-required modal over the content on the test display: it fades in over a veil when
// its presenter shows, takes the focus and every click meant for the content, its card answers
// Return with the primary action, and it fades away again.
#include "AppUI/update_required_modal_model.h"

#include "Foundation/testing/desktop.h"

#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QQuickItem* find(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = find(child, name))
            return found;
    }
    return nullptr;
}

TEST(UpdateRequiredOverlay, ShowsOverTheContentTakesItsInputAndGoesAgain)
{
    ASSERT_TRUE(fdn::testing::hasXDisplay()) << "needs the X display: run under scripts/headless-desktop";
    int primary = 0;
    AppUI::UpdateRequiredModalModel card(
        AppUI::AppUpdateAvailabilityState{AppUI::AppUpdateAvailabilityState::Available{QStringLiteral("2.0")}},
        QStringLiteral("2.0"), {}, [&primary] { ++primary; }, [] {});
    QQmlPropertyMap presenter;
    presenter.insert(QStringLiteral("shown"), false);
    presenter.insert(QStringLiteral("card"), QVariant::fromValue<QObject*>(nullptr));

    QQuickView view;
    QQmlComponent component(view.engine());
    component.setData(R"(
        import QtQuick
        import Vorela.MainShell
        Item {
            id: root
            property var presenter
            property int contentClicks: 0
            width: 800; height: 600
            MouseArea { anchors.fill: parent; onClicked: root.contentClicks++ }
            UpdateRequiredOverlayView { anchors.fill: parent; presenter: root.presenter }
        }
    )",
                      QUrl(QStringLiteral("qrc:/test/overlay.qml")));
    auto* root = qobject_cast<QQuickItem*>(component.createWithInitialProperties(
        {{QStringLiteral("presenter"), QVariant::fromValue<QObject*>(&presenter)}}));
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    view.setContent(QUrl(), &component, root);
    view.resize(800, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QQuickItem* overlay = find(root, QStringLiteral("updateRequiredOverlay"));
    ASSERT_NE(overlay, nullptr);
    EXPECT_FALSE(overlay->isVisible());
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(root->property("contentClicks").toInt(), 1);

    presenter.insert(QStringLiteral("card"), QVariant::fromValue<QObject*>(&card));
    presenter.insert(QStringLiteral("shown"), true);
    QTest::qWait(350);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_DOUBLE_EQ(overlay->opacity(), 1);
    EXPECT_DOUBLE_EQ(find(root, QStringLiteral("updateRequiredVeil"))->opacity(), 0.55);
    ASSERT_NE(find(root, QStringLiteral("updateCard")), nullptr);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(root->property("contentClicks").toInt(), 1) << "a click under the veil";

    view.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(primary, 1);

    presenter.insert(QStringLiteral("shown"), false);
    QTest::qWait(350);
    EXPECT_FALSE(overlay->isVisible());
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(root->property("contentClicks").toInt(), 2);
}

} // namespace
