// The Home page as Qt Quick builds it over the view model doubles: the text measurement and its
// caches, the selectable text's height against the text edit's own layout, the rows of a loaded
// history, the paused banner, the list states, the live card and the accessibility tree.
#include "HomeFlow/home_page_model.h"
#include "HomeFlow/home_root_view.h"
#include "HomeFlow/selectable_text_measurement.h"
#include "HomeFlow/tests/home_view_model_fixture.h"

#include "AppUI/tests/quick_items.h"
#include "Platform/Keyboard/fake_keyboard_layer.h"

#include <QAccessible>
#include <QDeadlineTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <cmath>
#include <functional>
#include <limits>

namespace HomeFlow::testing {
namespace {

using namespace std::chrono_literals;
using AppUI::testing::countItems;
using AppUI::testing::findItem;
using AppUI::testing::isShown;
namespace Measure = SelectableTextMeasurement;

QFont rowFont()
{
    QFont font;
    font.setPixelSize(14);
    return font;
}

TEST(SelectableTextMeasurementTest, EmptyTextIsZeroAndHeightsAreRoundedUpOnlyInTheCache)
{
    Measure::heightCache().clear();
    EXPECT_EQ(Measure::measureTextHeight(QString(), rowFont(), 300), 0);
    EXPECT_EQ(Measure::measuredHeight(QString(), rowFont(), 300), 0);
    const QString text = QStringLiteral("Dictated words that wrap over more than one line at a narrow width.");
    const double raw = Measure::measureTextHeight(text, rowFont(), 120);
    EXPECT_GT(raw, Measure::measureTextHeight(QStringLiteral("A"), rowFont(), 120));
    EXPECT_EQ(Measure::measuredHeight(text, rowFont(), 120), std::ceil(raw));
    // The line height is the laid-out "A", not rounded.
    EXPECT_EQ(Measure::lineHeight(rowFont()), Measure::measureTextHeight(QStringLiteral("A"), rowFont(), 10000));
    // A word longer than the width breaks anywhere instead of overflowing.
    EXPECT_GT(Measure::measureTextHeight(QString(60, QLatin1Char('x')), rowFont(), 80),
              Measure::lineHeight(rowFont()) * 2);
    // Line breaks start paragraphs, an empty one included.
    EXPECT_GE(Measure::measureTextHeight(QStringLiteral("a\n\nb"), rowFont(), 300),
              Measure::lineHeight(rowFont()) * 3 - 0.5);
}

TEST(SelectableTextMeasurementTest, EqualFontsShareAnEntryAndEachWidthHasItsOwn)
{
    Measure::heightCache().clear();
    const QString text = QStringLiteral("one sample");
    Measure::measuredHeight(text, rowFont(), 300);
    Measure::measuredHeight(text, rowFont(), 300); // a second, equal font object
    EXPECT_EQ(Measure::heightCache().count(), 1);
    Measure::measuredHeight(text, rowFont(), 300.5);
    EXPECT_EQ(Measure::heightCache().count(), 2);
    // -0 and +0 are one width.
    EXPECT_EQ(qHash(TextHeightKey{text, 0.0, rowFont()}), qHash(TextHeightKey{text, -0.0, rowFont()}));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE((TextHeightKey{text, nan, rowFont()} == TextHeightKey{text, nan, rowFont()}));
}

TEST(SelectableTextMeasurementTest, AFullCacheEmptiesItselfAtTheNextStore)
{
    TextMeasurementCache<FontKey> small(3);
    for (int size = 10; size < 13; ++size) {
        QFont font;
        font.setPixelSize(size);
        small.store(size, FontKey{font});
    }
    EXPECT_EQ(small.count(), 3);
    QFont another;
    another.setPixelSize(20);
    small.store(20, FontKey{another});
    EXPECT_EQ(small.count(), 1);
    EXPECT_EQ(small.cachedValue(FontKey{another}), 20.0);

    Measure::heightCache().clear();
    for (int i = 0; i < Measure::heightCacheCapacity; ++i)
        Measure::heightCache().store(i, TextHeightKey{QString::number(i), 100, rowFont()});
    EXPECT_EQ(Measure::heightCache().count(), Measure::heightCacheCapacity);
    Measure::measuredHeight(QStringLiteral("the next one"), rowFont(), 100);
    EXPECT_EQ(Measure::heightCache().count(), 1);
}

TEST(SelectableTextMeasurementTest, WidthsThatOfferNoLayoutGiveNoHeight)
{
    HomeTextMeasure measure;
    for (const double width : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(), std::numeric_limits<double>::max()})
        EXPECT_EQ(measure.measuredHeight(QStringLiteral("text"), rowFont(), width), -1) << width;
    EXPECT_GT(measure.measuredHeight(QStringLiteral("text"), rowFont(), 200), 0);
}

TEST(SelectableTextMeasurementTest, ACutTakesWholeUserPerceivedCharacters)
{
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // one glyph, 8 units
    const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");
    const QString thumb = QStringLiteral("\U0001F44D\U0001F3FD"); // with a skin tone
    const QString eAcute = QStringLiteral("e\u0301");
    const QString shin = QStringLiteral("\u05E9\u05C1\u05B8"); // a Hebrew letter with two marks
    const struct
    {
        QString text;
        qsizetype limit;
        QString expected;
    } cases[] = {
        {QStringLiteral("ab") + family + QStringLiteral("cd"), 3, QStringLiteral("ab") + family},
        {QStringLiteral("ab") + family + QStringLiteral("cd"), 2, QStringLiteral("ab")},
        {flag + flag + flag, 2, flag + flag},
        {QStringLiteral("ok ") + thumb + thumb, 4, QStringLiteral("ok ") + thumb},
        {QStringLiteral("cafe") + QStringLiteral("\u0301") + QStringLiteral("s"), 4, QStringLiteral("caf") + eAcute},
        {shin + shin + QStringLiteral("\u05DC"), 2, shin + shin},
        {QStringLiteral("\u0645\u0631\u062D\u0628\u0627"), 3, QStringLiteral("\u0645\u0631\u062D")},
        {family, 1, family},
        {family, 5, family}, // fewer characters than the limit: the whole text
        {QStringLiteral("plain"), 0, QString()},
        {QString(), 3, QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Measure::leadingCharacters(c.text, c.limit), c.expected) << c.text.toStdString() << " / " << c.limit;
    // A long text of multi-unit characters is cut at the count, not at the code units.
    QString emoji;
    for (int i = 0; i < 3000; ++i)
        emoji += thumb;
    EXPECT_EQ(Measure::leadingCharacters(emoji, 2000).size(), 2000 * thumb.size());
    // Long texts whose counted characters run past what is looked at first: a base with more
    // marks than a short look holds, and flags whose pairs straddle any cut.
    const QString marks = QStringLiteral("e") + QString(300, QChar(0x0301));
    QString flags = QStringLiteral("x");
    for (int i = 0; i < 400; ++i)
        flags += flag;
    const struct
    {
        QString text;
        qsizetype limit;
        QString expected;
    } longCases[] = {
        {QStringLiteral("ab") + marks + QStringLiteral("cd").repeated(200), 3, QStringLiteral("ab") + marks},
        {flags, 10, QStringLiteral("x") + flag.repeated(9)},
        {flags, 333, QStringLiteral("x") + flag.repeated(332)},
        {flags, 500, flags},
    };
    for (const auto& c : longCases)
        EXPECT_EQ(Measure::leadingCharacters(c.text, c.limit), c.expected) << c.limit;
}

// Every QML warning fails the test it happens in.
QStringList& qmlWarnings()
{
    static QStringList warnings;
    return warnings;
}

class HomePageItemsTest : public HomeViewModelTest
{
protected:
    void SetUp() override
    {
        HomeViewModelTest::SetUp();
        qmlWarnings().clear();
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg || type == QtCriticalMsg)
                qmlWarnings().append(text);
        });
        window.resize(760, 900);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        delete page;
        page = nullptr;
        HomeViewModelTest::TearDown();
        qInstallMessageHandler(previous);
        EXPECT_TRUE(qmlWarnings().isEmpty()) << qmlWarnings().join(QLatin1Char('\n')).toStdString();
    }

    void showPage()
    {
        make();
        HomeRootViewOptions options;
        options.displayName = QStringLiteral("Ada Lovelace");
        options.prepare = [](HomePageModel& model) {
            model.now = [] { return QDateTime(QDate(2025, 3, 20), QTime(9, 0)); };
        };
        page = createHomeRootView(engine, *viewModel, updates, options);
        ASSERT_NE(page, nullptr) << qmlWarnings().join(QLatin1Char('\n')).toStdString();
        page->setParentItem(window.contentItem());
        page->setSize(window.size());
        settle();
    }
    void settle()
    {
        for (int i = 0; i < 4; ++i) {
            drain();
            QTest::qWait(10);
        }
    }
    QQuickItem* item(const char* name) const { return findItem(page, QString::fromLatin1(name)); }
    // One item of the module, in the window, owned by the test.
    QQuickItem* makeItem(const QByteArray& qml)
    {
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Vorela.HomeFlow\n" + qml, QUrl());
        made.reset(component.create());
        auto* view = qobject_cast<QQuickItem*>(made.get());
        if (!view) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        view->setParentItem(window.contentItem());
        return view;
    }

    std::shared_ptr<FakeHomeUpdateAvailability> updates = std::make_shared<FakeHomeUpdateAvailability>();
    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem* page = nullptr;
    std::unique_ptr<QObject> made;
    QtMessageHandler previous = nullptr;
};

TEST_F(HomePageItemsTest, TheSelectableTextIsAsHighAsTheTextEditLaysItOut)
{
    QQuickItem* view = makeItem("SelectableTextView { font.pixelSize: 14 }");
    ASSERT_NE(view, nullptr);
    auto* edit = findItem(view, QStringLiteral("selectableText"));
    ASSERT_NE(edit, nullptr);
    const QStringList samples{
        QStringLiteral("Short."),
        QStringLiteral("A sentence long enough to wrap at the narrower widths of the row, twice or more."),
        QStringLiteral("Supercalifragilisticexpialidocious-and-then-some-without-any-spaces-at-all"),
        QStringLiteral("Two\nparagraphs, the second one longer than the first one by far."),
        QStringLiteral("Emoji 👩‍💻 and accents: déjà vu, naïve façade."),
    };
    for (const QString& text : samples) {
        for (const double width : {90.0, 240.0, 515.0}) {
            view->setWidth(width);
            view->setProperty("text", text);
            QTest::qWait(0);
            EXPECT_EQ(view->implicitHeight(), std::ceil(edit->property("contentHeight").toDouble()))
                << text.toStdString() << " at " << width;
        }
    }
    view->setProperty("text", QString());
    EXPECT_EQ(view->implicitHeight(), 0);
    const struct
    {
        QVariant maxHeight;
        const char* text;
        bool capped;
    } caps[] = {
        {40, "many lines of text that wrap again and again at this narrow width, line after line", true},
        {-3, "anything", true},
        {QVariant(), "many lines of text that wrap again and again at this narrow width, line after line", false},
    };
    for (const auto& cap : caps) {
        view->setWidth(90);
        view->setProperty("maxHeight", cap.maxHeight);
        view->setProperty("text", QString::fromUtf8(cap.text));
        const double measured = view->property("measuredHeight").toDouble();
        const double expected = cap.capped ? std::max(0.0, std::min(cap.maxHeight.toDouble(), measured)) : measured;
        EXPECT_EQ(view->implicitHeight(), expected) << cap.text;
        EXPECT_EQ(view->clip(), cap.capped);
    }
}

// What a fade over a row's text blends into: the page while the card is clear, the selection's
// opaque tint once it has faded in.
TEST_F(HomePageItemsTest, ARowsBackdropIsThePageUnderTheCardsTint)
{
    QQuickItem* frame = makeItem("HistoryRowFrame { width: 300; height: 80; pageColor: \"#204060\" }");
    ASSERT_NE(frame, nullptr);
    const QColor page(0x20, 0x40, 0x60);
    const auto backdrop = [frame] { return frame->property("backdrop").value<QColor>(); };
    // The tints animate: wait for what each state settles into, however slowly frames come.
    const auto eventually = [](const std::function<bool()>& done) {
        QDeadlineTimer deadline(10s);
        while (!done() && !deadline.hasExpired())
            QTest::qWait(10);
        return done();
    };
    EXPECT_TRUE(eventually([&] { return backdrop() == page; })) << backdrop().name().toStdString();

    frame->setProperty("isSelected", true);
    // Once the selection's tint has faded in it is opaque: the page no longer shows through.
    const auto overWhite = [&] {
        frame->setProperty("pageColor", QColor(Qt::white));
        const QColor seen = backdrop();
        frame->setProperty("pageColor", page);
        return seen;
    };
    EXPECT_TRUE(eventually([&] { return backdrop() != page && overWhite() == backdrop(); }))
        << backdrop().name().toStdString() << " over the page, " << overWhite().name().toStdString() << " over white";
    EXPECT_EQ(backdrop().alpha(), 255);
}

// A long text of emoji: collapsed on whole characters, the fade shown at the hidden edges and
// blending into the row's backdrop, drawn over the text (never a layer under a mask, so the same
// on every scene graph).
TEST_F(HomePageItemsTest, TheSessionTextCutsWholeCharactersAndFadesWhereTextIsHidden)
{
    QQuickItem* view = makeItem("ExpandableSessionText { width: 300 }");
    ASSERT_NE(view, nullptr);
    QQuickItem* clip = findItem(view, QStringLiteral("collapsedClip"));
    ASSERT_NE(clip, nullptr);
    const auto layered = [](QQuickItem* item) {
        return item->property("layer").value<QObject*>()->property("enabled").toBool();
    };

    view->setProperty("text", QStringLiteral("Short."));
    settle();
    EXPECT_FALSE(view->property("collapsible").toBool());
    EXPECT_FALSE(layered(clip));

    const QString thumb = QStringLiteral("\U0001F44D\U0001F3FD");
    QString text;
    for (int i = 0; i < 1500; ++i)
        text += thumb;
    view->setProperty("text", text);
    settle();
    EXPECT_TRUE(view->property("collapsible").toBool());
    EXPECT_FALSE(layered(clip));
    EXPECT_EQ(findItem(clip, QStringLiteral("selectableText"))->property("text").toString().size(),
              1200 * thumb.size());
    QQuickItem* collapsedFade = findItem(view, QStringLiteral("collapsedFade"));
    EXPECT_TRUE(collapsedFade->property("bottomFade").toBool());
    EXPECT_TRUE(collapsedFade->isVisible());
    view->setProperty("backdrop", QColor(Qt::darkGreen));
    EXPECT_EQ(collapsedFade->property("clear").value<QColor>(), QColor(0, 0x80, 0, 0));

    view->setProperty("isExpanded", true);
    settle();
    QQuickItem* scroller = findItem(view, QStringLiteral("expandedScroller"));
    QQuickItem* fade = findItem(view, QStringLiteral("expandedFade"));
    ASSERT_NE(scroller, nullptr);
    ASSERT_GT(view->property("overflow").toDouble(), 300);
    const struct
    {
        double offset;
        bool top;
        bool bottom;
    } fades[] = {{0, false, true}, {150, true, true}, {view->property("overflow").toDouble(), true, false}};
    for (const auto& edges : fades) {
        scroller->setProperty("contentY", edges.offset);
        settle();
        EXPECT_EQ(fade->property("topFade").toBool(), edges.top) << edges.offset;
        EXPECT_EQ(fade->property("bottomFade").toBool(), edges.bottom) << edges.offset;
        EXPECT_FALSE(layered(scroller));
    }
    view->setProperty("isExpanded", false);
    settle();
    EXPECT_EQ(scroller->property("contentY").toDouble(), 0);
}

TEST_F(HomePageItemsTest, ALoadedHistoryShowsItsRowsWithTheHeroAndCards)
{
    storeDictation(3);
    timeline->ttsSessions.append(listening(40, localTime(20, 11, 30)));
    showPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(countItems(page, QStringLiteral("dictationRow")), 3);
    EXPECT_EQ(countItems(page, QStringLiteral("ttsRow")), 1);
    EXPECT_EQ(countItems(page, QStringLiteral("dayHeader")), 1);
    EXPECT_TRUE(isShown(item("historyHeader")));
    EXPECT_FALSE(isShown(item("historyEmptyState")));
    EXPECT_EQ(item("heroGreeting")->property("text").toString(), QStringLiteral("Good morning, Ada"));
    EXPECT_TRUE(isShown(item("featureCard.dictate")));
    EXPECT_TRUE(isShown(item("featureCard.listen")));
    EXPECT_FALSE(isShown(item("home.update.banner")));
    EXPECT_FALSE(isShown(item("home.history.paused.banner")));
    EXPECT_EQ(analytics->named(QStringLiteral("Home Feature Shown")).size(), 2);
}

TEST_F(HomePageItemsTest, TheCardsNameTheKeysThatWorkInThisSessionOrTheCommandToBindThere)
{
    using Platform::Keyboard::SessionTrigger;
    hold = {ShortcutsKit::ShortcutActivationType::hold, ShortcutsKit::KeyCombo::make(49, 0x1800), false, {}};
    listen = {ShortcutsKit::ShortcutActivationType::tap, ShortcutsKit::KeyCombo::make(0, 0x1800), false, {}};
    const SessionTrigger none{SessionTrigger::Kind::none, std::nullopt, {}};
    const struct
    {
        const char* session;
        const char* desktop;
        bool keyboard;
        SessionTrigger dictateTrigger;
        SessionTrigger listenTrigger;
        const char* dictate;
        const char* listenCard;
        // The try-outs' subtitles.
        const char* dictateTryOut;
        const char* listenTryOut;
    } cases[] = {
        {"X11",
         "",
         false,
         {},
         {},
         "Hold to dictate Ctrl Alt Space",
         "Select text and press Ctrl Alt A",
         "Hold to dictate",
         "Select text and press"},
        {"KDE, the user gave reading other keys",
         "KDE",
         true,
         {},
         {SessionTrigger::Kind::desktopKeys, Platform::Keyboard::Combination{0, 0x300}, "Meta+Shift+A"},
         "Hold to dictate Ctrl Alt Space",
         "Select text and press Shift Super A",
         "Hold to dictate",
         "Select text and press"},
        {"sway, no global shortcuts", "sway", true, none, none,
         "To dictate anywhere, bind \u201cvorela --action dictate-toggle\u201d to a key in sway's configuration",
         "To listen anywhere, bind \u201cvorela --action read\u201d to a key in sway's configuration",
         "First bind \u201cvorela --action dictate-toggle\u201d to a key in sway's configuration",
         "First bind \u201cvorela --action read\u201d to a key in sway's configuration"},
        {"GNOME, no global shortcuts", "GNOME", true, none, none,
         "To dictate anywhere, bind \u201cvorela --action dictate-toggle\u201d to a key in Settings > Keyboard > "
         "Keyboard Shortcuts",
         "To listen anywhere, bind \u201cvorela --action read\u201d to a key in Settings > Keyboard > Keyboard "
         "Shortcuts",
         "First bind \u201cvorela --action dictate-toggle\u201d to a key in Settings > Keyboard > Keyboard Shortcuts",
         "First bind \u201cvorela --action read\u201d to a key in Settings > Keyboard > Keyboard Shortcuts"},
    };
    const QByteArray desktopBefore = qgetenv("XDG_CURRENT_DESKTOP");
    const auto nameOf = [&](const char* card) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item(card));
        return accessible ? accessible->text(QAccessible::Name).toStdString() : std::string();
    };
    for (const auto& c : cases) {
        qputenv("XDG_CURRENT_DESKTOP", c.desktop);
        const auto keyboard = std::make_shared<Platform::Keyboard::FakeKeyboardLayer>();
        keyboard->setSessionTrigger({49, 0x1800}, c.dictateTrigger);
        keyboard->setSessionTrigger({0, 0x1800}, c.listenTrigger);
        desktop.keyboard = c.keyboard ? keyboard : nullptr;
        delete page;
        page = nullptr;
        showPage();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(nameOf("featureCard.dictate"), c.dictate) << c.session;
        EXPECT_EQ(nameOf("featureCard.listen"), c.listenCard) << c.session;
        viewModel->tryOutListenViewModel().setVisible(true);
        settle();
        const auto subtitleOf = [&](const char* tryOut) {
            QQuickItem* card = item(tryOut);
            return card ? card->property("subtitle").toString().toStdString() : std::string("no ") + tryOut;
        };
        EXPECT_EQ(subtitleOf("tryOutDictation"), c.dictateTryOut) << c.session;
        EXPECT_EQ(subtitleOf("tryOutListen"), c.listenTryOut) << c.session;
    }
    qputenv("XDG_CURRENT_DESKTOP", desktopBefore);
}

TEST_F(HomePageItemsTest, ThePausedBannerNamesWhatIsNotSavedAndOpensItsSettings)
{
    const struct
    {
        bool dictation;
        bool listening;
        const char* message;
        int dictationOpened;
        int listeningOpened;
    } cases[] = {
        {true, false, "New listening sessions aren't being saved", 0, 1},
        {false, true, "New dictations aren't being saved", 1, 0},
        {false, false, "New dictation & listening history isn't being saved", 1, 0},
    };
    for (const auto& c : cases) {
        delete page;
        page = nullptr;
        navigation->dictationSettingsOpened = navigation->listeningSettingsOpened = 0;
        timeline->preferences = HomeHistorySavingPreferences{c.dictation, c.listening};
        storeDictation(1);
        showPage();
        QQuickItem* banner = item("home.history.paused.banner");
        ASSERT_TRUE(isShown(banner)) << c.message;
        EXPECT_EQ(item("pausedMessage")->property("text").toString(), QString::fromUtf8(c.message));
        QMetaObject::invokeMethod(viewModel.get(), "historyPausedBannerClicked");
        EXPECT_EQ(navigation->dictationSettingsOpened, c.dictationOpened) << c.message;
        EXPECT_EQ(navigation->listeningSettingsOpened, c.listeningOpened) << c.message;
        timeline->dictationSessions.clear();
    }
}

TEST_F(HomePageItemsTest, AnEmptyHistoryShowsItsBlockUnlessADictationIsLive)
{
    showPage();
    EXPECT_TRUE(isShown(item("historyEmptyState")));
    EXPECT_FALSE(isShown(item("historyHeader")));
    ActiveDictationSnapshot live{
        ActiveDictationPhase::dictating(), QStringLiteral("Editor"), std::nullopt,
        QStringLiteral("so far"),          QStringLiteral("10:02"),  ActiveDictationMode::hold};
    bridge->publish(live);
    settle();
    EXPECT_TRUE(isShown(item("activeDictationCard")));
    EXPECT_FALSE(isShown(item("historyEmptyState")));
    EXPECT_EQ(item("detailLine")->property("text").toString(), QStringLiteral("so far"));
    // The waveform redraws only while the dictation is busy.
    auto* timer = page->findChild<QObject*>(QStringLiteral("waveformTimer"));
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->property("running").toBool());
    live.phase = ActiveDictationPhase::cancelled();
    bridge->publish(live);
    settle();
    EXPECT_FALSE(timer->property("running").toBool());
    // The dictation try-out hides the card.
    viewModel->tryOutViewModel().show();
    settle();
    EXPECT_FALSE(isShown(item("activeDictationCard")));
    EXPECT_TRUE(isShown(item("tryOutDictation")));
}

TEST_F(HomePageItemsTest, LeavingThePageStopsPlaybackClosesTheTryOutsAndClearsTheSearch)
{
    storeDictation(2);
    showPage();
    viewModel->updateSearchQuery(QStringLiteral("words"));
    viewModel->tryOutListenViewModel().setVisible(true);
    settle();
    EXPECT_TRUE(isShown(item("tryOutListen")));
    page->setVisible(false);
    settle();
    EXPECT_TRUE(viewModel->searchQuery().isEmpty());
    EXPECT_FALSE(viewModel->tryOutListenViewModel().isVisible());
    EXPECT_FALSE(viewModel->tryOutViewModel().isVisible());
}

TEST_F(HomePageItemsTest, TheAccessibilityTreeNamesRowsControlsAndTheFilter)
{
    storeDictation(2);
    showPage();
    QList<std::pair<QAccessible::Role, QString>> found;
    std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node, int depth) {
        if (!node || depth > 60)
            return;
        found.append({node->role(), node->text(QAccessible::Name)});
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(&window), 0);
    const auto has = [&](QAccessible::Role role, const QString& name) {
        return std::any_of(found.begin(), found.end(),
                           [&](const auto& node) { return node.first == role && node.second.contains(name); });
    };
    EXPECT_TRUE(has(QAccessible::ListItem, QStringLiteral("Dictated in")));
    EXPECT_TRUE(has(QAccessible::ButtonMenu, QStringLiteral("Filter history")));
    EXPECT_TRUE(has(QAccessible::Button, QStringLiteral("Copy text")));
    EXPECT_TRUE(has(QAccessible::StaticText, QStringLiteral("Good morning, Ada")));
}

// A delete question says which row it would delete: the beginning of its text and its time, for
// a dictation and a listening session alike.
TEST_F(HomePageItemsTest, ADeleteQuestionNamesItsRow)
{
    const QString longText = QStringLiteral("The chapter read aloud begins on a quiet morning by the sea, and goes on "
                                            "for a long while after that.");
    timeline->dictationSessions.append(
        dictation(1, localTime(20, 12), QStringLiteral("Meet Ada at the station at nine")));
    timeline->dictationSessions.append(dictation(2, localTime(20, 11), QStringLiteral("Other words")));
    timeline->ttsSessions.append(listening(40, localTime(20, 11, 30), longText));
    showPage();
    const struct
    {
        const char* row;
        const char* alert;
        QString named;
        QString notNamed;
    } cases[] = {
        {"dictationRow", "dictationDeleteAlert", QStringLiteral("\u201cMeet Ada at the station at nine\u201d"),
         QStringLiteral("Other words")},
        {"ttsRow", "ttsDeleteAlert",
         QStringLiteral("\u201c") + longText.left(59).trimmed() + QStringLiteral("\u2026\u201d"), longText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        QQuickItem* row = item(c.row);
        ASSERT_NE(row, nullptr);
        if (QLatin1String(c.row) == QLatin1String("dictationRow"))
            QMetaObject::invokeMethod(row, "action", Q_ARG(QString, QStringLiteral("deleteTranscript")),
                                      Q_ARG(bool, false));
        else
            QMetaObject::invokeMethod(row, "deleteSession");
        settle();
        QQuickItem* alert = item(c.alert);
        ASSERT_TRUE(isShown(alert));
        const QString message = alert->property("message").toString();
        EXPECT_TRUE(message.contains(c.named)) << message.toStdString();
        EXPECT_FALSE(message.contains(c.notNamed)) << message.toStdString();
        const QString time = row->property("formattedTime").toString();
        ASSERT_FALSE(time.isEmpty());
        EXPECT_TRUE(message.contains(time)) << message.toStdString();
        QMetaObject::invokeMethod(alert, "cancelled");
        settle();
    }
    EXPECT_TRUE(timeline->calls.filter(QStringLiteral("delete")).isEmpty());
}

TEST_F(HomePageItemsTest, DeletesWaitForTheirConfirmationAndTheBannerActsThroughItsProvider)
{
    storeDictation(3);
    showPage();
    // A row's delete opens the question; only its confirmation deletes, from the row's menu.
    QQuickItem* row = findItem(page, QStringLiteral("dictationRow"));
    ASSERT_NE(row, nullptr);
    QMetaObject::invokeMethod(row, "action", Q_ARG(QString, QStringLiteral("deleteTranscript")), Q_ARG(bool, true));
    settle();
    // The question is built when it is asked and goes with its answer.
    ASSERT_TRUE(isShown(item("dictationDeleteAlert")));
    EXPECT_TRUE(timeline->calls.filter(QStringLiteral("deleteDictationSession")).isEmpty());
    QMetaObject::invokeMethod(item("dictationDeleteAlert"), "cancelled");
    settle();
    EXPECT_EQ(item("dictationDeleteAlert"), nullptr);
    EXPECT_TRUE(timeline->calls.filter(QStringLiteral("deleteDictationSession")).isEmpty());
    QMetaObject::invokeMethod(row, "action", Q_ARG(QString, QStringLiteral("deleteTranscript")), Q_ARG(bool, true));
    settle();
    QMetaObject::invokeMethod(item("dictationDeleteAlert"), "confirmed");
    settle();
    EXPECT_EQ(timeline->calls.filter(QStringLiteral("deleteDictationSession")).size(), 1);
    EXPECT_EQ(viewModel->allDictationSessions().size(), 2);

    // The bulk question counts the selection in the filter and deletes it on confirmation (the
    // newest session, the first row, is gone already).
    viewModel->toggleRowSelection(uuidText(uuidOf(2)));
    viewModel->toggleRowSelection(uuidText(uuidOf(3)));
    page->setProperty("isConfirmingBulkDelete", true);
    settle();
    QQuickItem* bulk = item("bulkDeleteConfirmation");
    ASSERT_TRUE(isShown(bulk));
    EXPECT_EQ(bulk->property("title").toString(), QStringLiteral("Delete 2 items?"));
    QMetaObject::invokeMethod(bulk, "confirm");
    settle();
    EXPECT_FALSE(page->property("isConfirmingBulkDelete").toBool());
    EXPECT_EQ(viewModel->allDictationSessions().size(), 0);

    // A failure alert's OK clears only its own flag.
    viewModel->setExportFailed(true);
    viewModel->setSelectAllFailed(true);
    settle();
    QMetaObject::invokeMethod(item("exportFailedAlert"), "cancelled");
    settle();
    EXPECT_FALSE(viewModel->exportFailed());
    EXPECT_TRUE(viewModel->selectAllFailed());
    EXPECT_TRUE(isShown(item("selectAllFailedAlert")));

    AppUI::AppUpdateAvailabilityState state;
    state.value = AppUI::AppUpdateAvailabilityState::ReadyToRelaunch{};
    updates->setBannerState(state);
    settle();
    ASSERT_TRUE(isShown(item("home.update.banner")));
    QMetaObject::invokeMethod(item("home.update.banner.dismiss"), "clicked");
    EXPECT_EQ(updates->dismissals, 1);
}

// Beyond the first page, a day's checkbox and select-all wait for the ids they must fetch: a
// spinner stands in for the box and the control takes no clicks until the answer.
TEST_F(HomePageItemsTest, GroupAndSelectAllShowASpinnerWhileTheirIdsLoad)
{
    storeDictation(150);
    showPage();
    ASSERT_TRUE(viewModel->hasMore());
    viewModel->enterSelectionMode(HomeSelectionEntryPoint::select_all_shortcut);
    settle();
    // The control shows its spinner and is disabled while the answers wait, and neither after.
    const auto whileHeld = [this](QQuickItem* control, const char* spinnerName, const std::function<void()>& toggle) {
        QQuickItem* spinner = findItem(control, QString::fromLatin1(spinnerName));
        ASSERT_NE(spinner, nullptr);
        EXPECT_FALSE(isShown(spinner));
        timeline->setHoldAnswers(true);
        toggle();
        settle();
        EXPECT_GE(timeline->heldCount(), 1u);
        EXPECT_TRUE(isShown(spinner));
        EXPECT_FALSE(control->isEnabled());
        timeline->setHoldAnswers(false);
        timeline->releaseAll();
        settle();
        EXPECT_FALSE(isShown(spinner));
        EXPECT_TRUE(control->isEnabled());
    };
    QQuickItem* header = item("dayHeader");
    ASSERT_NE(header, nullptr);
    QQuickItem* group = findItem(header, QStringLiteral("groupCheckbox"));
    ASSERT_TRUE(isShown(group));
    whileHeld(group, "groupCheckboxLoading",
              [&] { viewModel->toggleGroupSelection(header->property("dayKey").toString()); });
    EXPECT_TRUE(header->property("isGroupSelected").toBool());

    viewModel->exitSelectionMode();
    viewModel->enterSelectionMode(HomeSelectionEntryPoint::select_all_shortcut);
    whileHeld(item("selectAllButton"), "selectAllLoading", [&] { viewModel->toggleSelectAll(); });
    EXPECT_TRUE(viewModel->isAllSelected());
}

// Both try-outs edit through the shared text view: typing and pasting stop at 2000 characters,
// the live dictation's text is never cut, and each opening starts from a fresh area.
TEST_F(HomePageItemsTest, TryOutTextAreasKeepTheirLimitForEditsOnly)
{
    showPage();
    TryOutDictationViewModel& tryOut = viewModel->tryOutViewModel();
    tryOut.show();
    settle();
    QQuickItem* area = item("tryOutText");
    ASSERT_NE(area, nullptr);
    QQuickItem* editor = findItem(area, QStringLiteral("editor"));
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->hasActiveFocus());
    EXPECT_EQ(area->height(), 104);

    editor->setProperty("text", QString(2100, QLatin1Char('p'))); // one paste past the limit
    settle();
    EXPECT_EQ(tryOut.text(), QString(2000, QLatin1Char('p')));
    tryOut.setText(QString(3000, QLatin1Char('d'))); // the live dictation, after an edit
    settle();
    EXPECT_EQ(editor->property("text").toString().size(), 3000);
    EXPECT_EQ(tryOut.text().size(), 3000);
    tryOut.hide();
    settle();

    TryOutListenViewModel& listen = viewModel->tryOutListenViewModel();
    const auto sampleEditor = [this] {
        QQuickItem* sample = item("tryOutSample");
        return sample ? findItem(sample, QStringLiteral("editor")) : nullptr;
    };
    listen.setVisible(true);
    settle();
    QQuickItem* sample = sampleEditor();
    ASSERT_NE(sample, nullptr);
    const QString original = sample->property("text").toString();
    EXPECT_FALSE(original.isEmpty());
    EXPECT_FALSE(sample->hasActiveFocus());
    sample->setProperty("text", QString(original + QString(2500, QLatin1Char('x'))));
    settle();
    EXPECT_EQ(sample->property("text").toString().size(), 2000);
    listen.setVisible(false);
    settle();
    listen.setVisible(true);
    settle();
    ASSERT_NE(sampleEditor(), nullptr);
    EXPECT_EQ(sampleEditor()->property("text").toString(), original);
}

TEST_F(HomePageItemsTest, TheHeaderSearchFieldSearchesAndEscapeEmptiesIt)
{
    make();
    std::unique_ptr<QQuickItem> field(createHomeHeaderAccessory(engine, *viewModel));
    ASSERT_NE(field, nullptr);
    field->setParentItem(window.contentItem());
    QQuickItem* input = findItem(field.get(), QStringLiteral("searchInput"));
    ASSERT_NE(input, nullptr);
    input->forceActiveFocus();
    for (const QChar c : QStringLiteral("slides"))
        QTest::keyClick(&window, c.toLatin1());
    settle();
    EXPECT_EQ(viewModel->searchQuery(), QStringLiteral("slides"));
    clock.advance(300ms);
    drain();
    ASSERT_FALSE(fetches().isEmpty());
    EXPECT_TRUE(fetches().back().contains(QStringLiteral("query=slides "))) << fetches().back().toStdString();
    QTest::keyClick(&window, Qt::Key_Escape);
    settle();
    EXPECT_TRUE(viewModel->searchQuery().isEmpty());
    clock.advance(300ms);
    drain();
    // The whole history again, not the search's results.
    EXPECT_TRUE(fetches().back().contains(QStringLiteral("query= "))) << fetches().back().toStdString();
    EXPECT_TRUE(input->hasActiveFocus()) << "the first Escape only empties the field";
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(input->hasActiveFocus());
}

} // namespace
} // namespace HomeFlow::testing
