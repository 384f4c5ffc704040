#include "Foundation/testing/run.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace AppUI {
namespace {

// The same scroll view twice, side by side: "plain", and "inset" with the margins.
struct Case
{
    const char* name;
    const char* scrollView;
    // Whether its bar draws a track (a background).
    bool hasTrack;
};

void PrintTo(const Case& value, std::ostream* out)
{
    *out << value.name;
}

const Case cases[] = {
    {"ScrollView", R"(ScrollView {
        width: 100; height: 200
        contentHeight: 1000
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn
        Rectangle { objectName: "content"; width: 80; height: 1000; color: "grey" }
    })",
     false},
    {"FlickableWithATrack", R"(Flickable {
        width: 100; height: 200
        contentHeight: 1000
        ScrollBar.vertical: Universal.ScrollBar { policy: ScrollBar.AlwaysOn }
        Rectangle { objectName: "content"; width: 80; height: 1000; color: "grey" }
    })",
     true},
};

class ScrollIndicatorMarginsTest : public ::testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        const QString scrollView = QString::fromUtf8(GetParam().scrollView);
        const QString qml =
            QStringLiteral(R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Universal as Universal
import Vorela.AppUI
Row {
    property alias plain: plain
    property alias inset: inset
    %1
    %2
    ScrollIndicatorVerticalMargins { target: inset }
})")
                .arg(QString(scrollView).replace(QStringLiteral("{\n"), QStringLiteral("{ id: plain\n")),
                     QString(scrollView).replace(QStringLiteral("{\n"), QStringLiteral("{ id: inset\n")));
        view = std::make_unique<QQuickView>();
        QQmlComponent component(view->engine());
        component.setData(qml.toUtf8(), QUrl());
        auto* root = qobject_cast<QQuickItem*>(component.create());
        ASSERT_TRUE(root) << component.errorString().toStdString();
        view->setContent(QUrl(), nullptr, root);
        view->resize(200, 200);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        plain = root->property("plain").value<QQuickItem*>();
        inset = root->property("inset").value<QQuickItem*>();
        ASSERT_TRUE(plain && inset);
    }

    static QQuickItem* bar(QQuickItem* scrollView)
    {
        QQmlComponent component(qmlEngine(scrollView));
        component.setData("import QtQuick\nimport QtQuick.Controls\nQtObject { property Item target; "
                          "readonly property Item bar: target.ScrollBar.vertical }",
                          QUrl());
        std::unique_ptr<QObject> reader(
            component.createWithInitialProperties({{QStringLiteral("target"), QVariant::fromValue(scrollView)}}));
        return reader ? reader->property("bar").value<QQuickItem*>() : nullptr;
    }

    // The handle's extent in its scroll bar.
    static std::pair<qreal, qreal> handle(QQuickItem* scrollView)
    {
        QQuickItem* scrollBar = bar(scrollView);
        auto* contentItem = scrollBar ? scrollBar->property("contentItem").value<QQuickItem*>() : nullptr;
        if (!contentItem)
            return {-1, -1};
        return {contentItem->y(), contentItem->y() + contentItem->height()};
    }

    // A ScrollView's content item is its Flickable.
    static QQuickItem* flickable(QQuickItem* scrollView)
    {
        return scrollView->inherits("QQuickFlickable") ? scrollView
                                                       : scrollView->property("contentItem").value<QQuickItem*>();
    }

    void scrollToEnd()
    {
        for (QQuickItem* scrollView : {plain, inset}) {
            QQuickItem* scrolled = flickable(scrollView);
            ASSERT_TRUE(scrolled && scrolled->inherits("QQuickFlickable"));
            scrolled->setProperty("contentY", scrolled->property("contentHeight").toReal() - scrolled->height());
        }
        fdn::testing::runUntilIdle();
    }

    std::unique_ptr<QQuickView> view;
    QQuickItem* plain = nullptr;
    QQuickItem* inset = nullptr;
};

TEST_P(ScrollIndicatorMarginsTest, TheHandleTravelsTwelveInsideTheTopAndBottomEdges)
{
    ASSERT_NE(bar(inset), nullptr);
    EXPECT_DOUBLE_EQ(bar(inset)->y(), bar(plain)->y());
    EXPECT_DOUBLE_EQ(bar(inset)->height(), bar(plain)->height());
    EXPECT_DOUBLE_EQ(handle(inset).first, handle(plain).first + 12);

    scrollToEnd();
    EXPECT_DOUBLE_EQ(handle(inset).second, handle(plain).second - 12);
}

TEST_P(ScrollIndicatorMarginsTest, TheTrackIsInsetAndTheContentKeepsItsPlace)
{
    QQuickItem* track = bar(inset)->property("background").value<QQuickItem*>();
    ASSERT_EQ(track != nullptr, GetParam().hasTrack);
    if (track) {
        EXPECT_DOUBLE_EQ(track->y(), 12);
        EXPECT_DOUBLE_EQ(track->y() + track->height(), bar(inset)->height() - 12);
    }
    auto* plainContent = plain->findChild<QQuickItem*>(QStringLiteral("content"));
    auto* insetContent = inset->findChild<QQuickItem*>(QStringLiteral("content"));
    ASSERT_TRUE(plainContent && insetContent);
    EXPECT_EQ(plainContent->mapToItem(plain, QPointF()), insetContent->mapToItem(inset, QPointF()));
    scrollToEnd();
    EXPECT_EQ(plainContent->mapToItem(plain, QPointF()), insetContent->mapToItem(inset, QPointF()));
}

INSTANTIATE_TEST_SUITE_P(Views, ScrollIndicatorMarginsTest, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

} // namespace
} // namespace AppUI
