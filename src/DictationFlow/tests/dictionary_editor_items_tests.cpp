// The add-word header and the entry editor as Qt Quick builds them, driven by clicks and typing:
// the owner's texts follow the typing, the primary button follows the word, Return in either
// field submits, and a running save locks what it should.
#include "DictationFlow/tests/dictionary_page_fixture.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>

using fdn::testing::runUntilIdle;

namespace {

// The owner of the editor's state, as the page and the row's form hold it: the header writes
// back into `word`, `replacement` and `enabled`, and counts its actions.
constexpr char headerOwner[] = R"(
import QtQuick
import Vorela.DictationFlow
Item {
    id: owner
    width: 720; height: 200
    property string word
    property string replacement
    property bool enabled: true
    property bool adding: false
    property int adds: 0
    property int imports: 0
    DictionaryAddWordHeader {
        objectName: "header"
        width: parent.width
        wordText: owner.word
        replacementText: owner.replacement
        isReplacementEnabled: owner.enabled
        isAdding: owner.adding
        onWordTextEdited: (text) => owner.word = text
        onReplacementTextEdited: (text) => owner.replacement = text
        onReplacementEnabledEdited: (on) => owner.enabled = on
        onAdd: owner.adds++
        onImportFile: owner.imports++
    }
}
)";

// The editor as the row's form configures it: locked while saving, with a secondary action.
constexpr char lockedEditorOwner[] = R"(
import QtQuick
import Vorela.DictationFlow
Item {
    id: owner
    width: 720; height: 80
    property bool saving: false
    property bool withAction: true
    property string secondaryLabel: "dictation.dictionary.cancel.button"
    property int secondaries: 0
    DictionaryEntryEditor {
        width: parent.width
        wordText: "word"
        replacementText: "other"
        isReplacementEnabled: true
        primaryActionLabel: "dictation.dictionary.update.button"
        secondaryActionLabel: owner.secondaryLabel
        hasSecondaryAction: owner.withAction
        isSaving: owner.saving
        locksDraftWhileSaving: true
        onSecondaryAction: owner.secondaries++
    }
}
)";

class DictionaryEditorItemsTest : public ::testing::Test
{
protected:
    void load(const char* qml)
    {
        QQmlComponent component(&engine);
        component.setData(qml, QUrl(QStringLiteral("qrc:/dictionary_editor_test.qml")));
        owner.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_NE(owner, nullptr) << component.errorString().toStdString();
        window.resize(owner->size().toSize());
        owner->setParentItem(window.contentItem());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle();
    }
    void TearDown() override
    {
        owner.reset();
        runUntilIdle();
    }
    void settle() { DictationFlow::testing::settleDictionaryPage(); }
    QQuickItem* item(const QString& name)
    {
        return DictationFlow::testing::findDictionaryItem(window.contentItem(), name);
    }
    void click(const QString& name)
    {
        QQuickItem* target = item(name);
        ASSERT_NE(target, nullptr) << name.toStdString();
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
        settle();
    }
    // Clicks into the field and types ASCII; "\r" presses Return.
    void type(const QString& field, const QString& text)
    {
        click(field);
        for (const QChar c : text) {
            if (c == u'\r')
                QTest::keyClick(&window, Qt::Key_Return);
            else
                QTest::keyClick(&window, c.toLatin1());
        }
        settle();
    }
    QVariant ownerValue(const char* name) const { return owner->property(name); }
    bool primaryEnabled() { return item(QStringLiteral("dictation.dictionary.editor.primary"))->isEnabled(); }

    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> owner;
};

const QString wordField = QStringLiteral("dictation.dictionary.editor.word");
const QString replacementField = QStringLiteral("dictation.dictionary.editor.replacement");

TEST_F(DictionaryEditorItemsTest, TypingReachesTheOwnerAndTheWordAloneDecidesTheAddButton)
{
    load(headerOwner);
    EXPECT_FALSE(primaryEnabled()) << "nothing typed";
    type(wordField, QStringLiteral("  "));
    EXPECT_EQ(ownerValue("word").toString(), QStringLiteral("  "));
    EXPECT_FALSE(primaryEnabled()) << "only spaces";
    type(replacementField, QStringLiteral("Vorela"));
    EXPECT_EQ(ownerValue("replacement").toString(), QStringLiteral("Vorela"));
    EXPECT_FALSE(primaryEnabled()) << "the replacement plays no part";
    type(wordField, QStringLiteral("vrl "));
    EXPECT_EQ(ownerValue("word").toString(), QStringLiteral("  vrl ")) << "kept as typed";
    EXPECT_TRUE(primaryEnabled());

    click(QStringLiteral("dictation.dictionary.editor.primary"));
    EXPECT_EQ(ownerValue("adds").toInt(), 1);
    click(QStringLiteral("dictation.dictionary.import.btn"));
    EXPECT_EQ(ownerValue("imports").toInt(), 1);

    // The owner clears its text after a save: the fields follow.
    owner->setProperty("word", QString());
    owner->setProperty("replacement", QString());
    settle();
    for (const QString& name : {wordField, replacementField})
        EXPECT_EQ(item(name + QStringLiteral(".input"))->property("text").toString(), QString()) << name.toStdString();
}

// A screen reader's Press (the action interface the accessibility bus calls) acts as a click, and
// does nothing on a greyed-out button.
TEST_F(DictionaryEditorItemsTest, AScreenReadersPressActsAsAClickOnAnEnabledButton)
{
    const struct
    {
        const char* qml;
        const char* button;
        const char* word;
        const char* counter;
        int expected;
    } cases[] = {
        {headerOwner, "dictation.dictionary.editor.primary", "quokka", "adds", 1},
        {headerOwner, "dictation.dictionary.editor.primary", "", "adds", 0},
        {headerOwner, "dictation.dictionary.import.btn", "", "imports", 1},
        {lockedEditorOwner, "dictation.dictionary.editor.secondary", nullptr, "secondaries", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " word \"" + (c.word ? c.word : "-") + "\"");
        ASSERT_NO_FATAL_FAILURE(load(c.qml));
        if (c.word) {
            owner->setProperty("word", QString::fromUtf8(c.word));
            settle();
        }
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item(QString::fromUtf8(c.button)));
        ASSERT_TRUE(accessible && accessible->actionInterface());
        ASSERT_TRUE(accessible->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        settle();
        EXPECT_EQ(ownerValue(c.counter).toInt(), c.expected);
        owner.reset();
        settle();
    }
}

// A screen reader's Toggle or Press on the Replace box reaches the owner, as a click does.
TEST_F(DictionaryEditorItemsTest, AScreenReadersToggleOrPressOnTheReplaceBoxReachesTheOwner)
{
    for (const QString& action :
         {QAccessibleActionInterface::toggleAction(), QAccessibleActionInterface::pressAction()}) {
        SCOPED_TRACE(action.toStdString());
        ASSERT_NO_FATAL_FAILURE(load(headerOwner));
        QQuickItem* box = item(QStringLiteral("dictation.dictionary.editor.replacementToggle"));
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(box);
        ASSERT_TRUE(accessible && accessible->actionInterface());
        ASSERT_TRUE(accessible->actionInterface()->actionNames().contains(action));
        accessible->actionInterface()->doAction(action);
        settle();
        EXPECT_FALSE(ownerValue("enabled").toBool());
        EXPECT_FALSE(box->property("checked").toBool());
        accessible->actionInterface()->doAction(action);
        settle();
        EXPECT_TRUE(ownerValue("enabled").toBool());
        owner.reset();
        settle();
    }
}

TEST_F(DictionaryEditorItemsTest, ReturnInEitherFieldSubmitsOnlyAWordWithContent)
{
    const struct
    {
        QString field;
        QString typed;
        int adds;
    } cases[] = {
        {wordField, QStringLiteral("  \r"), 0},
        {replacementField, QStringLiteral("x\r"), 0}, // the word is still empty
        {wordField, QStringLiteral("word\r"), 1},
        {replacementField, QStringLiteral("y\r"), 2},
    };
    load(headerOwner);
    for (const auto& c : cases) {
        type(c.field, c.typed);
        EXPECT_EQ(ownerValue("adds").toInt(), c.adds) << c.field.toStdString() << " " << c.typed.toStdString();
    }
}

TEST_F(DictionaryEditorItemsTest, ALineBreakAloneCountsAsAWord)
{
    load(headerOwner);
    owner->setProperty("word", QStringLiteral("\n"));
    settle();
    EXPECT_TRUE(primaryEnabled());
}

TEST_F(DictionaryEditorItemsTest, TheBoxHidesTheReplacementAndKeepsItsText)
{
    load(headerOwner);
    type(replacementField, QStringLiteral("kept"));
    click(QStringLiteral("dictation.dictionary.editor.replacementToggle"));
    EXPECT_FALSE(ownerValue("enabled").toBool());
    EXPECT_FALSE(item(replacementField)->isVisible());
    EXPECT_EQ(ownerValue("replacement").toString(), QStringLiteral("kept"));
    click(QStringLiteral("dictation.dictionary.editor.replacementToggle"));
    EXPECT_TRUE(ownerValue("enabled").toBool());
    ASSERT_TRUE(item(replacementField)->isVisible());
    EXPECT_EQ(item(replacementField + QStringLiteral(".input"))->property("text").toString(), QStringLiteral("kept"));
}

TEST_F(DictionaryEditorItemsTest, WhileAnAddRunsTheHeaderStaysEditable)
{
    load(headerOwner);
    owner->setProperty("word", QStringLiteral("word"));
    owner->setProperty("adding", true);
    settle();
    EXPECT_TRUE(item(QStringLiteral("dictation.dictionary.editor.spinner"))->isVisible());
    EXPECT_FALSE(primaryEnabled());
    EXPECT_TRUE(item(QStringLiteral("dictation.dictionary.editor.fields"))->isEnabled());
    EXPECT_TRUE(item(QStringLiteral("dictation.dictionary.editor.replacementToggle"))->isEnabled());
    EXPECT_TRUE(item(QStringLiteral("dictation.dictionary.import.btn"))->isEnabled());
    EXPECT_FALSE(item(QStringLiteral("dictation.dictionary.editor.secondary"))->isVisible()) << "no secondary caption";
    type(wordField, QStringLiteral("s\r"));
    EXPECT_EQ(ownerValue("word").toString(), QStringLiteral("words"));
    EXPECT_EQ(ownerValue("adds").toInt(), 0) << "Return does nothing while saving";
}

TEST_F(DictionaryEditorItemsTest, ALockedEditorKeepsOnlyItsSecondaryButton)
{
    load(lockedEditorOwner);
    EXPECT_TRUE(item(QStringLiteral("dictation.dictionary.editor.secondary"))->isVisible());
    owner->setProperty("saving", true);
    settle();
    EXPECT_FALSE(item(QStringLiteral("dictation.dictionary.editor.fields"))->isEnabled());
    EXPECT_FALSE(item(QStringLiteral("dictation.dictionary.editor.replacementToggle"))->isEnabled());
    EXPECT_FALSE(primaryEnabled());
    click(QStringLiteral("dictation.dictionary.editor.secondary"));
    EXPECT_EQ(ownerValue("secondaries").toInt(), 1);

    // A caption without an action, or an action without a caption, draws no secondary button.
    for (const auto& [label, action] :
         {std::pair{QStringLiteral("dictation.dictionary.cancel.button"), false}, std::pair{QString(), true}}) {
        owner->setProperty("secondaryLabel", label);
        owner->setProperty("withAction", action);
        settle();
        EXPECT_FALSE(item(QStringLiteral("dictation.dictionary.editor.secondary"))->isVisible())
            << label.toStdString() << action;
    }
}

} // namespace
