// The onboarding's keyboard hints on a Wayland desktop, over the session's own keyboard layer:
// they name the keys that read and dictate there, or the command to bind where no key does.
#include "OnboardingFlow/testing/scripted_shortcut_service.h"

#include "Platform/Keyboard/keyboard_layer.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <memory>

namespace {

using ShortcutsKit::KeyCombo;

// The popover `type` of the module with `properties`, owned by the caller; null with the errors
// reported.
std::unique_ptr<QQuickItem> popover(QQmlEngine& engine, const char* type, const QVariantMap& properties)
{
    QQmlComponent component(&engine);
    component.setData(QByteArray("import Vorela.OnboardingFlow\n") + type + " {}\n", QUrl());
    std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties)));
    EXPECT_TRUE(item) << component.errorString().toStdString();
    return item;
}

// The items below `root` named `name`, however they were made (a repeater's too).
QList<QQuickItem*> itemsNamed(QQuickItem* root, const QString& name)
{
    QList<QQuickItem*> found;
    for (QQuickItem* item : root->childItems()) {
        if (item->objectName() == name)
            found << item;
        found << itemsNamed(item, name);
    }
    return found;
}

QQuickItem* child(QQuickItem& root, const char* name)
{
    auto* found = root.findChild<QQuickItem*>(QString::fromLatin1(name));
    EXPECT_TRUE(found) << "no " << name;
    return found;
}

TEST(OnboardingKeyboardHintsOnWayland, NameThisSessionsKeysOrTheCommandToBind)
{
    ASSERT_TRUE(qEnvironmentVariableIsSet("WAYLAND_DISPLAY")) << "needs scripts/headless-desktop --wayland";
    OnboardingFlow::testing::ScriptedShortcutService service;
    service.keyboard = Platform::Keyboard::createSessionKeyboardLayer();
    // The Wayland defaults: Ctrl+Alt+A reads, Ctrl+Alt+Space dictates.
    const auto read = KeyCombo::make(0, 0x1800);
    const auto dictate = KeyCombo::make(49, 0x1800);
    const bool keysWork = !service.sessionKeys().unbound(read);
    QQmlEngine engine;

    // The read-aloud practice's hint: the keys in its sentence, else the command alone.
    const QString readBind = service.bindAdvice(read, QStringLiteral("onboarding.listeningDemo.shortcut.bind"));
    EXPECT_EQ(readBind.isEmpty(), keysWork);
    const auto listening = popover(
        engine, "ListeningKeyboardHintPopover",
        {{QStringLiteral("keys"), service.sessionKeys().keyCaps(read)}, {QStringLiteral("bindText"), readBind}});
    ASSERT_TRUE(listening);
    const QString hint = child(*listening, "hintText")->property("text").toString();
    EXPECT_FALSE(hint.contains(QStringLiteral("Alt and A"))) << hint.toStdString();
    if (keysWork) {
        EXPECT_TRUE(hint.contains(QStringLiteral("Ctrl + Alt + A"))) << hint.toStdString();
    } else {
        EXPECT_TRUE(hint.contains(QStringLiteral("vorela --action read"))) << hint.toStdString();
        EXPECT_FALSE(child(*listening, "hintVideo")->isVisible());
    }

    // The dictation practice's hint: a picture of the keys to hold, else the command to bind.
    const QStringList dictateKeys = service.sessionKeys().keyCaps(dictate);
    const auto dictation = popover(
        engine, "DemoKeyboardHintPopover",
        {{QStringLiteral("titleKey"), QStringLiteral("onboarding.demo.idle.keyboardHint")},
         {QStringLiteral("keys"), dictateKeys},
         {QStringLiteral("bindText"), service.bindAdvice(dictate, QStringLiteral("onboarding.demo.hint.bind"))}});
    ASSERT_TRUE(dictation);
    QQuickItem* video = child(*dictation, "popoverVideo");
    const QString title = child(*dictation, "popoverTitle")->property("text").toString();
    if (keysWork) {
        auto* scene = qvariant_cast<QQuickItem*>(video->property("scene"));
        ASSERT_TRUE(scene) << "no picture";
        QStringList pictured;
        for (QQuickItem* key : itemsNamed(scene, QStringLiteral("heldKey")))
            pictured << key->property("keyData").toMap().value(QStringLiteral("topLabel")).toString()
                    + key->property("keyData").toMap().value(QStringLiteral("symbol")).toString();
        EXPECT_EQ(pictured.size(), dictateKeys.size()) << pictured.join(u',').toStdString();
        EXPECT_FALSE(pictured.join(u',').contains(QStringLiteral("Right Ctrl"))) << pictured.join(u',').toStdString();
    } else {
        EXPECT_TRUE(title.contains(QStringLiteral("vorela --action dictate-toggle"))) << title.toStdString();
        EXPECT_FALSE(video->isVisible());
    }
}

} // namespace
