// The windows the composition's makers build follow the root's appearance, and only theirs.
#include "Composition/app_ui_bootstrap.h"
#include "Composition/learned_word_toast_panel.h"

#include "VRLDesignKit/appearance.h"
#include "VRLDesignKit/engine_appearance.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <gtest/gtest.h>

#include <memory>

namespace vorela {
namespace {

// The design kit's text colour as a new object of `engine` sees it now.
QColor textColourIn(QQmlEngine& engine)
{
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Vorela.DesignKit\nQtObject { property color c: VRLColor.textPrimary }",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    EXPECT_TRUE(object) << component.errorString().toStdString();
    return object ? object->property("c").value<QColor>() : QColor();
}

TEST(WindowAppearance, APanelMadeByTheRootsMakerFollowsTheRootsAppearance)
{
    fdn::ServiceContainer services(QStringLiteral("window-appearance-tests"));
    registerSystemAppearance(services);
    const std::shared_ptr<VRLDesignKit::Appearance> root = services.resolve(VRLDesignKit::appearanceKey);
    EXPECT_EQ(services.resolve(VRLDesignKit::appearanceKey), root);
    root->setForcedDark(false);

    const AppUI::PanelForm::Services forms = processPanelForms(services);
    EXPECT_EQ(forms.appearance, root.get());
    const std::unique_ptr<LearnedWordToast> made = LearnedWordToastPanel::make(forms);
    auto* toast = dynamic_cast<LearnedWordToastPanel*>(made.get());
    ASSERT_TRUE(toast);
    QQmlEngine& engine = *toast->panel().engine();
    EXPECT_EQ(&VRLDesignKit::engineAppearance(engine), root.get());
    const QColor light = textColourIn(engine);

    root->setForcedDark(true);
    const QColor dark = textColourIn(engine);
    EXPECT_NE(dark, light);
    EXPECT_EQ(dark, QColor(255, 255, 255));

    // An engine the root never saw keeps its own, light appearance.
    QQmlEngine other;
    EXPECT_EQ(textColourIn(other), light);
}

} // namespace
} // namespace vorela
