// On the real desktop (Xvfb, openbox started here, a GTK window with a selection in front): the
// card, the chevron and the disable menu float over that window, over a full-screen one too, and
// their clicks, hovers and the language menu leave its focus and its selection alone; the one
// exception, the instruction field, takes the keyboard after a click and gives it back.
#include "AppUI/testing/panel_forms.h"
#include "GrammarPolish/grammar_polish_language_menu.h"
#include "GrammarPolish/grammar_polish_overlay_view_model.h"
#include "GrammarPolish/grammar_polish_panel.h"

#include "Foundation/testing/window_manager.h"
#include "Platform/Accessibility/tests/text_target.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QQuickItem>
#include <QThread>
#include <gtest/gtest.h>

namespace vorela::grammarpolish {
namespace {

namespace Bus = Platform::Accessibility::testing;
using C = GrammarPolishOverlayViewModel::Callbacks;

QString xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The window manager's active window as a decimal id, read from the root window (xprop).
QString activeWindow()
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")});
    xprop.waitForFinished(5000);
    const QString line = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
    bool ok = false;
    const qulonglong id = line.section(QLatin1Char('#'), 1).trimmed().toULongLong(&ok, 16);
    return ok ? QString::number(id) : line;
}

QString inputFocus()
{
    return xdotool({QStringLiteral("getwindowfocus")});
}

void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

QQuickItem* findIn(QQuickItem* item, const QString& name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findIn(child, name))
            return found;
    }
    return nullptr;
}

QPoint centreOnScreen(GrammarPolishPanel& panel, const QString& name)
{
    QQuickItem* item = findIn(panel.rootObject(), name);
    EXPECT_TRUE(item) << name.toStdString();
    if (!item)
        return {};
    return item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

void moveTo(QPoint point)
{
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(point.x()),
             QString::number(point.y())});
    settle(150);
}

void clickAt(QPoint point)
{
    moveTo(point);
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    settle(300);
}

class OverlayFocusDesktopTest : public Bus::DesktopTest
{
public:
    // The GTK field's selection (start, end) as the bus reads it back.
    std::optional<std::pair<int, int>> selection(const Bus::AccessibleRef& field)
    {
        QDBusConnection bus = QDBusConnection::connectToBus(*address, QStringLiteral("overlay-focus-test"));
        QDBusMessage count = QDBusMessage::createMethodCall(
            field.service, field.path.path(), QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetNSelections"));
        const QDBusMessage counted = bus.call(count, QDBus::Block, 2000);
        if (counted.type() != QDBusMessage::ReplyMessage || counted.arguments().value(0).toInt() < 1)
            return std::nullopt;
        QDBusMessage get = QDBusMessage::createMethodCall(
            field.service, field.path.path(), QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetSelection"));
        get << 0;
        const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
            return std::nullopt;
        return std::pair{reply.arguments()[0].toInt(), reply.arguments()[1].toInt()};
    }

    void expectTargetUndisturbed(const char* after)
    {
        EXPECT_EQ(inputFocus(), target) << after;
        EXPECT_EQ(activeWindow(), target) << after;
        EXPECT_EQ(selection(field), selected) << after;
        EXPECT_EQ(QGuiApplication::focusWindow(), nullptr) << after;
    }

    // Starts openbox and the GTK window with "brave" selected, in front.
    void startTarget(const QStringList& extra = {})
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        ASSERT_TRUE(windowManager.start()) << "openbox did not start";
        const std::optional<Bus::FocusedTarget> focused = startFocused(
            gtk,
            QStringList{QStringLiteral("--text"), QStringLiteral("Hello brave new world"), QStringLiteral("--caret"),
                        QStringLiteral("6"), QStringLiteral("--select-to"), QStringLiteral("11")}
                + extra);
        ASSERT_TRUE(focused);
        target = focused->window;
        field = focused->field;
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), target});
        settle(300);
        ASSERT_EQ(inputFocus(), target);
        ASSERT_EQ(activeWindow(), target);
        selected = selection(field);
        ASSERT_EQ(selected, (std::pair{6, 11}));
    }

    fdn::testing::WindowManager windowManager;
    Bus::TextTarget gtk;
    QString target;
    Bus::AccessibleRef field;
    std::optional<std::pair<int, int>> selected;
};

void showAt(GrammarPolishPanel& panel, QPoint origin, QSize size = {})
{
    if (size.isValid())
        panel.resize(size);
    panel.setPosition(origin);
    panel.show();
}

void runSurfaces(OverlayFocusDesktopTest& test, QStringList& calls)
{
    GrammarPolishOverlayViewModel model(QStringList{QStringLiteral("en-US")});
    model.setSelectedMode(GrammarPolishMode::translate);
    model.setSourceText(QStringLiteral("Hallo Welt"));
    model.setSuggestionText(QStringLiteral("Hello world"));
    model.assign(&C::onChevronHoverChanged,
                 std::function<void(bool)>([&](bool on) { calls << (on ? "hover on" : "hover off"); }));
    model.assign(&C::onChevronTapped, std::function<void()>([&] { calls << "chevron"; }));
    model.assign(&C::onAcceptTapped, std::function<void()>([&] { calls << "insert"; }));
    model.assign(&C::onCopyTapped, std::function<void()>([&] { calls << "copy"; }));
    model.assign(&C::onDisableSelected,
                 std::function<void(GrammarPolishDisableKind)>([&](GrammarPolishDisableKind) { calls << "disable"; }));
    model.assign(&C::onTranslationLanguageChanged,
                 std::function<void(GrammarPolishTranslationLanguage)>(
                     [&](GrammarPolishTranslationLanguage l) { calls << QStringLiteral("language %1").arg(int(l)); }));
    GrammarPolishPanel card(GrammarPolishSurface::card, model, AppUI::testing::sharedPanelEngine());
    GrammarPolishPanel chevron(GrammarPolishSurface::chevron, model, AppUI::testing::sharedPanelEngine());
    GrammarPolishPanel menu(GrammarPolishSurface::disableMenu, model, AppUI::testing::sharedPanelEngine());
    showAt(card, {40, 120}, model.preferredCardSize().toSize());
    showAt(chevron, {10, 120}, {20, 18});
    showAt(menu, {620, 120});
    settle(800);
    ASSERT_TRUE(card.isExposed());
    test.expectTargetUndisturbed("showing the panels");

    moveTo(centreOnScreen(chevron, QStringLiteral("grammar.polish.chevron")));
    moveTo({5, 400});
    test.expectTargetUndisturbed("hovering the chevron");
    clickAt(centreOnScreen(chevron, QStringLiteral("grammar.polish.chevron")));
    test.expectTargetUndisturbed("clicking the chevron");
    clickAt(centreOnScreen(card, QStringLiteral("grammar.polish.insert")));
    clickAt(centreOnScreen(card, QStringLiteral("grammar.polish.copy")));
    test.expectTargetUndisturbed("clicking the card");
    clickAt(centreOnScreen(menu, QStringLiteral("grammar.polish.disableMenu.pauseHour")));
    test.expectTargetUndisturbed("clicking the disable menu");

    // The language menu grabs pointer and keyboard while open; the card stays.
    clickAt(centreOnScreen(card, QStringLiteral("grammar.polish.languageMenu")));
    QMenu* languages = GrammarPolishLanguageMenuOpener::openMenu();
    ASSERT_TRUE(languages);
    settle(300);
    EXPECT_TRUE(languages->isVisible());
    EXPECT_TRUE(card.isVisible());
    EXPECT_EQ(activeWindow(), test.target) << "with the menu open";
    QAction* german = languages->actions().at(5);
    clickAt(languages->mapToGlobal(languages->actionGeometry(german).center()));
    EXPECT_FALSE(GrammarPolishLanguageMenuOpener::openMenu()
                 && GrammarPolishLanguageMenuOpener::openMenu()->isVisible());
    EXPECT_TRUE(card.isVisible());
    test.expectTargetUndisturbed("choosing a language");
    moveTo({5, 400});
}

TEST_F(OverlayFocusDesktopTest, SurfacesNeverTakeTheFocusOrTheSelection)
{
    startTarget();
    QStringList calls;
    runSurfaces(*this, calls);
    EXPECT_EQ(calls.join(QLatin1Char(',')),
              QStringLiteral("hover on,hover off,hover on,chevron,hover off,insert,copy,disable,language 5"));
}

TEST_F(OverlayFocusDesktopTest, OverAFullScreenWindowToo)
{
    startTarget({QStringLiteral("--fullscreen"), QStringLiteral("1")});
    QStringList calls;
    runSurfaces(*this, calls);
    EXPECT_TRUE(calls.contains(QStringLiteral("insert"))) << "the card is above the full-screen window";
    EXPECT_TRUE(calls.contains(QStringLiteral("language 5")));
}

TEST_F(OverlayFocusDesktopTest, TheInstructionFieldTakesTheKeyboardAfterAClickAndGivesItBack)
{
    startTarget();
    GrammarPolishOverlayViewModel model(QStringList{QStringLiteral("en-US")});
    model.setSourceText(QStringLiteral("Hello brave"));
    model.setSuggestionText(QStringLiteral("Hello, brave"));
    model.setIsCustomInstructionVisible(true);
    QStringList submitted;
    int focusGained = 0;
    model.assign(&C::onCustomInstructionSubmitted,
                 std::function<void(const QString&)>([&](const QString& text) { submitted << text; }));
    model.assign(&C::onCustomInstructionFocusGained, std::function<void()>([&] { ++focusGained; }));
    GrammarPolishPanel card(GrammarPolishSurface::card, model, AppUI::testing::sharedPanelEngine());
    card.setFocusReturnWindow(target.toULongLong());
    showAt(card, {40, 120}, model.preferredCardSize().toSize());
    settle(800);
    EXPECT_EQ(activeWindow(), target) << "the open bar takes nothing by itself";
    EXPECT_EQ(focusGained, 0);

    card.setAllowsKey(true);
    clickAt(centreOnScreen(card, QStringLiteral("grammar.polish.customInstruction.field")));
    settle(500);
    EXPECT_TRUE(card.holdsKeyboard());
    EXPECT_EQ(inputFocus(), QString::number(card.winId())) << "typing goes to the field";
    EXPECT_EQ(focusGained, 1);
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("warmer")});
    settle(300);
    EXPECT_EQ(model.customInstructionText(), QStringLiteral("warmer"));
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    settle(800);
    EXPECT_EQ(submitted, QStringList{QStringLiteral("warmer")});
    EXPECT_FALSE(card.holdsKeyboard());
    EXPECT_EQ(inputFocus(), target) << "submit gives the keyboard back";
    EXPECT_EQ(activeWindow(), target);

    // Escape gives it back too.
    clickAt(centreOnScreen(card, QStringLiteral("grammar.polish.customInstruction.field")));
    settle(300);
    EXPECT_TRUE(card.holdsKeyboard());
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    settle(800);
    EXPECT_FALSE(card.holdsKeyboard());
    EXPECT_EQ(inputFocus(), target) << "Escape gives the keyboard back";
    EXPECT_EQ(activeWindow(), target);
}

} // namespace
} // namespace vorela::grammarpolish
