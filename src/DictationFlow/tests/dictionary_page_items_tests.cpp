// The Dictionary page as Qt Quick builds it, over a real view model and a scripted service:
// clicks and typing reach the view model, the 30-character limit, the search, the row editor,
// and each alert with what closing it clears.
#include "DictationFlow/dictionary_page_text.h"
#include "DictationFlow/tests/dictionary_page_fixture.h"

#include "AppUI/tests/quick_items.h"
#include "VRLDesignKit/layout_tokens.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QPointer>
#include <QTemporaryDir>

using namespace DictationFlow;
using namespace DictationFlow::testing;
using fdn::testing::runTask;

namespace {

class DictionaryPageItemsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        service->stored = {makeEntry(QStringLiteral("Vorela"), QStringLiteral("VORELA")),
                           makeEntry(QStringLiteral("gnocchi")), makeEntry(QString::fromUtf16(u"Cafe\u0301 noir"))};
    }
    void open()
    {
        QQmlComponent component(&engine);
        component.setData(dictionaryPageHost, QUrl(QStringLiteral("qrc:/dictionary_page_host.qml")));
        host.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(&viewModel)}})));
        ASSERT_NE(host, nullptr) << component.errorString().toStdString();
        controller =
            host->property("page").value<QQuickItem*>()->property("controller").value<DictionaryPageController*>();
        ASSERT_NE(controller, nullptr);
        controller->setFilePicker(picker);
        window.resize(host->size().toSize());
        host->setParentItem(window.contentItem());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle();
    }
    void TearDown() override
    {
        host.reset();
        fdn::testing::runUntilIdle();
    }
    void settle() { settleDictionaryPage(); }
    QQuickItem* item(const QString& name) { return findDictionaryItem(window.contentItem(), name); }
    bool shown(const QString& name)
    {
        QQuickItem* found = item(name);
        for (QQuickItem* at = found; at; at = at->parentItem()) {
            if (!at->isVisible())
                return false;
        }
        return found != nullptr;
    }
    QPoint centreOf(QQuickItem* target) const
    {
        return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    }
    void click(const QString& name)
    {
        QQuickItem* target = item(name);
        ASSERT_NE(target, nullptr) << name.toStdString();
        QTest::mouseClick(&window, Qt::LeftButton, {}, centreOf(target));
        settle();
    }
    void typeInto(const QString& name, const QString& text)
    {
        click(name);
        for (const QChar c : text)
            QTest::keyClick(&window, c.toLatin1());
        settle();
    }
    void setText(const QString& field, const QString& text)
    {
        QQuickItem* input = item(field + QStringLiteral(".input"));
        ASSERT_NE(input, nullptr) << field.toStdString();
        input->forceActiveFocus();
        QMetaObject::invokeMethod(input, "clear");
        QMetaObject::invokeMethod(input, "insert", Q_ARG(int, 0), Q_ARG(QString, text));
        // insert() is no edit of the user's: hand it on as the field would.
        QMetaObject::invokeMethod(input, "textEdited");
        settle();
    }
    QString alertTitle(const char* alert)
    {
        QQuickItem* title = item(QString::fromLatin1(alert) + QStringLiteral(".title"));
        return title && shown(QString::fromLatin1(alert) + QStringLiteral(".title"))
            ? title->property("text").toString()
            : QString();
    }
    QStringList listedWords()
    {
        QStringList words;
        for (const DictionaryEntry& entry : controller->list()->shown())
            words.append(entry.word);
        return words;
    }
    // Points at the row, sees that only its buttons show, and clicks one of them.
    void clickInRow(const QString& row, const char* button)
    {
        QQuickItem* target = item(row);
        ASSERT_NE(target, nullptr) << row.toStdString();
        QTest::mouseMove(&window, centreOf(target));
        settle();
        for (const DictionaryEntry& entry : controller->list()->shown()) {
            const QString name = QStringLiteral("dictation.dictionary.row.") + entry.word;
            QQuickItem* actions = findDictionaryItem(item(name), QStringLiteral("dictation.dictionary.row.actions"));
            ASSERT_NE(actions, nullptr);
            EXPECT_EQ(actions->opacity(), name == row ? 1.0 : 0.0) << name.toStdString();
        }
        QQuickItem* pressed = findDictionaryItem(target, QString::fromLatin1(button));
        ASSERT_NE(pressed, nullptr) << button;
        QTest::mouseClick(&window, Qt::LeftButton, {}, centreOf(pressed));
        settle();
    }

    std::shared_ptr<ScriptedDictionaryService> service = std::make_shared<ScriptedDictionaryService>();
    std::shared_ptr<NullAnalytics> analytics = std::make_shared<NullAnalytics>();
    std::shared_ptr<ScriptedFilePicker> picker = std::make_shared<ScriptedFilePicker>();
    DictationDictionaryViewModel viewModel{service, analytics};
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> host;
    DictionaryPageController* controller = nullptr;
};

const QString wordField = QStringLiteral("dictation.dictionary.editor.word");
const QString replacementField = QStringLiteral("dictation.dictionary.editor.replacement");
const QString search = QStringLiteral("dictation.dictionary.search");

TEST_F(DictionaryPageItemsTest, OpeningLoadsTheEntriesAndShowsTheListOrTheEmptyState)
{
    const QList<DictionaryEntry> full = service->stored;
    service->stored.clear();
    open();
    EXPECT_EQ(service->journal, QStringList{QStringLiteral("load")});
    EXPECT_EQ(analytics->names.size(), 1) << "page opened";
    EXPECT_TRUE(shown(QStringLiteral("dictation.dictionary.emptyState")));
    EXPECT_FALSE(shown(search)) << "no search without entries";

    service->stored = full;
    host->property("page").value<QQuickItem*>()->setVisible(false);
    host->property("page").value<QQuickItem*>()->setVisible(true);
    settle();
    EXPECT_EQ(service->journal.count(QStringLiteral("load")), 2) << "each time it is shown";
    EXPECT_FALSE(shown(QStringLiteral("dictation.dictionary.emptyState")));
    EXPECT_TRUE(shown(search));
    EXPECT_EQ(
        listedWords(),
        (QStringList{QStringLiteral("Vorela"), QStringLiteral("gnocchi"), QString::fromUtf16(u"Cafe\u0301 noir")}));
    QQuickItem* word = item(QStringLiteral("dictation.dictionary.row.Vorela"));
    ASSERT_NE(word, nullptr);
    EXPECT_TRUE(shown(QStringLiteral("dictation.dictionary.row.replacement")));
}

TEST_F(DictionaryPageItemsTest, AnAddSendsTheNormalisedEntryAndClearsTheEditor)
{
    open();
    typeInto(wordField, QStringLiteral("  new   word "));
    typeInto(replacementField, QStringLiteral(" New Word"));
    click(QStringLiteral("dictation.dictionary.editor.primary"));
    EXPECT_TRUE(service->journal.contains(QStringLiteral("add new word -> New Word")))
        << service->journal.join(u'|').toStdString();
    EXPECT_EQ(listedWords().first(), QStringLiteral("new word"));
    EXPECT_EQ(controller->wordText(), QString());
    EXPECT_EQ(controller->replacementText(), QString());
    EXPECT_TRUE(controller->isReplacementEnabled()) << "the box keeps its state";

    // With the box off the replacement is not sent.
    typeInto(wordField, QStringLiteral("plain"));
    typeInto(replacementField, QStringLiteral("ignored"));
    click(QStringLiteral("dictation.dictionary.editor.replacementToggle"));
    click(QStringLiteral("dictation.dictionary.editor.primary"));
    EXPECT_TRUE(service->journal.contains(QStringLiteral("add plain -> <none>")));
}

TEST_F(DictionaryPageItemsTest, TheThirtyCharacterLimitHoldsForTheWordAndAnEnabledReplacement)
{
    const QString thirty = QString(30, u'a');
    const QString thirtyOne = QString(31, u'b');
    const QString accented = QString::fromUtf16(u"e\u0301").repeated(30); // 60 code units
    const struct
    {
        QString word;
        QString replacement;
        bool enabled;
        bool tooLong;
    } cases[] = {
        {thirty, QString(), true, false},
        {thirtyOne, QString(), true, true},
        {accented, QString(), true, false},
        {QStringLiteral("w"), thirtyOne, true, true},
        {QStringLiteral("x"), thirtyOne, false, false},
        {QStringLiteral("y  ") + QString(27, u'z') + QStringLiteral("    "), QString(), true,
         false}, // 30 once normalised
    };
    open();
    for (const auto& c : cases) {
        const qsizetype adds = service->journal.filter(QStringLiteral("add ")).size();
        controller->setWordText(c.word);
        controller->setReplacementText(c.replacement);
        controller->setReplacementEnabled(c.enabled);
        settle();
        click(QStringLiteral("dictation.dictionary.editor.primary"));
        EXPECT_EQ(controller->isEntryTooLong(), c.tooLong) << c.word.toStdString();
        EXPECT_EQ(service->journal.filter(QStringLiteral("add ")).size(), adds + (c.tooLong ? 0 : 1))
            << c.word.toStdString();
        if (c.tooLong) {
            EXPECT_TRUE(alertTitle("dictation.dictionary.tooLong.alert").contains(QStringLiteral("30")));
            EXPECT_EQ(controller->wordText(), c.word) << "the typed text stays";
            click(QStringLiteral("dictation.dictionary.tooLong.alert.cancel"));
            EXPECT_FALSE(controller->isEntryTooLong());
        }
    }
}

TEST_F(DictionaryPageItemsTest, AnAddRunsOnceAndKeepsTextEditedWhileItRan)
{
    open();
    service->holdCalls = true;
    typeInto(wordField, QStringLiteral("first"));
    click(QStringLiteral("dictation.dictionary.editor.primary"));
    EXPECT_TRUE(controller->isAdding());
    EXPECT_TRUE(shown(QStringLiteral("dictation.dictionary.editor.spinner")));
    controller->add();
    QTest::keyClick(&window, Qt::Key_Return);
    settle();
    EXPECT_EQ(service->journal.filter(QStringLiteral("add ")).size(), 1) << "one add";
    typeInto(wordField, QStringLiteral("s"));
    service->release(true);
    settle();
    EXPECT_FALSE(controller->isAdding());
    EXPECT_EQ(controller->wordText(), QStringLiteral("firsts")) << "edited while saving: kept";
}

TEST_F(DictionaryPageItemsTest, ADuplicateNamesTheNormalisedWordAndKeepsTheText)
{
    open();
    typeInto(wordField, QStringLiteral("  VORELA "));
    click(QStringLiteral("dictation.dictionary.editor.primary"));
    EXPECT_TRUE(alertTitle("dictation.dictionary.duplicate.alert").contains(QStringLiteral("\u201CVORELA\u201D")))
        << alertTitle("dictation.dictionary.duplicate.alert").toStdString();
    EXPECT_EQ(controller->wordText(), QStringLiteral("  VORELA "));
    QTest::keyClick(&window, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(controller->hasDuplicateAlert()) << "closed by Escape: cleared too";
}

TEST_F(DictionaryPageItemsTest, SearchFiltersByWordOrReplacementAndKeepsThirtyCharacters)
{
    const struct
    {
        QString typed;
        QStringList listed;
    } cases[] = {
        {QStringLiteral("vore"), {QStringLiteral("Vorela")}},
        {QStringLiteral("ORELA"), {QStringLiteral("Vorela")}},
        {QString::fromUtf16(u"caf\u00E9"), {QString::fromUtf16(u"Cafe\u0301 noir")}}, // precomposed finds decomposed
        {QStringLiteral("cafe "), {}}, // the accent counts
        {QStringLiteral(" "), {QString::fromUtf16(u"Cafe\u0301 noir")}}, // blanks are not trimmed
        {QStringLiteral("zzz"), {}},
    };
    open();
    for (const auto& c : cases) {
        setText(search, c.typed);
        EXPECT_EQ(viewModel.searchText(), c.typed);
        EXPECT_EQ(listedWords(), c.listed) << c.typed.toStdString();
        EXPECT_EQ(shown(QStringLiteral("dictation.dictionary.search.emptyState")), c.listed.isEmpty())
            << c.typed.toStdString();
    }
    setText(search, QString(31, u'q'));
    EXPECT_EQ(viewModel.searchText(), QString(30, u'q'));
    EXPECT_EQ(item(search + QStringLiteral(".input"))->property("text").toString(), QString(30, u'q'));

    click(QStringLiteral("dictation.dictionary.search.clear"));
    EXPECT_EQ(viewModel.searchText(), QString());
    EXPECT_EQ(listedWords().size(), 3) << "all again, in order";

    setText(search, QStringLiteral("gno"));
    host->property("page").value<QQuickItem*>()->setVisible(false);
    settle();
    EXPECT_EQ(viewModel.searchText(), QString()) << "leaving the page clears the search";
}

TEST_F(DictionaryPageItemsTest, DeletingAsksFirstAndShowsWhatTheViewModelAnswers)
{
    open();
    clickInRow(QStringLiteral("dictation.dictionary.row.gnocchi"), "dictation.dictionary.row.delete");
    EXPECT_TRUE(alertTitle("dictation.dictionary.delete.alert").contains(QStringLiteral("gnocchi")));
    // The title keeps the design kit's spacing from the alert's top edge.
    EXPECT_GE(AppUI::testing::dialogTitleGap(window.contentItem(), alertTitle("dictation.dictionary.delete.alert")),
              VRLDesignKit::Spacing::xl);
    click(QStringLiteral("dictation.dictionary.delete.alert.cancel"));
    EXPECT_FALSE(controller->hasDeleteAlert());
    EXPECT_EQ(listedWords().size(), 3);

    service->failCalls = true;
    controller->requestDelete(controller->list()->shown().at(1).id.toString(QUuid::WithoutBraces));
    settle();
    click(QStringLiteral("dictation.dictionary.delete.alert.action"));
    EXPECT_EQ(alertTitle("dictation.dictionary.error.alert"),
              DictionaryText().text(QStringLiteral("dictation.dictionary.delete.failed")));
    EXPECT_EQ(listedWords().size(), 3) << "rolled back";
    click(QStringLiteral("dictation.dictionary.error.alert.cancel"));
    EXPECT_FALSE(controller->hasErrorAlert());

    service->failCalls = false;
    service->holdCalls = true;
    const QString id = controller->list()->shown().at(0).id.toString(QUuid::WithoutBraces);
    controller->update(id, QStringLiteral("Vorela2"), QVariant());
    settle();
    QQuickItem* spinner = findDictionaryItem(item(QStringLiteral("dictation.dictionary.row.Vorela")),
                                             QStringLiteral("dictation.dictionary.row.spinner"));
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isVisible()) << "an update in flight";
    controller->requestDelete(id);
    settle();
    click(QStringLiteral("dictation.dictionary.delete.alert.action"));
    EXPECT_EQ(alertTitle("dictation.dictionary.error.alert"),
              DictionaryText().text(QStringLiteral("dictation.dictionary.save.busy")));
    service->release(true);
    settle();
}

// A delete or a search leaves the rows that stay as they were: the same items, so a screen
// reader's place and the keyboard focus in them survive.
TEST_F(DictionaryPageItemsTest, RowsThatStayKeepTheirItemsAndFocus)
{
    open();
    const QString vorelaRow = QStringLiteral("dictation.dictionary.row.Vorela");
    const QPointer<QQuickItem> vorela = item(vorelaRow);
    ASSERT_NE(vorela, nullptr);
    const QPointer<QQuickItem> edit = findDictionaryItem(vorela, QStringLiteral("dictation.dictionary.row.edit"));
    ASSERT_NE(edit, nullptr);
    edit->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(edit->hasActiveFocus());

    runTask(viewModel.deleteEntry(controller->list()->shown().at(1)));
    settle();
    EXPECT_EQ(listedWords(), (QStringList{QStringLiteral("Vorela"), QString::fromUtf16(u"Cafe\u0301 noir")}));
    EXPECT_EQ(item(vorelaRow), vorela.data()) << "the same row after a delete";
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->hasActiveFocus()) << "focus stays in the row";

    for (const QString& typed : {QStringLiteral("vor"), QStringLiteral("o"), QString()}) {
        setText(search, typed);
        EXPECT_EQ(item(vorelaRow), vorela.data()) << "the same row after a search for " << typed.toStdString();
    }
}

// A screen reader's Press (the action interface the accessibility bus calls) on a row's buttons
// and on the search's clear button acts as a click.
TEST_F(DictionaryPageItemsTest, AScreenReadersPressOnTheRowsButtonsAndTheSearchClearActsAsAClick)
{
    open();
    const auto press = [&](QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(target);
        ASSERT_TRUE(accessible && accessible->actionInterface());
        ASSERT_TRUE(accessible->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        settle();
    };
    QQuickItem* gnocchi = item(QStringLiteral("dictation.dictionary.row.gnocchi"));
    ASSERT_NE(gnocchi, nullptr);
    ASSERT_NO_FATAL_FAILURE(press(findDictionaryItem(gnocchi, QStringLiteral("dictation.dictionary.row.delete"))));
    EXPECT_TRUE(alertTitle("dictation.dictionary.delete.alert").contains(QStringLiteral("gnocchi")));
    click(QStringLiteral("dictation.dictionary.delete.alert.cancel"));

    QQuickItem* vorela = item(QStringLiteral("dictation.dictionary.row.Vorela"));
    ASSERT_NE(vorela, nullptr);
    ASSERT_NO_FATAL_FAILURE(press(findDictionaryItem(vorela, QStringLiteral("dictation.dictionary.row.edit"))));
    EXPECT_TRUE(vorela->property("isEditing").toBool());

    setText(search, QStringLiteral("gno"));
    ASSERT_NO_FATAL_FAILURE(press(item(QStringLiteral("dictation.dictionary.search.clear"))));
    EXPECT_EQ(viewModel.searchText(), QString());
}

TEST_F(DictionaryPageItemsTest, TheRowEditorSavesInPlaceAndStaysOpenWhenRefused)
{
    open();
    clickInRow(QStringLiteral("dictation.dictionary.row.Vorela"), "dictation.dictionary.row.edit");
    QQuickItem* row = item(QStringLiteral("dictation.dictionary.row.Vorela"));
    ASSERT_TRUE(row->property("isEditing").toBool());
    QQuickItem* form = findDictionaryItem(row, QStringLiteral("dictation.dictionary.row.form"));
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->property("wordText").toString(), QStringLiteral("Vorela"));
    EXPECT_TRUE(form->property("isReplacementEnabled").toBool());

    // Refused as a duplicate: the form stays with the text as typed.
    form->setProperty("wordText", QStringLiteral(" gnocchi "));
    QMetaObject::invokeMethod(form, "saveStep");
    settle();
    EXPECT_TRUE(controller->hasDuplicateAlert());
    EXPECT_TRUE(row->property("isEditing").toBool());
    EXPECT_EQ(form->property("wordText").toString(), QStringLiteral(" gnocchi "));
    EXPECT_FALSE(form->property("isSaving").toBool());
    controller->dismissDuplicateAlert();

    // Too long in the form: its own alert, nothing sent.
    form->setProperty("replacementText", QString(31, u'r'));
    QMetaObject::invokeMethod(form, "saveStep");
    settle();
    EXPECT_TRUE(form->property("isEntryTooLong").toBool());
    EXPECT_TRUE(alertTitle("dictation.dictionary.row.tooLong.alert").contains(QStringLiteral("30")));
    click(QStringLiteral("dictation.dictionary.row.tooLong.alert.cancel"));
    EXPECT_FALSE(form->property("isEntryTooLong").toBool());
    EXPECT_EQ(service->journal.filter(QStringLiteral("update ")).size(), 0);

    // A ticked box with only blanks saves without a replacement; the id stays.
    form->setProperty("wordText", QStringLiteral("  Vorela   AI "));
    form->setProperty("replacementText", QStringLiteral("   "));
    const QUuid id = controller->list()->shown().at(0).id;
    settle();
    QQuickItem* update = findDictionaryItem(form, QStringLiteral("dictation.dictionary.editor.primary"));
    ASSERT_NE(update, nullptr);
    QTest::mouseClick(&window, Qt::LeftButton, {}, centreOf(update));
    settle();
    EXPECT_TRUE(service->journal.contains(QStringLiteral("update Vorela AI -> <none>")))
        << service->journal.join(u'|').toStdString();
    EXPECT_FALSE(row->property("isEditing").toBool());
    EXPECT_EQ(controller->list()->shown().at(0).id, id);
    EXPECT_EQ(controller->list()->shown().at(0).word, QStringLiteral("Vorela AI"));
}

TEST_F(DictionaryPageItemsTest, CancellingTheFormPutsTheEntryBack)
{
    open();
    QQuickItem* row = item(QStringLiteral("dictation.dictionary.row.gnocchi"));
    row->setProperty("isEditing", true);
    settle();
    QQuickItem* form = findDictionaryItem(row, QStringLiteral("dictation.dictionary.row.form"));
    ASSERT_NE(form, nullptr);
    EXPECT_FALSE(form->property("isReplacementEnabled").toBool()) << "no replacement: box off";
    form->setProperty("wordText", QStringLiteral("changed"));
    QMetaObject::invokeMethod(form, "cancelStep");
    settle();
    EXPECT_FALSE(row->property("isEditing").toBool());
    EXPECT_EQ(service->journal.filter(QStringLiteral("update ")).size(), 0);
    EXPECT_EQ(listedWords().at(1), QStringLiteral("gnocchi"));
}

// Escape in either field of the row's editor leaves it as its Cancel does: the entry as stored.
TEST_F(DictionaryPageItemsTest, EscapeInTheRowEditorLeavesItWithTheEntryAsItWas)
{
    open();
    for (const QString& field : {wordField, replacementField}) {
        SCOPED_TRACE(field.toStdString());
        clickInRow(QStringLiteral("dictation.dictionary.row.Vorela"), "dictation.dictionary.row.edit");
        QQuickItem* row = item(QStringLiteral("dictation.dictionary.row.Vorela"));
        ASSERT_TRUE(row->property("isEditing").toBool());
        QQuickItem* input = findDictionaryItem(row, field + QStringLiteral(".input"));
        ASSERT_NE(input, nullptr);
        QTest::mouseClick(&window, Qt::LeftButton, {}, centreOf(input));
        settle();
        ASSERT_TRUE(input->hasActiveFocus());
        QTest::keyClick(&window, 'x');
        settle();
        QTest::keyClick(&window, Qt::Key_Escape);
        settle();
        EXPECT_FALSE(row->property("isEditing").toBool());
        EXPECT_EQ(service->journal.filter(QStringLiteral("update ")).size(), 0);
        EXPECT_EQ(controller->list()->shown().at(0).word, QStringLiteral("Vorela"));
        EXPECT_EQ(controller->list()->shown().at(0).replacement, std::optional(QStringLiteral("VORELA")));
    }
}

TEST_F(DictionaryPageItemsTest, ImportingAPickedFileConfirmsThenShowsTheResult)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("words.csv"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("alpha,Alpha\nbeta\nvorela\n"); // the last is already listed
    }
    open();
    // Cancelled: nothing shows.
    click(QStringLiteral("dictation.dictionary.import.btn"));
    EXPECT_EQ(picker->picks, 1);
    EXPECT_FALSE(controller->hasImportAlert());

    picker->pickedPath = path;
    click(QStringLiteral("dictation.dictionary.import.btn"));
    EXPECT_TRUE(alertTitle("dictation.dictionary.import.alert").contains(QStringLiteral("words.csv")));
    EXPECT_FALSE(alertTitle("dictation.dictionary.import.alert").contains(dir.path())) << "the name alone";
    click(QStringLiteral("dictation.dictionary.import.alert.cancel"));
    EXPECT_FALSE(controller->hasImportAlert());
    EXPECT_EQ(service->journal.filter(QStringLiteral("import")).size(), 0);

    click(QStringLiteral("dictation.dictionary.import.btn"));
    click(QStringLiteral("dictation.dictionary.import.alert.action"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewModel.hasBulkImportAlert(); }, 5000));
    settle();
    EXPECT_TRUE(service->journal.contains(QStringLiteral("import 2")))
        << service->journal.join(u'|').toStdString() << viewModel.bulkImportAlertTitle().toStdString();
    EXPECT_EQ(alertTitle("dictation.dictionary.importResult.alert"), viewModel.bulkImportAlertTitle());
    EXPECT_TRUE(listedWords().contains(QStringLiteral("alpha")));
    click(QStringLiteral("dictation.dictionary.importResult.alert.cancel"));
    EXPECT_FALSE(viewModel.hasBulkImportAlert());
}

TEST_F(DictionaryPageItemsTest, OutsideTextIsPlainText)
{
    service->stored = {makeEntry(QStringLiteral("<b>bold</b>"), QStringLiteral("<i>x</i>"))};
    open();
    for (const char* name : {"dictation.dictionary.row.word", "dictation.dictionary.row.replacement"}) {
        QQuickItem* text = item(QString::fromLatin1(name));
        ASSERT_NE(text, nullptr) << name;
        EXPECT_TRUE(text->property("text").toString().startsWith(u'<')) << name;
        EXPECT_EQ(text->property("textFormat").toInt(), 0) << "Text.PlainText";
    }
}

} // namespace
