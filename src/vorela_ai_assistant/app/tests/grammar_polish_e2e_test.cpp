// Polishing another program's text with the real executable, signed in and onboarded against the
// local stand-ins (their flags document and their "transform" with its spelling corrector): a
// passage selected in a GTK3 text view, a Qt text view or a Chromium textarea brings the chevron,
// a click on it the card, and Insert writes the rewrite over the passage, read back from the
// program, the user's clipboard byte for byte as it was; so does a Chromium textarea's text
// selected by Ctrl+A. The pointer resting on a paragraph of a GTK3 text view, the desktop's text
// editor (gedit), a Chromium textarea or a Chromium web editor brings the rail, whose card writes
// the same way; a rewrite there that would lose a link it crosses is not written, and the card
// comes back saying so, the rewrite there to copy. A Chromium passage behind another browser's
// window (started in front, or raised by Alt+Tab) brings no chevron while that window is in
// front. A word processor's paragraph polished, undone by one Control+Z and polished again is
// written again. Escape, a click outside and a
// switch to another program each close an open card.
// After the newcomer's walk, a selection made by the mouse or the keys in a Chromium web editor's
// blocks (inside one, or over several, the changes in one or in several) is rewritten the same way,
// its link kept, and one Ctrl+Z brings it back, a change inside a link's words written in the link,
// and one dropping a link's words comes back on the card to copy, naming them; over blocks of different kinds (a
// heading, a quote, a paragraph, a list) and blocks with a class and an inline style, by Ctrl+A or a drag from one into
// the next, every block keeps its kind, classes and style, as the page's own markup shows, and one Ctrl+Z restores
// them; every way of selecting (a double click, Shift+Right, Home then Shift+End, Ctrl+A, a drag, a drag from one line
// into the next) in a GTK 3 entry and text view, the text editor's source view, a Qt 6 text edit, a Chromium chat line,
// textarea and web editor (of one paragraph, of lines a `<br>` apart, a list, a list nested in a list's item), a
// Firefox chat line, textarea and web editor of paragraphs with a link (the rail over its paragraph too, a link's words
// mended by Ctrl+A) and of a nested list, each clicked into first, is written in place and, where the field has an
// undo, undone by one Ctrl+Z, or refused with the card back saying why; a Firefox web editor's paragraph with a class
// and an inline colour and the list after it, by a drag from one into the next and by Ctrl+A, and one of a quote and
// the paragraph after it by Ctrl+A, the same; a line of a table's cell in both browsers' web editors, from Home to
// Shift+End as a word double-clicked there; the card's instruction field in a GTK 3 text view and a Qt 6 text edit
// takes the typed instruction and Enter gives the keys back to the field's window; a browser that ran while onboarding
// switched accessibility on, closed and started again on its profile three times, brings the chevron for its textarea's
// keyboard selections.

#include "newcomer_walk.h"
#include "signed_up_user.h"

#include "Platform/Accessibility/tests/kde_editor.h"
#include "Platform/Pointer/testing/pointer_driver.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <vector>
#include <chrono>
#include <memory>
#include <optional>

using namespace std::chrono_literals;
using namespace vorela::e2e;

namespace {

const QString misspelt = QStringLiteral("I recieve teh letter.");
const QString corrected = QStringLiteral("I receive the letter.");
const QString rest = QStringLiteral(" The rest stays as written.");
constexpr uint enabledStateBit = 8;

enum class Toolkit { gtk3, qt, chromium, gedit, chromiumEditor };

// The Qt text view, reporting its text as the GTK3 target does.
class QtTextView final : public WatchedField
{
public:
    ~QtTextView() override { stopProcess(m_process); }

    bool startSelecting(const QString& text, int from, int to)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A QTextEdit: a QPlainTextEdit's layout answers no offset at a point.
        m_process.start(QStringLiteral(VORELA_QT_TEXT_VIEW_TARGET),
                        {QStringLiteral("--text"), text, QStringLiteral("--select-from"), QString::number(from),
                         QStringLiteral("--select-to"), QString::number(to), QStringLiteral("--view"),
                         QStringLiteral("rich")});
        m_window = announcedWindow(m_process, 30s);
        return !m_window.isEmpty() && focusWindow(m_window);
    }

    QString window() const override { return m_window; }

private:
    QStringList readReports() override { return reportedTexts(m_process); }

    QProcess m_process;
    QString m_window;
};

class ChromiumTextAreaSelecting final : public WatchedField
{
public:
    bool startSelecting(const QString& text, int from, int to)
    {
        return m_page.startWithTextAreaSelecting(text, from, to);
    }
    bool continueWhereLeftOff() { return m_page.continueWhereLeftOff(); }
    bool closeAndStartAgain() { return m_page.closeAndStartAgain(); }
    QString window() const override { return m_page.window(); }

private:
    QStringList readReports() override { return m_page.reportedTexts(); }

    ChromiumPage m_page;
};

// The field of a browser's page, whichever page it shows.
class PageField : public WatchedField
{
public:
    explicit PageField(BrowserPage& page) : m_page(page) {}
    QString window() const override { return m_page.window(); }

private:
    QStringList readReports() override { return m_page.reportedTexts(); }

    BrowserPage& m_page;
};

// A field of a Chromium page opened through `page`.
class ChromiumPageField final : public PageField
{
public:
    ChromiumPageField() : PageField(page) {}

    ChromiumPage page;
};

class ChromiumEditor final : public WatchedField
{
public:
    bool start(const QStringList& paragraphs, const QString& tag = QStringLiteral("p"))
    {
        return m_page.startWithEditor(paragraphs, tag);
    }
    QString window() const override { return m_page.window(); }

private:
    QStringList readReports() override { return m_page.reportedTexts(); }

    ChromiumPage m_page;
};

// The KDE editor (KWrite, whose editor component Kate shares) on a file holding `text`, its window
// focused; its text is its document view's.
class KdeEditorWindow final : public WatchedField
{
public:
    ~KdeEditorWindow() override { stopProcess(m_process); }

    bool start(const QString& text)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("kwrite")).isEmpty()) {
            ADD_FAILURE() << "kwrite is not installed: run scripts/bootstrap";
            return false;
        }
        m_window = Platform::Accessibility::testing::startKdeEditor(m_process, m_folder, text.toUtf8());
        return !m_window.isEmpty() && focusWindow(m_window);
    }

    QString window() const override { return m_window; }

    // How far left of the boxes its view gives its characters it draws them: the first column's
    // box starts a border's width inside the view, its text at the view's edge.
    int drawnShift()
    {
        using Platform::Accessibility::testing::AtspiTestClient;
        const std::optional<QString> address = fdn::testing::runTask(AtspiTestClient::busAddress(2s));
        if (!m_view)
            text();
        if (!address || !m_view)
            return 0;
        AtspiTestClient atspi(*address, 2s);
        const std::optional<QRect> frame = fdn::testing::runTask(atspi.extents(*m_view), {5s});
        QDBusConnection connection = QDBusConnection::connectToBus(*address, QStringLiteral("polish-e2e-kde"));
        QDBusMessage message = QDBusMessage::createMethodCall(m_view->service, m_view->path.path(),
                                                              QStringLiteral("org.a11y.atspi.Text"),
                                                              QStringLiteral("GetCharacterExtents"));
        constexpr uint screenCoordinates = 0;
        message.setArguments({0, screenCoordinates});
        const QDBusMessage reply = connection.call(message, QDBus::Block, 5000);
        if (!frame || reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return 0;
        return frame->left() - reply.arguments().first().toInt();
    }

private:
    QStringList readReports() override
    {
        using Platform::Accessibility::testing::AtspiTestClient;
        const std::optional<QString> address = fdn::testing::runTask(AtspiTestClient::busAddress(2s));
        if (!address)
            return {};
        AtspiTestClient atspi(*address, 2s);
        if (!m_view) {
            const std::optional<Platform::Accessibility::testing::AccessibleRef> program = fdn::testing::runTask(
                atspi.waitForApplication(m_process.processId(), 2s), {5s});
            if (program)
                m_view = Platform::Accessibility::testing::kdeEditorView(atspi, *program);
        }
        const std::optional<QString> text = m_view ? fdn::testing::runTask(atspi.text(*m_view), {5s}) : std::nullopt;
        if (!text)
            m_view.reset();
        return text ? QStringList{*text} : QStringList();
    }

    QTemporaryDir m_folder;
    QProcess m_process;
    QString m_window;
    std::optional<Platform::Accessibility::testing::AccessibleRef> m_view;
};

// The word processor on a file holding `text` as one paragraph, its window focused; its text is
// the paragraph's, each paragraph an accessible of its own below the document.
class WriterWindow final : public WatchedField
{
public:
    ~WriterWindow() override
    {
        // The launcher left the word processor running as a process of its own.
        if (m_pid > 0)
            ::kill(pid_t(m_pid), SIGKILL);
        stopProcess(m_process);
    }

    bool start(const QString& text)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty()) {
            ADD_FAILURE() << "soffice is not installed: run scripts/bootstrap";
            return false;
        }
        const QString document = m_folder.filePath(QStringLiteral("letter.txt"));
        QFile file(document);
        if (!file.open(QIODevice::WriteOnly) || file.write((text + u'\n').toUtf8()) < 0)
            return false;
        file.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SAL_USE_VCLPLUGIN"), QStringLiteral("gtk3"));
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral("soffice"),
                        {QStringLiteral("--writer"), QStringLiteral("--norestore"), QStringLiteral("--nologo"),
                         QStringLiteral("-env:UserInstallation=file://") + m_folder.filePath(QStringLiteral("profile")),
                         document});
        m_window = Platform::Accessibility::testing::waitForVisibleWindow(
            {QStringLiteral("--class"), QStringLiteral("libreoffice-writer")}, 60000);
        if (m_window.isEmpty())
            return false;
        m_pid = xdotool({QStringLiteral("getwindowpid"), m_window}).toLongLong();
        return m_pid > 0 && focusWindow(m_window);
    }

    QString window() const override { return m_window; }

private:
    QStringList readReports() override
    {
        using Platform::Accessibility::testing::AccessibleRef;
        using Platform::Accessibility::testing::AtspiTestClient;
        const std::optional<QString> address = fdn::testing::runTask(AtspiTestClient::busAddress(2s));
        if (!address)
            return {};
        AtspiTestClient atspi(*address, 2s);
        if (!m_document) {
            const std::optional<AccessibleRef> program = fdn::testing::runTask(atspi.waitForApplication(m_pid, 2s),
                                                                               {5s});
            // Breadth first, past the menus and tool bars.
            QList<AccessibleRef> queue;
            if (program)
                queue.append(*program);
            for (qsizetype i = 0; i < queue.size() && i < 400 && !m_document; ++i) {
                const QString role = fdn::testing::runTask(atspi.roleName(queue[i])).value_or(QString());
                if (role == QLatin1String("document text"))
                    m_document = queue[i];
                else if (role != QLatin1String("menu bar") && role != QLatin1String("tool bar"))
                    queue.append(fdn::testing::runTask(atspi.children(queue[i])).value_or(QList<AccessibleRef>()));
            }
        }
        const std::optional<QList<AccessibleRef>> paragraphs = m_document
            ? fdn::testing::runTask(atspi.children(*m_document), {5s})
            : std::nullopt;
        const std::optional<QString> text = paragraphs && !paragraphs->isEmpty()
            ? fdn::testing::runTask(atspi.text(paragraphs->first()), {5s})
            : std::nullopt;
        if (!text)
            m_document.reset();
        return text ? QStringList{*text} : QStringList();
    }

    QTemporaryDir m_folder;
    QProcess m_process;
    QString m_window;
    qint64 m_pid = 0;
    std::optional<Platform::Accessibility::testing::AccessibleRef> m_document;
};

// The field of `toolkit` holding `text`, `from`…`to` selected, focused; nothing when it did not start.
std::unique_ptr<WatchedField> startField(Toolkit toolkit, const QString& text, int from, int to)
{
    switch (toolkit) {
    case Toolkit::gtk3: {
        auto field = std::make_unique<DictationTarget>(GtkField::textView);
        return field->startSelecting(text, from, to) ? std::move(field) : nullptr;
    }
    case Toolkit::qt: {
        auto field = std::make_unique<QtTextView>();
        return field->startSelecting(text, from, to) ? std::move(field) : nullptr;
    }
    case Toolkit::chromium: {
        auto field = std::make_unique<ChromiumTextAreaSelecting>();
        return field->startSelecting(text, from, to) ? std::move(field) : nullptr;
    }
    case Toolkit::gedit: {
        auto field = std::make_unique<GeditWindow>();
        return from == 0 && to == 0 && field->start(text) ? std::move(field) : nullptr;
    }
    case Toolkit::chromiumEditor: {
        auto field = std::make_unique<ChromiumEditor>();
        return from == 0 && to == 0 && field->start(text.toHtmlEscaped().split(u'\n')) ? std::move(field) : nullptr;
    }
    }
    return nullptr;
}

class GrammarPolishEndToEnd : public NewcomerWalk
{
protected:
    GrammarPolishEndToEnd() : NewcomerWalk("grammar polish") {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(NewcomerWalk::SetUp());
        ASSERT_TRUE(clipboard.start());
        ASSERT_NO_FATAL_FAILURE(startSignedIn());
    }

    // Signed up at the identity stand-in, whose tokens its "transform" takes, with onboarding
    // finished: the next start is the signed-in program.
    virtual void startSignedIn()
    {
        ASSERT_TRUE(signUpOnboarded(email, password));
        ASSERT_NO_FATAL_FAILURE(launchWith());
        ASSERT_TRUE(fdn::testing::eventually([&] { return shortcutsListen(ownLogs()); }, 40s))
            << "the signed-in program never got ready";
        // Its main window, opened as it starts, takes the focus once mapped: on a busy machine after
        // the target's window came, over it, unless that waits for it.
        const QString pid = QString::number(vorela.processId());
        fdn::testing::eventually([&] { return xdotool({QStringLiteral("getwindowpid"), inputFocus()}) == pid; }, 10s);
    }

    QByteArray ownLogs() const { return logsOfRun(vorela.processId()); }
    // The Insert's lines of the program's logs, for a failure's message.
    std::string writeLog() const
    {
        QByteArray kept;
        for (const QByteArray& line : ownLogs().split('\n'))
            if (line.contains("Accept") || line.contains("Replace") || line.contains("Write")
                || line.contains("Open card") || line.contains("Selection replace"))
                kept += line.mid(line.indexOf("\"msg\"")).left(240) + '\n';
        return kept.right(6000).toStdString();
    }

    // The main window, which takes the focus after the start, closed as the window manager's
    // Alt+F4 closes it (its close button's message): once it has the focus, the key is pressed
    // until the window goes off the screen. On a loaded desktop a press in the first milliseconds
    // after the window's first frame was lost (the same key later closed it), as a user's first
    // press can be; each press comes only while the window is still shown and in front.
    ::testing::AssertionResult closeMainWindow()
    {
        const QString pid = QString::number(vorela.processId());
        QString window;
        const bool focused = fdn::testing::eventually(
            [&] {
            window = inputFocus();
            return xdotool({QStringLiteral("getwindowpid"), window}) == pid;
            },
            20s);
        if (!focused)
            return ::testing::AssertionFailure() << "the main window never had the focus; it is on " << focusHolder();
        const auto shown = [&] {
            QProcess info;
            info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
            info.waitForFinished(5000);
            return info.readAllStandardOutput().contains("IsViewable");
        };
        QElapsedTimer elapsed;
        elapsed.start();
        int presses = 0;
        while (elapsed.elapsed() < 20000) {
            if (!shown())
                return ::testing::AssertionSuccess();
            if (inputFocus() != window)
                return ::testing::AssertionFailure() << "the main window lost the focus to " << focusHolder();
            xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
            ++presses;
            if (fdn::testing::eventually([&] { return !shown(); }, 3s))
                return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "the main window stayed after " << presses << " presses of Alt+F4";
    }

    std::string tree() { return fdn::testing::runTask(describeTree(*client, application), {30s}).toStdString(); }

    void clickOn(const AccessibleRef& control)
    {
        const std::optional<QRect> frame = fdn::testing::runTask(client->extents(control));
        ASSERT_TRUE(frame && !frame->isEmpty()) << "the control has no frame on the screen";
        ASSERT_TRUE(Platform::Pointer::testing::moveDevicePointer(frame->center() + QPoint(8, 0)));
        ASSERT_TRUE(Platform::Pointer::testing::moveDevicePointer(frame->center()));
        settle(400ms);
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
    }

    // From the chevron beside the passage to the card's Insert, enabled once the rewrite came. A
    // rail the pointer rests on may open its card by itself (`openedByRest`): then no click. With
    // `byPress` the chevron is pressed over the bus, as a screen reader does, not clicked.
    std::optional<AccessibleRef> openCard(bool openedByRest = false, bool byPress = false)
    {
        std::optional<AccessibleRef> chevron;
        const bool reached = fdn::testing::eventually(
            [&] {
            chevron.reset();
            if (openedByRest && find(pushButtonRole, QStringLiteral("Insert"), 200ms))
                return true;
            chevron = find(pushButtonRole, QStringLiteral("Polish paragraph"), 300ms);
            return chevron.has_value();
            },
            20s);
        if (!reached) {
            ADD_FAILURE() << "no chevron beside the passage; found:\n"
                          << tree() << "\nthe program said:\n"
                          << ownLogs().right(6000).toStdString();
            return std::nullopt;
        }
        if (chevron && byPress) {
            const std::optional<bool> pressed = fdn::testing::runTask(client->doAction(*chevron, 0));
            if (!pressed || !*pressed) {
                ADD_FAILURE() << "the chevron took no Press: " << client->lastError().toStdString();
                return std::nullopt;
            }
        } else if (chevron) {
            clickOn(*chevron);
        }
        const std::optional<AccessibleRef> insert = find(pushButtonRole, QStringLiteral("Insert"));
        if (!insert) {
            ADD_FAILURE() << "the polish card did not open; found:\n" << tree();
            return std::nullopt;
        }
        const bool enabled = fdn::testing::eventually(
            [&] {
            const std::optional<QList<uint>> states = fdn::testing::runTask(client->state(*insert));
            return states && !states->isEmpty() && (states->first() & (1u << enabledStateBit)) != 0;
            },
            15s);
        if (!enabled) {
            ADD_FAILURE() << "the card's Insert stayed disabled: no rewrite came";
            return std::nullopt;
        }
        return insert;
    }

    // The focused field of `window`'s program.
    std::optional<AccessibleRef> focusedFieldOf(const QString& window)
    {
        const qint64 pid = xdotool({QStringLiteral("getwindowpid"), window}).toLongLong();
        const std::optional<AccessibleRef> program = fdn::testing::runTask(client->waitForApplication(pid, 20s), {30s});
        if (!program)
            return std::nullopt;
        return fdn::testing::runTask(client->waitForFocused(*program, 10s), {20s});
    }

    // The centre on the screen of the character at `offset` of the focused field of `window`'s program
    // (of its paragraph `paragraph` in a web editor).
    std::optional<QPoint> characterCentre(const QString& window, int offset, int paragraph = 0)
    {
        std::optional<AccessibleRef> focused = focusedFieldOf(window);
        if (!focused)
            return std::nullopt;
        // A web editor's paragraphs are embedded objects of its text.
        if (fdn::testing::runTask(client->text(*focused)).value_or(QString()).startsWith(QChar(0xFFFC))) {
            const std::optional<QList<AccessibleRef>> paragraphs = fdn::testing::runTask(client->children(*focused));
            if (!paragraphs || paragraphs->size() <= paragraph)
                return std::nullopt;
            focused = paragraphs->at(paragraph);
        }
        return characterCentreIn(*focused, offset);
    }

    // The centre of the character at `index` of `words` (their middle one without) in the web
    // editor focused in `window`, measured in the element below it that holds them.
    std::optional<QPoint> wordCentre(const QString& window, const QString& words,
                                     std::optional<qsizetype> index = std::nullopt)
    {
        const std::optional<QRect> box = wordBox(window, words, index);
        return box ? std::optional<QPoint>(box->center()) : std::nullopt;
    }

    // The box of the character at `index` of `words` (their middle one without) in the field
    // focused in `window`, measured in the element of it that holds them.
    std::optional<QRect> wordBox(const QString& window, const QString& words,
                                 std::optional<qsizetype> index = std::nullopt)
    {
        const std::optional<AccessibleRef> editor = focusedFieldOf(window);
        QList<AccessibleRef> pending;
        if (editor)
            pending.append(*editor);
        // An element whose words stand beside its embedded children (Firefox's paragraph beside its
        // link) is measured only where no element holds the words alone.
        std::optional<std::pair<AccessibleRef, qsizetype>> besideChildren;
        while (!pending.isEmpty()) {
            const AccessibleRef element = pending.takeFirst();
            const QString text = fdn::testing::runTask(client->text(element)).value_or(QString());
            const qsizetype at = text.indexOf(words);
            if (at >= 0 && !text.contains(QChar(0xFFFC)))
                return characterBoxIn(element, int(at + index.value_or(words.size() / 2)));
            if (at >= 0 && !besideChildren)
                besideChildren = std::pair(element, at);
            pending.append(fdn::testing::runTask(client->children(element)).value_or(QList<AccessibleRef>()));
        }
        if (besideChildren)
            return characterBoxIn(besideChildren->first,
                                  int(besideChildren->second + index.value_or(words.size() / 2)));
        return std::nullopt;
    }

    std::optional<QPoint> characterCentreIn(const AccessibleRef& focused, int offset)
    {
        const std::optional<QRect> box = characterBoxIn(focused, offset);
        return box ? std::optional<QPoint>(box->center()) : std::nullopt;
    }

    std::optional<QRect> characterBoxIn(const AccessibleRef& focused, int offset)
    {
        const std::optional<QString> address = fdn::testing::runTask(AtspiTestClient::busAddress(5s));
        if (!address)
            return std::nullopt;
        QDBusConnection connection = QDBusConnection::connectToBus(*address, QStringLiteral("polish-e2e-extents"));
        QDBusMessage message = QDBusMessage::createMethodCall(focused.service, focused.path.path(),
                                                              QStringLiteral("org.a11y.atspi.Text"),
                                                              QStringLiteral("GetCharacterExtents"));
        constexpr uint screenCoordinates = 0;
        message.setArguments({offset, screenCoordinates});
        const QDBusMessage reply = connection.call(message, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 4)
            return std::nullopt;
        QRect character(reply.arguments()[0].toInt(), reply.arguments()[1].toInt(), reply.arguments()[2].toInt(),
                        reply.arguments()[3].toInt());
        // A KDE editor's view measures its characters with no height: their line's top, and a box
        // reaching no lower than any line does.
        if (character.height() == 0 && character.width() > 0)
            character.setHeight(12);
        if (character.isEmpty())
            return std::nullopt;
        return character;
    }

    // The pointer brought to rest on the character at `offset` (of paragraph `paragraph`), as a hand
    // moves there, then the Insert of the card its rail opens clicked once the rewrite came.
    void restOnAndInsert(const QString& window, int offset, int paragraph = 0)
    {
        const std::optional<QPoint> word = characterCentre(window, offset, paragraph);
        ASSERT_TRUE(word) << "the view lays out no character there";
        ASSERT_TRUE(Platform::Pointer::testing::moveDevicePointer(*word + QPoint(12, 0)));
        ASSERT_TRUE(Platform::Pointer::testing::moveDevicePointer(*word));
        const std::optional<AccessibleRef> insert = openCard(true);
        ASSERT_TRUE(insert);
        ASSERT_NO_FATAL_FAILURE(clickOn(*insert));
    }

    // Drags the pointer with its button down from the character at `first` past the one at `last`.
    void dragOver(const QString& window, int first, int last)
    {
        ASSERT_NO_FATAL_FAILURE(drag(characterCentre(window, first), characterCentre(window, last)));
    }

    void drag(const std::optional<QPoint>& from, const std::optional<QPoint>& to)
    {
        ASSERT_TRUE(from && to) << "the field lays out no such characters";
        ASSERT_NO_FATAL_FAILURE(pressMoveRelease(*from - QPoint(3, 0), *to, *to + QPoint(3, 0)));
    }

    // Drags from inside the first character's box (its left quarter, where a press puts the caret
    // before it, as GTK takes a press left of its text as none) to inside the last one's right quarter.
    void dragInside(const std::optional<QRect>& first, const std::optional<QRect>& last)
    {
        ASSERT_TRUE(first && last) << "the field lays out no such characters";
        const QPoint from(first->left() + first->width() / 4, first->center().y());
        const QPoint to(last->right() - last->width() / 4, last->center().y());
        ASSERT_NO_FATAL_FAILURE(pressMoveRelease(from, last->center(), to));
    }

    void pressMoveRelease(QPoint press, QPoint through, QPoint release)
    {
        ASSERT_TRUE(Platform::Pointer::testing::moveDevicePointer(press));
        xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
        ASSERT_TRUE(Platform::Pointer::testing::moveDevicePointer(through));
        ASSERT_TRUE(Platform::Pointer::testing::moveDevicePointer(release));
        xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    }

    // Where the rewrite went through a paste, the clipboard's every target comes back as it was.
    bool clipboardGivenBack() { return clipboard.givenBack(); }

    ClipboardOwner clipboard;
};

class GrammarPolishEndToEndSelection : public GrammarPolishEndToEnd, public ::testing::WithParamInterface<Toolkit>
{
};

TEST_P(GrammarPolishEndToEndSelection, TheSelectedPassageIsReplacedByTheRewriteAndTheClipboardStaysTheUsers)
{
    const std::unique_ptr<WatchedField> field = startField(GetParam(), misspelt + rest, 0, int(misspelt.size()));
    ASSERT_TRUE(field) << "the target program did not start or did not take the focus, which is on " << focusHolder();
    // The page selects before its tree is on the bus: there the user drags over the passage.
    if (GetParam() == Toolkit::chromium) {
        ASSERT_NO_FATAL_FAILURE(dragOver(field->window(), 0, int(misspelt.size()) - 1));
    }
    const std::optional<AccessibleRef> insert = openCard();
    ASSERT_TRUE(insert);
    ASSERT_NO_FATAL_FAILURE(clickOn(*insert));
    EXPECT_EQ(field->waitForText(corrected + rest, 15s), corrected + rest);
    ASSERT_NO_FATAL_FAILURE(waitForGone(pushButtonRole, QStringLiteral("Insert")));
    EXPECT_TRUE(clipboardGivenBack());
}

// A word processor's paragraph polished and inserted, undone by one Control+Z and polished again
// is written again: the text is as it was.
TEST_F(GrammarPolishEndToEnd, AWordProcessorsPassageUndoneIsPolishedAgain)
{
    WriterWindow field;
    ASSERT_TRUE(field.start(misspelt + rest)) << "the word processor did not start or take the focus";
    ASSERT_EQ(field.waitForText(misspelt + rest, 30s), misspelt + rest);
    const auto selectThePassage = [&] {
        ASSERT_TRUE(focusWindow(field.window()));
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+Home"), QStringLiteral("shift+End")});
    };
    for (const char* round : {"first polish", "again after one Control+Z"}) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(selectThePassage());
        const std::optional<AccessibleRef> insert = openCard();
        ASSERT_TRUE(insert);
        ASSERT_NO_FATAL_FAILURE(clickOn(*insert));
        EXPECT_EQ(field.waitForText(corrected + rest, 15s), corrected + rest) << "not written; the program said:\n"
                                                                              << ownLogs().right(4000).toStdString();
        ASSERT_NO_FATAL_FAILURE(waitForGone(pushButtonRole, QStringLiteral("Insert")));
        ASSERT_TRUE(focusWindow(field.window()));
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+z")});
        // Typed keys undo a word at a time: the log says why the paste gave way to typing.
        ASSERT_EQ(field.waitForText(misspelt + rest, 15s), misspelt + rest)
            << "one Control+Z did not undo it; the program said:\n"
            << ownLogs().right(4000).toStdString();
    }
}

// Chromium's passage left selected behind another browser's window (Firefox's, or a Chromium of
// another profile and process): its chevron hides as that window comes to the front, started
// there or, already running, raised by Alt+Tab as a user does, and none comes back while it, its
// page holding no field, stays there.
struct BehindCase
{
    bool inFirefox;
    bool raisedByAltTab;
    const char* name;
};

class GrammarPolishEndToEndBehind : public GrammarPolishEndToEnd, public ::testing::WithParamInterface<BehindCase>
{
};

TEST_P(GrammarPolishEndToEndBehind, AChromiumPassageBehindAnotherBrowsersWindowBringsNoChevron)
{
    const bool inFirefox = GetParam().inFirefox;
    ASSERT_TRUE(!inFirefox || Platform::Accessibility::testing::FirefoxLauncher::isInstalled())
        << "firefox-esr is not installed: run scripts/bootstrap";
    std::unique_ptr<BrowserPage> front = inFirefox ? std::unique_ptr<BrowserPage>(std::make_unique<FirefoxPage>())
                                                   : std::make_unique<ChromiumPage>();
    const QString page = QStringLiteral("A page to read, with no field on it.");
    if (GetParam().raisedByAltTab) {
        ASSERT_TRUE(front->start(page)) << "no page to go back to";
    }
    const std::unique_ptr<WatchedField> field = startField(Toolkit::chromium, misspelt + rest, 0, int(misspelt.size()));
    ASSERT_TRUE(field) << "the browser did not start or did not take the focus, which is on " << focusHolder();
    ASSERT_NO_FATAL_FAILURE(dragOver(field->window(), 0, int(misspelt.size()) - 1));
    const QString chevron = QStringLiteral("Polish paragraph");
    // A Chromium started on two loaded cores beside the other browser names its focused field on
    // the bus some 10 to 26 s after the drag; the program asks again twenty times after its focus
    // moved, some 40 s there with each read's own time: the chevron is due within that window.
    ASSERT_TRUE(find(pushButtonRole, chevron, 45s)) << "no chevron beside Chromium's passage; the program said:\n"
                                                    << ownLogs().right(6000).toStdString();
    if (GetParam().raisedByAltTab) {
        xdotool({QStringLiteral("key"), QStringLiteral("alt+Tab")});
        ASSERT_TRUE(fdn::testing::eventually([&] { return inputFocus() == front->window(); }, 10s))
            << "Alt+Tab did not bring the page in front; the focus is on " << focusHolder();
    } else {
        ASSERT_TRUE(front->start(page)) << "no page in front";
        ASSERT_TRUE(focusWindow(front->window()));
    }
    ASSERT_NO_FATAL_FAILURE(waitForGone(pushButtonRole, chevron));
    QElapsedTimer watched;
    watched.start();
    while (watched.elapsed() < 5000)
        ASSERT_FALSE(find(pushButtonRole, chevron, 500ms))
            << "a chevron over the window in front, which is " << focusHolder() << "; the program said:\n"
            << ownLogs().right(4000).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Browsers, GrammarPolishEndToEndBehind,
                         ::testing::Values(BehindCase{true, false, "firefox"}, BehindCase{false, false, "chromium"},
                                           BehindCase{true, true, "firefox_by_alt_tab"}),
                         [](const ::testing::TestParamInfo<BehindCase>& param) {
    return std::string(param.param.name);
});

// The live card as a screen reader uses it, with no pointer: a Press on the chevron opens it, on
// Copy puts the rewrite on the clipboard, on Insert writes it over the passage.
TEST_F(GrammarPolishEndToEnd, AScreenReadersPressesOpenTheCardCopyAndInsertTheRewrite)
{
    const std::unique_ptr<WatchedField> field = startField(Toolkit::gtk3, misspelt + rest, 0, int(misspelt.size()));
    ASSERT_TRUE(field) << "the target program did not start or did not take the focus, which is on " << focusHolder();
    const std::optional<AccessibleRef> insert = openCard(false, true);
    ASSERT_TRUE(insert);
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Copy")));
    EXPECT_TRUE(fdn::testing::eventually([] { return clipboardText() == corrected; }, 10s))
        << "the clipboard holds \"" << clipboardText().toStdString() << "\"";
    EXPECT_EQ(field->text(), QString()) << "Copy wrote to the field";
    const std::optional<bool> inserted = fdn::testing::runTask(client->doAction(*insert, 0));
    ASSERT_TRUE(inserted && *inserted) << client->lastError().toStdString();
    EXPECT_EQ(field->waitForText(corrected + rest, 15s), corrected + rest);
    ASSERT_NO_FATAL_FAILURE(waitForGone(pushButtonRole, QStringLiteral("Insert")));
}

INSTANTIATE_TEST_SUITE_P(Toolkits, GrammarPolishEndToEndSelection,
                         ::testing::Values(Toolkit::gtk3, Toolkit::qt, Toolkit::chromium),
                         [](const ::testing::TestParamInfo<Toolkit>& param) {
    return std::string(param.param == Toolkit::gtk3 ? "gtk3" : param.param == Toolkit::qt ? "qt" : "chromium");
});

// The window's frame on the screen, from the window manager.
std::optional<QRect> windowFrame(const QString& window)
{
    QRect frame;
    for (const QString& line :
         xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window}).split(u'\n')) {
        const QString value = line.section(u'=', 1);
        if (line.startsWith(QStringLiteral("X=")))
            frame.moveLeft(value.toInt());
        else if (line.startsWith(QStringLiteral("Y=")))
            frame.moveTop(value.toInt());
        else if (line.startsWith(QStringLiteral("WIDTH=")))
            frame.setWidth(value.toInt());
        else if (line.startsWith(QStringLiteral("HEIGHT=")))
            frame.setHeight(value.toInt());
    }
    if (frame.isEmpty())
        return std::nullopt;
    return frame;
}

// From the program a newcomer's sign-up and onboarding walk hand over to (its main window as it
// opens then, the guided first dictation, the settings the walk wrote), not a start signed in here.
// How the user selects in a web editor's blocks. `overTwoBlocks`: Home, then Shift+Down twice,
// from the first block's start over the second's end.
enum class Select { doubleClick, homeShiftEnd, drag, ctrlA, overTwoBlocks };

enum class FieldKind;
enum class Gesture;
struct FieldCase;
struct Refusal;

// The newcomer's program as `scripts/run` starts it, signed up and onboarded by the walk.
class GrammarPolishEndToEndAfterOnboarding : public GrammarPolishEndToEnd
{
protected:
    void startSignedIn() override { ASSERT_NO_FATAL_FAILURE(signUpAndWalkOnboarding()); }

    // The every-field table below, row by row: every way of selecting a passage in each of
    // `fields`; one row of it; one field of a kind holding `lines`, the passage selected by
    // `gesture`, Insert, and one Ctrl+Z where it undoes (or, with a refusal, the card back saying
    // why); the field of a kind holding `lines`; its text once it shows `lines`.
    void polishEverySelectionForm(const std::vector<FieldCase>& fields, const std::vector<Refusal>& refused);
    void polishRow(const FieldCase& f, const std::vector<Refusal>& refused, Gesture gesture, const char* name,
                   const QString& line, const QString& rewrittenLine);
    void polishField(const FieldCase& f, Gesture gesture, const QStringList& lines, const QStringList& rewritten,
                     const Refusal* refusal);
    std::unique_ptr<WatchedField> startFieldOf(FieldKind kind, const QStringList& lines);
    std::string showsLines(FieldKind kind, WatchedField& field, const QStringList& lines,
                           std::chrono::milliseconds limit);

    // One browser for Firefox's rows, each row's page shown in its tab in place of the last.
    FirefoxPage firefox;

    // The selection made in a web editor as the user makes it, at `words` (a drag to the last
    // character of `dragTo`).
    void selectInEditor(const QString& window, Select gesture, const char* words, const char* dragTo)
    {
        // Where the gesture goes, found first: a pointer resting on a paragraph brings its rail,
        // and the card the rail opens by itself, which the user's selection then has to replace.
        const QString word = QString::fromLatin1(words);
        std::optional<QPoint> at;
        ASSERT_TRUE(fdn::testing::eventually([&] { return (at = wordCentre(window, word)).has_value(); }, 20s))
            << "the editor lays out no \"" << words << "\"";
        const QPoint away(5, 5);
        const auto clickIn = [&] {
            ASSERT_TRUE(Platform::Pointer::testing::moveDevicePointer(*at));
            xdotool({QStringLiteral("click"), QStringLiteral("1")});
            ASSERT_TRUE(Platform::Pointer::testing::moveDevicePointer(away));
            settle(300ms);
        };
        switch (gesture) {
        case Select::doubleClick:
            ASSERT_TRUE(Platform::Pointer::testing::moveDevicePointer(*at));
            xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("1")});
            ASSERT_TRUE(Platform::Pointer::testing::moveDevicePointer(away));
            break;
        case Select::homeShiftEnd:
            ASSERT_NO_FATAL_FAILURE(clickIn());
            xdotool({QStringLiteral("key"), QStringLiteral("Home"), QStringLiteral("shift+End")});
            break;
        case Select::ctrlA:
            ASSERT_NO_FATAL_FAILURE(clickIn());
            xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
            break;
        case Select::overTwoBlocks:
            ASSERT_NO_FATAL_FAILURE(clickIn());
            xdotool({QStringLiteral("key"), QStringLiteral("Home"), QStringLiteral("shift+Down"),
                     QStringLiteral("shift+Down")});
            break;
        case Select::drag: {
            const QString to = QString::fromLatin1(dragTo);
            const std::optional<QPoint> from = wordCentre(window, word, 0);
            const std::optional<QPoint> until = wordCentre(window, to, to.size() - 1);
            ASSERT_NO_FATAL_FAILURE(drag(from, until));
            ASSERT_TRUE(Platform::Pointer::testing::moveDevicePointer(away));
            break;
        }
        }
    }
};

// As a newcomer meets the rail: the main window in front as it opens, the guided first dictation
// starting as the editor comes.
class GrammarPolishEndToEndHover : public GrammarPolishEndToEndAfterOnboarding,
                                   public ::testing::WithParamInterface<Toolkit>
{
};

TEST_P(GrammarPolishEndToEndHover, ThePointerRestingOnAParagraphBringsTheRailWhoseCardWritesTheRewrite)
{
    const QString paragraph = misspelt + rest;
    const std::unique_ptr<WatchedField> field = startField(GetParam(), paragraph, 0, 0);
    ASSERT_TRUE(field) << "the target program did not start or did not take the focus, which is on " << focusHolder();
    // On the paragraph's fifth character.
    ASSERT_NO_FATAL_FAILURE(restOnAndInsert(field->window(), 4));
    EXPECT_EQ(field->waitForText(corrected + rest, 15s), corrected + rest);
    EXPECT_TRUE(clipboardGivenBack());
}

INSTANTIATE_TEST_SUITE_P(Toolkits, GrammarPolishEndToEndHover,
                         ::testing::Values(Toolkit::gtk3, Toolkit::chromium, Toolkit::gedit, Toolkit::chromiumEditor),
                         [](const ::testing::TestParamInfo<Toolkit>& param) {
    switch (param.param) {
    case Toolkit::gtk3:
        return std::string("gtk3");
    case Toolkit::chromium:
        return std::string("chromium");
    case Toolkit::gedit:
        return std::string("gedit");
    case Toolkit::chromiumEditor:
        return std::string("chromiumEditor");
    case Toolkit::qt:
        break;
    }
    return std::string("qt");
});

// A web editor's paragraph whose link holds a word written twice: the rewrite runs across the
// link and changes its words, which the field would lose with the link. Insert writes nothing;
// the card comes back saying why, the link's words named, its rewrite there to copy.
TEST_F(GrammarPolishEndToEndAfterOnboarding, ARewriteThatWouldLoseALinkComesBackOnTheCardToCopy)
{
    ChromiumEditor field;
    ASSERT_TRUE(field.start({QStringLiteral("The first paragraph is plain text."),
                             QStringLiteral("Teh second has a <a href=\"https://example.com/\">link link</a> and a "
                                            "mispelled word.")}))
        << "the editor did not start or did not take the focus, which is on " << focusHolder();
    // On the second paragraph's "mispelled", after its link (one object character in its own text).
    ASSERT_NO_FATAL_FAILURE(restOnAndInsert(field.window(), 27, 1));
    EXPECT_TRUE(find(headingRole,
                     QStringLiteral("Inserting would change \u201Clink link\u201D and lose its link or "
                                    "formatting. Copy it instead.")))
        << "the card did not come back saying why; found:\n"
        << tree();
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Copy")));
    const QString rewrite = QStringLiteral("The second has a link and a misspelled word.");
    EXPECT_TRUE(fdn::testing::eventually([&] { return clipboardText() == rewrite; }, 10s))
        << "the clipboard holds \"" << clipboardText().toStdString() << "\"";
    settle(1s);
    EXPECT_EQ(field.text(), QString()) << "the field was written to";
}

const QString firstBlock = QStringLiteral("Teh first line is here.");
const QString rightFirstBlock = QStringLiteral("The first line is here.");
const QString linkBlock = QStringLiteral(
    "Teh second has a <a href=\"https://example.com/\">link</a> and a mispelled word.");
const QString lastBlock = QStringLiteral("The third is plain.");
const QStringList editorBlocks{firstBlock, linkBlock};
// The first block right: a rewrite over several blocks changes the second alone.
const QStringList rightFirstBlocks{rightFirstBlock, linkBlock};
const QStringList threeBlocks{rightFirstBlock, linkBlock, lastBlock};
// A change in each of the first two blocks.
const QStringList twoChangedOfThree{firstBlock, linkBlock, lastBlock};
// A link whose words hold a misspelling, the block before it one too.
const QStringList misspeltLinkBlocks{
    firstBlock,
    QStringLiteral("Teh second has a <a href=\"https://example.com/\">documantation pages</a> and a mispelled word.")};
// A link whose words the rewrite changes (a word written twice).
const QStringList doubledLinkBlocks{
    firstBlock,
    QStringLiteral("Teh second has a <a href=\"https://example.com/\">link link</a> and a mispelled word.")};

// A selection in a Chromium web editor whose text lies in blocks (a paragraph, or a line, each a
// block), as the user makes it with the mouse or the keyboard.
struct EditorCase
{
    const char* name;
    // Each case runs in an editor of each of these blocks: "p", "div" or both, "p div".
    const char* tags;
    const QStringList* blocks;
    Select select;
    // The word double-clicked or clicked into; a drag runs from its first character to the last
    // one of `dragTo`.
    const char* word;
    const char* dragTo;
    // The blocks' texts after Insert, joined by " | "; none where Insert writes nothing and the
    // card comes back saying `refusal`.
    const char* rewritten;
    const char* refusal = nullptr;
    // The link's words after Insert.
    const char* linkWords = "link";
};

// The blocks' texts as the page logs them.
QString joinedTexts(const QStringList& blocks)
{
    QStringList texts;
    for (const QString& block : blocks)
        texts.append(QString(block).remove(QRegularExpression(QStringLiteral("<[^>]*>"))));
    return texts.join(QStringLiteral(" | "));
}

constexpr uint linkRole = 88;

// In the editors a mail or a chat composes in: a word and a line of a paragraph, a line across its
// link (the link kept), a line of one block a line, and selections over two or three blocks (by
// Ctrl+A, a drag from one into the next, Shift+Down over a block's end) whose changes lie in one
// block or in several, each selected by the mouse or the keys, brings the chevron, Insert writes
// the card's rewrite with every block and the link kept, and one Ctrl+Z brings the original back.
// A rewrite over several blocks that changes a link's words is not written: the card comes back
// saying why, Copy its button, and the field keeps its text.
TEST_F(GrammarPolishEndToEndAfterOnboarding, ASelectionInAWebEditorsBlocksIsRewrittenAndUndoneAtOnce)
{
    const EditorCase cases[] = {
        {"a word double-clicked", "p", &editorBlocks, Select::doubleClick, "Teh", nullptr,
         "The first line is here. | Teh second has a link and a mispelled word."},
        {"a line from Home to Shift+End", "p div", &editorBlocks, Select::homeShiftEnd, "first", nullptr,
         "The first line is here. | Teh second has a link and a mispelled word."},
        {"a line across the link dragged over", "p", &editorBlocks, Select::drag, "Teh second", "word.",
         "Teh first line is here. | The second has a link and a misspelled word."},
        {"a line across the link from Home to Shift+End", "p", &editorBlocks, Select::homeShiftEnd, "mispelled",
         nullptr, "Teh first line is here. | The second has a link and a misspelled word."},
        {"two blocks by Ctrl+A, one changed", "p div", &rightFirstBlocks, Select::ctrlA, "first", nullptr,
         "The first line is here. | The second has a link and a misspelled word."},
        {"three blocks by Ctrl+A, one changed", "p div", &threeBlocks, Select::ctrlA, "first", nullptr,
         "The first line is here. | The second has a link and a misspelled word. | The third is plain."},
        {"from one block into the next dragged over, one changed", "p div", &threeBlocks, Select::drag, "The first",
         "Teh second", "The first line is here. | The second has a link and a mispelled word. | The third is plain."},
        {"over a block's end by Shift+Down, one changed", "p div", &threeBlocks, Select::overTwoBlocks, "first",
         nullptr, "The first line is here. | The second has a link and a misspelled word. | The third is plain."},
        {"two blocks by Ctrl+A, both changed", "p div", &editorBlocks, Select::ctrlA, "first", nullptr,
         "The first line is here. | The second has a link and a misspelled word."},
        {"three blocks by Ctrl+A, two changed", "p div", &twoChangedOfThree, Select::ctrlA, "first", nullptr,
         "The first line is here. | The second has a link and a misspelled word. | The third is plain."},
        {"from one block into the next dragged over, both changed", "p div", &twoChangedOfThree, Select::drag,
         "Teh first", "Teh second",
         "The first line is here. | The second has a link and a mispelled word. | The third is plain."},
        {"over a block's end by Shift+Down, both changed", "p div", &twoChangedOfThree, Select::overTwoBlocks, "first",
         nullptr, "The first line is here. | The second has a link and a misspelled word. | The third is plain."},
        {"two blocks by Ctrl+A, a change inside the link's words", "p div", &misspeltLinkBlocks, Select::ctrlA, "first",
         nullptr, "The first line is here. | The second has a documentation pages and a misspelled word.", nullptr,
         "documentation pages"},
        {"two blocks whose rewrite changes a link's words", "p", &doubledLinkBlocks, Select::ctrlA, "first", nullptr,
         "The first line is here.\nThe second has a link and a misspelled word.",
         "Inserting would change \u201Clink link\u201D and lose its link or formatting. Copy it instead."},
    };
    // Each case on its own: one that fails leaves the next to run.
    const auto polish = [&](const EditorCase& c, const QString& tag) {
        ChromiumEditor field;
        ASSERT_TRUE(field.start(*c.blocks, tag))
            << "the browser did not start or did not take the focus, which is on " << focusHolder();
        const QString original = joinedTexts(*c.blocks);
        ASSERT_NO_FATAL_FAILURE(selectInEditor(field.window(), c.select, c.word, c.dragTo));
        const std::optional<AccessibleRef> insert = openCard();
        ASSERT_TRUE(insert);
        ASSERT_NO_FATAL_FAILURE(clickOn(*insert));
        const QString rewritten = QString::fromLatin1(c.rewritten);
        if (c.refusal) {
            EXPECT_TRUE(find(headingRole, QString::fromUtf8(c.refusal)))
                << "the card did not come back saying why; found:\n"
                << tree();
            ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Copy")));
            EXPECT_TRUE(fdn::testing::eventually([&] { return clipboardText() == rewritten; }, 10s))
                << "the clipboard holds \"" << clipboardText().toStdString() << "\"";
            settle(1s);
            EXPECT_EQ(field.text(), QString()) << "the field was written to";
            return;
        }
        EXPECT_EQ(field.waitForText(rewritten, 15s).toStdString(), rewritten.toStdString());
        ASSERT_NO_FATAL_FAILURE(waitForGone(pushButtonRole, QStringLiteral("Insert")));
        const std::optional<AccessibleRef> browser = focusedFieldOf(field.window());
        ASSERT_TRUE(browser);
        EXPECT_TRUE(fdn::testing::runTask(
            client->waitForNamed(*browser, linkRole, QString::fromLatin1(c.linkWords), 5s), {10s}))
            << "the link is gone";
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+z")});
        EXPECT_EQ(field.waitForText(original, 10s).toStdString(), original.toStdString())
            << "one Ctrl+Z did not bring it back";
        EXPECT_TRUE(clipboardGivenBack());
    };
    for (const EditorCase& c : cases) {
        for (const QString& tag : QString::fromLatin1(c.tags).split(u' ')) {
            SCOPED_TRACE(c.name + (" in <" + tag.toStdString() + ">"));
            polish(c, tag);
        }
    }
}

// Blocks of different kinds, with classes and inline styles, selected by Ctrl+A and by a drag
// from one into the next: the page logs its editor's markup, which after Insert is the
// original with the rewrite's words, every block of the kind, classes and style it had, and
// after one Ctrl+Z the original again.
TEST_F(GrammarPolishEndToEndAfterOnboarding, OverBlocksOfEveryKindEachKeepsItsKindClassesAndStyle)
{
    const struct
    {
        const char* name;
        const char* markup;
        Select select;
        const char* word;
        const char* dragTo;
        const char* written;
    } mixed[] = {
        {"a heading and a paragraph by Ctrl+A",
         R"(<h2>Teh first line is here.</h2><p>Teh second has a <a href="https://example.com/">link</a> and a mispelled word.</p>)",
         Select::ctrlA, "first", nullptr,
         R"(<h2>The first line is here.</h2><p>The second has a <a href="https://example.com/">link</a> and a misspelled word.</p>)"},
        {"from a heading into a paragraph dragged over",
         R"(<h2>Teh first line is here.</h2><p>Teh second has a <a href="https://example.com/">link</a> and a mispelled word.</p>)",
         Select::drag, "Teh first", "Teh second",
         R"(<h2>The first line is here.</h2><p>The second has a <a href="https://example.com/">link</a> and a mispelled word.</p>)"},
        {"a quote and a paragraph by Ctrl+A",
         R"(<blockquote>Teh quote is here.</blockquote><p>Teh reply has a mispelled word.</p>)", Select::ctrlA, "quote",
         nullptr, R"(<blockquote>The quote is here.</blockquote><p>The reply has a misspelled word.</p>)"},
        {"from a quote into a paragraph dragged over",
         R"(<blockquote>Teh quote is here.</blockquote><p>Teh reply has a mispelled word.</p>)", Select::drag,
         "Teh quote", "Teh reply",
         R"(<blockquote>The quote is here.</blockquote><p>The reply has a mispelled word.</p>)"},
        {"a paragraph and a list by Ctrl+A",
         R"(<p>Teh list follows here.</p><ul><li class="item">Teh first item.</li><li>Teh second item.</li></ul>)",
         Select::ctrlA, "list", nullptr,
         R"(<p>The list follows here.</p><ul><li class="item">The first item.</li><li>The second item.</li></ul>)"},
        {"from a paragraph into a list dragged over",
         R"(<p>Teh list follows here.</p><ul><li class="item">Teh first item.</li><li>Teh second item.</li></ul>)",
         Select::drag, "Teh list", "Teh first",
         R"(<p>The list follows here.</p><ul><li class="item">The first item.</li><li>Teh second item.</li></ul>)"},
        {"blocks with a class and an inline style by Ctrl+A",
         R"(<p class="note" style="color: red;">Teh first line is here.</p><p class="highlight" style="background-color: yellow;">Teh second has a mispelled word.</p>)",
         Select::ctrlA, "first", nullptr,
         R"(<p class="note" style="color: red;">The first line is here.</p><p class="highlight" style="background-color: yellow;">The second has a misspelled word.</p>)"},
        {"from a block with a style into one with a class dragged over",
         R"(<p class="note" style="color: red;">Teh first line is here.</p><p class="highlight" style="background-color: yellow;">Teh second has a mispelled word.</p>)",
         Select::drag, "Teh first", "Teh second",
         R"(<p class="note" style="color: red;">The first line is here.</p><p class="highlight" style="background-color: yellow;">The second has a mispelled word.</p>)"},
    };
    const auto polishMarkup = [&](const auto& c) {
        ChromiumPageField field;
        const QString original = QString::fromUtf8(c.markup);
        ASSERT_TRUE(field.page.startWithMarkupEditor(original))
            << "the browser did not start or did not take the focus, which is on " << focusHolder();
        ASSERT_NO_FATAL_FAILURE(selectInEditor(field.window(), c.select, c.word, c.dragTo));
        const std::optional<AccessibleRef> insert = openCard();
        ASSERT_TRUE(insert);
        ASSERT_NO_FATAL_FAILURE(clickOn(*insert));
        const QString written = QString::fromUtf8(c.written);
        EXPECT_EQ(field.waitForText(written, 15s).toStdString(), written.toStdString());
        ASSERT_NO_FATAL_FAILURE(waitForGone(pushButtonRole, QStringLiteral("Insert")));
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+z")});
        EXPECT_EQ(field.waitForText(original, 10s).toStdString(), original.toStdString())
            << "one Ctrl+Z did not bring it back";
        EXPECT_TRUE(clipboardGivenBack());
    };
    for (const auto& c : mixed) {
        SCOPED_TRACE(c.name);
        polishMarkup(c);
    }
}

// In both browsers, after the newcomer's walk, what a write would change beside the rewrite's words
// is never called written: a drag from one table cell into the next in Firefox (which selects both
// cells, one range each, and tells the first alone) is refused before anything is written, the
// card comes back saying why, Copy gives the rewrite, and the page's own log of its editor's
// markup reads as it was. A line across a coloured span from Home to Shift+End (a plain paste
// would move the colour off the span's first words) is written from the editor's own markup, the
// span and its class kept, one Ctrl+Z restoring it. A word rewritten inside the span is written
// there, the span and its class kept (one Ctrl+Z restoring it), or else undone the same way.
TEST_F(GrammarPolishEndToEndAfterOnboarding, AWriteThatWouldChangeMoreThanTheRewritesWordsIsNotCalledWritten)
{
    ASSERT_TRUE(Platform::Accessibility::testing::FirefoxLauncher::isInstalled())
        << "Firefox ESR is part of this desktop's packages";
    const char* const span =
        R"(<p>Teh first has a <span class="hl" style="color: red;">red mispelled</span> word.</p>)";
    const char* const spanLineWritten =
        R"(<p>The first has a <span class="hl" style="color: red;">red misspelled</span> word.</p>)";
    const char* const cells =
        R"(<table><tbody><tr><td>Teh cell is here.</td><td>Teh other cell is mispelled.</td></tr></tbody></table>)";
    const char* const formatting = "Inserting would change how the paragraphs are formatted. Copy it instead.";
    const char* const joins = "Inserting would join or split paragraphs. Copy it instead.";
    const struct
    {
        const char* name;
        bool inFirefox;
        const char* markup;
        Select select;
        const char* word;
        const char* dragTo;
        const char* reason;
        const char* copied;
        // Refused before the write: the page never logs a change, not even one undone.
        bool refusedFirst;
        // Where the write may keep every element: the editor's markup once written.
        const char* written = nullptr;
        // It must be written so: no refusal stands in for it.
        bool writtenOnly = false;
    } rows[] = {
        {"Chromium: a line across a coloured span", false, span, Select::homeShiftEnd, "Teh first", nullptr, formatting,
         "The first has a red misspelled word.", false, spanLineWritten, true},
        // Written in the span, its class kept (the stand-in's rewrite of a lone word starts with a
        // capital); or undone and the card says why.
        {"Chromium: a word inside a coloured span double-clicked", false, span, Select::doubleClick, "mispelled",
         nullptr, formatting, "Misspelled", false,
         R"(<p>Teh first has a <span class="hl" style="color: red;">red Misspelled</span> word.</p>)"},
        {"Firefox: a line across a coloured span", true, span, Select::homeShiftEnd, "Teh first", nullptr, formatting,
         "The first has a red misspelled word.", false, spanLineWritten, true},
        {"Firefox: a drag from one table cell into the next", true, cells, Select::drag, "Teh cell", "Teh other cell",
         joins, "The cell is here.", true},
    };
    for (const auto& c : rows) {
        SCOPED_TRACE(c.name);
        // Each Chromium row's browser gone before the next row, the Chromium rows first: both
        // browsers' pages bear one title, and Firefox's stays open.
        std::optional<ChromiumPage> chromium;
        if (!c.inFirefox)
            chromium.emplace();
        BrowserPage& page = c.inFirefox ? static_cast<BrowserPage&>(firefox) : *chromium;
        PageField field(page);
        const QString original = QString::fromUtf8(c.markup);
        ASSERT_TRUE(page.startWithMarkupEditor(original))
            << "the browser did not start or did not take the focus, which is on " << focusHolder();
        ASSERT_NO_FATAL_FAILURE(selectInEditor(field.window(), c.select, c.word, c.dragTo));
        const std::optional<AccessibleRef> insert = openCard();
        ASSERT_TRUE(insert);
        ASSERT_NO_FATAL_FAILURE(clickOn(*insert));
        if (c.written) {
            const QString written = QString::fromUtf8(c.written);
            const QString now = field.waitForText(written, 10s);
            if (now == written) {
                ASSERT_NO_FATAL_FAILURE(waitForGone(pushButtonRole, QStringLiteral("Insert")));
                xdotool({QStringLiteral("key"), QStringLiteral("ctrl+z")});
                EXPECT_EQ(field.waitForText(original, 10s).toStdString(), original.toStdString())
                    << "one Ctrl+Z did not bring it back";
                continue;
            }
            EXPECT_TRUE(now.isEmpty() || now == original) << "written otherwise: " << now.toStdString();
            if (c.writtenOnly) {
                ADD_FAILURE() << "not written; the editor reads " << now.toStdString() << "\n" << writeLog();
                continue;
            }
        }
        EXPECT_TRUE(find(headingRole, QString::fromUtf8(c.reason))) << "the card did not come back saying why; found:\n"
                                                                    << tree() << "\n"
                                                                    << writeLog();
        ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Copy")));
        const QString copied = QString::fromUtf8(c.copied);
        EXPECT_TRUE(fdn::testing::eventually([&] { return clipboardText() == copied; }, 10s))
            << "the clipboard holds \"" << clipboardText().toStdString() << "\"";
        // The page logs its editor's changes only: none, or a write undone at once.
        settle(1s);
        const QString shown = field.text();
        if (c.refusedFirst)
            EXPECT_EQ(shown.toStdString(), "") << "the editor was written to";
        else
            EXPECT_TRUE(shown.isEmpty() || shown == original) << "the editor reads " << shown.toStdString();
    }
}

// Every kind of field a user polishes in on X11, each clicked into first, and every way of
// selecting a passage in it, after the newcomer's walk: the chevron, the card's rewrite, Insert
// written in place, and one Ctrl+Z bringing the text back where the field has an undo; where the
// product refuses a write, the card comes back saying why and the field keeps its text. A web
// editor's paragraphs have their own table above.
enum class FieldKind {
    gtkEntry,
    gtkTextView,
    gedit,
    qtTextEdit,
    chromiumInput,
    chromiumTextArea,
    chromiumParagraph,
    chromiumLines,
    chromiumList,
    // Its first line a list's item, the next line an item of a list nested in it.
    chromiumNestedList,
    // Each line a table's cell, a row each.
    chromiumTable,
    kdeEditor,
    firefoxInput,
    firefoxTextArea,
    firefoxParagraphs,
    firefoxNestedList,
    firefoxTable,
    // Its first line a paragraph with a class and an inline colour, each further line a list's item.
    firefoxStyledParagraphAndList,
    // Its first line a paragraph in a quote, each further line a paragraph.
    firefoxQuoteAndParagraphs
};
// `rail`: the pointer resting on the passage's line, the caret at the document's end.
enum class Gesture { doubleClick, shiftArrows, homeShiftEnd, ctrlA, drag, dragAcrossLines, rail };

struct FieldCase
{
    const char* name;
    FieldKind kind;
    // GTK 3's entries and plain text views keep no undo of a write from another program.
    bool undoes;
    // A field of lines (a text view's, a web editor's `<br>` lines or list items), where a drag runs
    // from one line into the next.
    bool hasLines;
    // Its text below the passage's line: a web editor of lines shows a second one.
    const char* nextLine = nullptr;
};

// Where Insert writes nothing and the card comes back with its reason, the passage's rewrite
// there to copy.
struct Refusal
{
    FieldKind kind;
    Gesture gesture;
    const char* reason;
    const char* copied;
};

const char* const lineBelow = "The next line stays too.";

const QString secondLine = QStringLiteral("Teh rest stays as written.");

// The ways of selecting the table's passage.
struct GestureRow
{
    const char* name;
    Gesture gesture;
    // The passage's line before and after; a drag across lines runs from the first line's start
    // into the second, `secondLine` below `misspelt`.
    QString line;
    QString rewritten;
};

const std::vector<GestureRow>& gestureRows()
{
    static const QString original = misspelt + rest;
    static const std::vector<GestureRow> rows = {
        // The stand-in's rewrite starts a passage with a capital.
        {"a word double-clicked", Gesture::doubleClick, original, QStringLiteral("I Receive teh letter.") + rest},
        {"a sentence by Shift+Right", Gesture::shiftArrows, original, corrected + rest},
        {"a line from Home to Shift+End", Gesture::homeShiftEnd, original, corrected + rest},
        {"everything by Ctrl+A", Gesture::ctrlA, original, corrected + rest},
        {"a sentence dragged over", Gesture::drag, original, corrected + rest},
        {"from one line into the next dragged over", Gesture::dragAcrossLines, misspelt, corrected},
    };
    return rows;
}

TEST_F(GrammarPolishEndToEndAfterOnboarding, EverySelectionFormInEveryKindOfFieldIsPolishedInPlace)
{
    const std::vector<FieldCase> fields = {
        {"a GTK 3 entry", FieldKind::gtkEntry, false, false},
        {"a GTK 3 text view", FieldKind::gtkTextView, false, true},
        {"the text editor's source view", FieldKind::gedit, true, true},
        {"a Qt 6 text edit", FieldKind::qtTextEdit, true, true},
        // A chat's message line: a bare one-line input lower than a content field is no place the
        // product polishes in.
        {"a Chromium chat line", FieldKind::chromiumInput, true, false},
        {"a Chromium textarea", FieldKind::chromiumTextArea, true, true},
        {"a Chromium web editor of one paragraph", FieldKind::chromiumParagraph, true, false},
        {"a Chromium web editor of lines a <br> apart", FieldKind::chromiumLines, true, true, lineBelow},
        {"a Chromium web editor's list", FieldKind::chromiumList, true, true, lineBelow},
        {"a Chromium web editor's nested list", FieldKind::chromiumNestedList, true, true, lineBelow},
    };
    // A change from a list's item into the list nested in it is written too: the list whole.
    const std::vector<Refusal> refused;
    // Each row on its own: one that fails leaves the next to run.
    polishEverySelectionForm(fields, refused);

    // The KDE editor (KWrite; Kate shares its editor component), a line above another: every way of
    // selecting, and the rail over the line with the caret at the document's end, where its view
    // keeps the caret apart from the selection the write sets.
    const FieldCase kdeEditor{"the KDE editor", FieldKind::kdeEditor, true, true, lineBelow};
    for (const GestureRow& g : gestureRows())
        polishRow(kdeEditor, refused, g.gesture, g.name, g.line, g.rewritten);
    polishRow(kdeEditor, refused, Gesture::rail, "the pointer resting on a line", misspelt + rest, corrected + rest);

    // A web editor's lines a `<br>` apart, and a list's items, each line changed, by Ctrl+A:
    // written with their line break and their items (the `<br>` lines' card said a link or
    // formatting would be lost, though none was there).
    for (const FieldCase& f : fields) {
        if (f.kind != FieldKind::chromiumLines && f.kind != FieldKind::chromiumList
            && f.kind != FieldKind::chromiumNestedList)
            continue;
        SCOPED_TRACE(testing::Message() << "every line changed by Ctrl+A in " << f.name);
        polishField(f, Gesture::ctrlA, {misspelt, secondLine},
                    {corrected, QStringLiteral("The rest stays as written.")}, nullptr);
    }
}

// The same in Debian's own browser, one browser for all its rows: a test of its own, beside the
// first, each inside its time-out.
TEST_F(GrammarPolishEndToEndAfterOnboarding, EverySelectionFormInFirefoxsFieldsIsPolishedInPlace)
{
    ASSERT_TRUE(Platform::Accessibility::testing::FirefoxLauncher::isInstalled())
        << "firefox-esr is not installed: run scripts/bootstrap";
    // A mail's compose field: each line a paragraph of its own, a link in each.
    const FieldCase editor{"a Firefox web editor of paragraphs", FieldKind::firefoxParagraphs, true, true, lineBelow};
    polishEverySelectionForm(
        {
            {"a Firefox chat line", FieldKind::firefoxInput, true, false},
            {"a Firefox textarea", FieldKind::firefoxTextArea, true, true},
            editor,
            {"a Firefox web editor's nested list", FieldKind::firefoxNestedList, true, true, lineBelow},
        },
        {});
    // The rail over the editor's paragraph, the caret at the document's end.
    polishRow(editor, {}, Gesture::rail, "the pointer resting on a paragraph", misspelt + rest, corrected + rest);
    // A mail selected whole whose link's words hold a misspelling: written in the link.
    {
        SCOPED_TRACE("a change inside a link's words by Ctrl+A in a Firefox web editor of paragraphs");
        polishField(editor, Gesture::ctrlA, {misspelt, QStringLiteral("See the documantation pages here.")},
                    {corrected, QStringLiteral("See the documentation pages here.")}, nullptr);
    }
}

// A paragraph with a class and an inline colour, and a list after it, in Firefox: a drag from the
// paragraph into the list's first item, and both changed by Ctrl+A, written with each block as it
// was, one Ctrl+Z restoring them.
TEST_F(GrammarPolishEndToEndAfterOnboarding, AStyledParagraphAndTheListAfterItAreWrittenInFirefox)
{
    ASSERT_TRUE(Platform::Accessibility::testing::FirefoxLauncher::isInstalled())
        << "firefox-esr is not installed: run scripts/bootstrap";
    const FieldCase f{"a Firefox web editor's styled paragraph and list", FieldKind::firefoxStyledParagraphAndList,
                      true, true, lineBelow};
    for (const GestureRow& g : gestureRows()) {
        if (g.gesture == Gesture::dragAcrossLines)
            polishRow(f, {}, g.gesture, g.name, g.line, g.rewritten);
    }
    SCOPED_TRACE("every line changed by Ctrl+A in a Firefox web editor's styled paragraph and list");
    polishField(f, Gesture::ctrlA, {misspelt, secondLine}, {corrected, QStringLiteral("The rest stays as written.")},
                nullptr);
}

// A quote holding a paragraph, and a paragraph after it, in Firefox: both changed by Ctrl+A,
// written, one Ctrl+Z restoring them.
TEST_F(GrammarPolishEndToEndAfterOnboarding, AQuoteAndTheParagraphAfterItAreWrittenInFirefox)
{
    ASSERT_TRUE(Platform::Accessibility::testing::FirefoxLauncher::isInstalled())
        << "firefox-esr is not installed: run scripts/bootstrap";
    const FieldCase f{"a Firefox web editor's quote and paragraph", FieldKind::firefoxQuoteAndParagraphs, true, true,
                      lineBelow};
    polishField(f, Gesture::ctrlA, {misspelt, secondLine}, {corrected, QStringLiteral("The rest stays as written.")},
                nullptr);
}

// A line of a table's cell in a web editor, from Home to Shift+End, as a word double-clicked in it
// is: the chevron, Insert written in the cell, one Ctrl+Z.
TEST_F(GrammarPolishEndToEndAfterOnboarding, ALineOfATablesCellIsPolishedAsAnyLineIs)
{
    ASSERT_TRUE(Platform::Accessibility::testing::FirefoxLauncher::isInstalled())
        << "firefox-esr is not installed: run scripts/bootstrap";
    const FieldCase tables[] = {
        {"a Chromium web editor's table", FieldKind::chromiumTable, true, true, lineBelow},
        {"a Firefox web editor's table", FieldKind::firefoxTable, true, true, lineBelow},
    };
    for (const FieldCase& f : tables) {
        for (const GestureRow& g : gestureRows()) {
            if (g.gesture == Gesture::homeShiftEnd || g.gesture == Gesture::doubleClick)
                polishRow(f, {}, g.gesture, g.name, g.line, g.rewritten);
        }
    }
}

void GrammarPolishEndToEndAfterOnboarding::polishEverySelectionForm(const std::vector<FieldCase>& fields,
                                                                    const std::vector<Refusal>& refused)
{
    for (const FieldCase& f : fields) {
        for (const GestureRow& g : gestureRows())
            polishRow(f, refused, g.gesture, g.name, g.line, g.rewritten);
    }
}

void GrammarPolishEndToEndAfterOnboarding::polishRow(const FieldCase& f, const std::vector<Refusal>& refused,
                                                     Gesture gesture, const char* name, const QString& line,
                                                     const QString& rewrittenLine)
{
    if (gesture == Gesture::dragAcrossLines && !f.hasLines)
        return;
    const auto refusal = std::find_if(refused.begin(), refused.end(),
                                      [&](const Refusal& row) { return row.kind == f.kind && row.gesture == gesture; });
    QStringList lines{line};
    QStringList rewritten{rewrittenLine};
    if (gesture == Gesture::dragAcrossLines) {
        lines << secondLine;
        rewritten << QStringLiteral("The rest stays as written.");
    } else if (f.nextLine) {
        lines << QString::fromUtf8(f.nextLine);
        rewritten << QString::fromUtf8(f.nextLine);
    }
    SCOPED_TRACE(testing::Message() << name << " in " << f.name);
    polishField(f, gesture, lines, rewritten, refusal != refused.end() ? &*refusal : nullptr);
}

// The first line an item of a list, each further line an item of a list nested in it.
QString nestedListMarkup(const QStringList& lines)
{
    QString inner;
    for (const QString& line : lines.mid(1))
        inner += QStringLiteral("<li>%1</li>").arg(line.toHtmlEscaped());
    return QStringLiteral("<ul><li>%1%2</li></ul>")
        .arg(lines.value(0).toHtmlEscaped(), inner.isEmpty() ? QString() : QStringLiteral("<ul>%1</ul>").arg(inner));
}

// The first line a paragraph with a class and an inline colour, each further line a list's item.
QString styledParagraphAndListMarkup(const QStringList& lines)
{
    QString items;
    for (const QString& line : lines.mid(1))
        items += QStringLiteral("<li>%1</li>").arg(line.toHtmlEscaped());
    return QStringLiteral("<p class=\"note\" style=\"color: red;\">%1</p><ul>%2</ul>")
        .arg(lines.value(0).toHtmlEscaped(), items);
}

// The first line a paragraph in a quote, each further line a paragraph.
QString quoteAndParagraphsMarkup(const QStringList& lines)
{
    QString paragraphs;
    for (const QString& line : lines.mid(1))
        paragraphs += QStringLiteral("<p>%1</p>").arg(line.toHtmlEscaped());
    return QStringLiteral("<blockquote><p>%1</p></blockquote>%2").arg(lines.value(0).toHtmlEscaped(), paragraphs);
}

// Each line a table's cell, a row each.
QString tableMarkup(const QStringList& lines)
{
    QString rows;
    for (const QString& line : lines)
        rows += QStringLiteral("<tr><td>%1</td></tr>").arg(line.toHtmlEscaped());
    return QStringLiteral("<table>%1</table>").arg(rows);
}

std::unique_ptr<WatchedField> GrammarPolishEndToEndAfterOnboarding::startFieldOf(FieldKind kind,
                                                                                 const QStringList& lines)
{
    const QString text = lines.join(u'\n');
    switch (kind) {
    case FieldKind::firefoxInput:
        return firefox.startWithInput(text) ? std::make_unique<PageField>(firefox) : nullptr;
    case FieldKind::firefoxTextArea:
        return firefox.startWithTextAreaSelecting(text, 0, 0) ? std::make_unique<PageField>(firefox) : nullptr;
    case FieldKind::firefoxParagraphs: {
        QString markup;
        for (const QString& line : lines)
            markup += QStringLiteral("<p>%1</p>")
                          .arg(
                              line.toHtmlEscaped()
                                  .replace(QStringLiteral(" stays "),
                                           QStringLiteral(" <a href=\"https://example.com/\">stays</a> "))
                                  .replace(QStringLiteral("documantation pages"),
                                           QStringLiteral("<a href=\"https://example.com/\">documantation pages</a>")));
        return firefox.startWithEditorMarkup(markup) ? std::make_unique<PageField>(firefox) : nullptr;
    }
    case FieldKind::firefoxNestedList:
        return firefox.startWithEditorMarkup(nestedListMarkup(lines)) ? std::make_unique<PageField>(firefox) : nullptr;
    case FieldKind::chromiumNestedList: {
        auto field = std::make_unique<ChromiumPageField>();
        return field->page.startWithEditorMarkup(nestedListMarkup(lines)) ? std::move(field) : nullptr;
    }
    case FieldKind::firefoxTable:
        return firefox.startWithEditorMarkup(tableMarkup(lines)) ? std::make_unique<PageField>(firefox) : nullptr;
    case FieldKind::firefoxStyledParagraphAndList:
        return firefox.startWithEditorMarkup(styledParagraphAndListMarkup(lines)) ? std::make_unique<PageField>(firefox)
                                                                                  : nullptr;
    case FieldKind::firefoxQuoteAndParagraphs:
        return firefox.startWithEditorMarkup(quoteAndParagraphsMarkup(lines)) ? std::make_unique<PageField>(firefox)
                                                                              : nullptr;
    case FieldKind::chromiumTable: {
        auto field = std::make_unique<ChromiumPageField>();
        return field->page.startWithEditorMarkup(tableMarkup(lines)) ? std::move(field) : nullptr;
    }
    case FieldKind::gtkEntry: {
        auto field = std::make_unique<DictationTarget>(GtkField::entry);
        return field->startSelecting(text, 0, 0) ? std::move(field) : nullptr;
    }
    case FieldKind::gtkTextView:
        return startField(Toolkit::gtk3, text, 0, 0);
    case FieldKind::gedit:
        return startField(Toolkit::gedit, text, 0, 0);
    case FieldKind::qtTextEdit:
        return startField(Toolkit::qt, text, 0, 0);
    case FieldKind::chromiumTextArea:
        return startField(Toolkit::chromium, text, 0, 0);
    case FieldKind::chromiumParagraph:
        return startField(Toolkit::chromiumEditor, text, 0, 0);
    case FieldKind::chromiumInput: {
        auto field = std::make_unique<ChromiumPageField>();
        return field->page.startWithInput(text) ? std::move(field) : nullptr;
    }
    case FieldKind::chromiumLines:
    case FieldKind::chromiumList: {
        QStringList escaped;
        for (const QString& line : lines)
            escaped << line.toHtmlEscaped();
        const QString markup = kind == FieldKind::chromiumLines
            ? escaped.join(QStringLiteral("<br>"))
            : QStringLiteral("<ul><li>%1</li></ul>").arg(escaped.join(QStringLiteral("</li><li>")));
        auto field = std::make_unique<ChromiumPageField>();
        return field->page.startWithEditorMarkup(markup) ? std::move(field) : nullptr;
    }
    case FieldKind::kdeEditor: {
        auto field = std::make_unique<KdeEditorWindow>();
        return field->start(text) ? std::move(field) : nullptr;
    }
    }
    return nullptr;
}

// The field's text once it shows `lines` (or after `limit`), its lines joined by line feeds: a
// web editor's page logs its lines joined by " | "; another field logs one line of text, and
// one of several is read from the bus.
std::string GrammarPolishEndToEndAfterOnboarding::showsLines(FieldKind kind, WatchedField& field,
                                                             const QStringList& lines, std::chrono::milliseconds limit)
{
    const QString separator = QStringLiteral(" | ");
    if (kind == FieldKind::chromiumParagraph || kind == FieldKind::chromiumLines || kind == FieldKind::chromiumList
        || kind == FieldKind::chromiumNestedList || kind == FieldKind::chromiumTable
        || kind == FieldKind::firefoxParagraphs || kind == FieldKind::firefoxNestedList
        || kind == FieldKind::firefoxTable || kind == FieldKind::firefoxStyledParagraphAndList
        || kind == FieldKind::firefoxQuoteAndParagraphs)
        return field.waitForText(lines.join(separator), limit).replace(separator, QStringLiteral("\n")).toStdString();
    if (lines.size() == 1 || kind == FieldKind::kdeEditor)
        return field.waitForText(lines.join(u'\n'), limit).toStdString();
    QString text;
    fdn::testing::eventually(
        [&] {
        const std::optional<AccessibleRef> focused = focusedFieldOf(field.window());
        text = focused ? fdn::testing::runTask(client->text(*focused)).value_or(QString()) : QString();
        return text == lines.join(u'\n');
        },
        limit);
    return text.toStdString();
}

void GrammarPolishEndToEndAfterOnboarding::polishField(const FieldCase& f, Gesture gesture, const QStringList& lines,
                                                       const QStringList& rewritten, const Refusal* refusal)
{
    const QPoint away(5, 5);
    const std::unique_ptr<WatchedField> field = startFieldOf(f.kind, lines);
    ASSERT_TRUE(field) << "the field's program did not start or take the focus, which is on " << focusHolder();
    const int shift = f.kind == FieldKind::kdeEditor ? static_cast<KdeEditorWindow&>(*field).drawnShift() : 0;
    // Where the field draws the character at `index` of `words`.
    const auto boxOf = [&](const QString& words, qsizetype index) {
        std::optional<QRect> box = wordBox(field->window(), words, index);
        if (box)
            box->translate(shift, 0);
        return box;
    };
    const QString word = QStringLiteral("recieve");
    std::optional<QPoint> at;
    ASSERT_TRUE(fdn::testing::eventually(
        [&] {
        const std::optional<QRect> box = boxOf(word, 3);
        at = box ? std::optional<QPoint>(box->center()) : std::nullopt;
        return at.has_value();
        },
        20s))
        << "the field lays out no characters";
    // Clicked into as the user does before the keys; a double click or a drag is a click into it
    // itself (a click just before would make the next press a double click).
    if (gesture != Gesture::doubleClick && gesture != Gesture::drag && gesture != Gesture::dragAcrossLines) {
        ASSERT_TRUE(Platform::Pointer::testing::moveDevicePointer(*at));
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
        ASSERT_TRUE(Platform::Pointer::testing::moveDevicePointer(away));
        settle(300ms);
    }
    switch (gesture) {
    case Gesture::doubleClick:
        ASSERT_TRUE(Platform::Pointer::testing::moveDevicePointer(*at));
        xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("1")});
        ASSERT_TRUE(Platform::Pointer::testing::moveDevicePointer(away));
        break;
    case Gesture::shiftArrows: {
        QStringList keys{QStringLiteral("key"), QStringLiteral("Home")};
        for (qsizetype i = 0; i < misspelt.size(); ++i)
            keys << QStringLiteral("shift+Right");
        xdotool(keys);
        break;
    }
    case Gesture::homeShiftEnd:
        xdotool({QStringLiteral("key"), QStringLiteral("Home"), QStringLiteral("shift+End")});
        break;
    case Gesture::ctrlA:
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
        break;
    case Gesture::drag:
    case Gesture::dragAcrossLines: {
        const QString until = gesture == Gesture::drag ? misspelt : QStringLiteral("Teh rest");
        ASSERT_NO_FATAL_FAILURE(dragInside(boxOf(misspelt, 0), boxOf(until, until.size() - 1)));
        ASSERT_TRUE(Platform::Pointer::testing::moveDevicePointer(away));
        break;
    }
    case Gesture::rail:
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+End")});
        ASSERT_TRUE(Platform::Pointer::testing::moveDevicePointer(*at + QPoint(12, 0)));
        ASSERT_TRUE(Platform::Pointer::testing::moveDevicePointer(*at));
        break;
    }
    const std::optional<AccessibleRef> insert = openCard(gesture == Gesture::rail);
    ASSERT_TRUE(insert);
    ASSERT_NO_FATAL_FAILURE(clickOn(*insert));
    if (refusal) {
        EXPECT_TRUE(find(headingRole, QString::fromUtf8(refusal->reason)))
            << "the card did not come back saying why; found:\n"
            << tree();
        ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Copy")));
        const QString copied = QString::fromUtf8(refusal->copied);
        EXPECT_TRUE(fdn::testing::eventually([&] { return clipboardText() == copied; }, 10s))
            << "the clipboard holds \"" << clipboardText().toStdString() << "\"";
        // A browser's page logs its field's changes only.
        settle(1s);
        EXPECT_EQ(field->text(), QString()) << "the field was written to";
        return;
    }
    EXPECT_EQ(showsLines(f.kind, *field, rewritten, 15s), rewritten.join(u'\n').toStdString())
        << "the program said:\n"
        << ownLogs().right(6000).toStdString();
    ASSERT_NO_FATAL_FAILURE(waitForGone(pushButtonRole, QStringLiteral("Insert")));
    if (!f.undoes)
        return;
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+z")});
    EXPECT_EQ(showsLines(f.kind, *field, lines, 10s), lines.join(u'\n').toStdString())
        << "one Ctrl+Z did not bring it back";
}

// A browser that ran while onboarding switched the desktop's accessibility on: started before it,
// it is not on the bus. Its profile continues where it left off, as a user's does.
// The card's instruction field, opened by a click on "Rewrite with AI", takes the keys: the letters
// typed there are the instruction (the selection they would replace stays as it was), and Enter asks
// for the rewrite it describes and gives the keys back to the field's window, so the next letters
// take the selection's place there; in a GTK 3 text view and a Qt 6 text edit.
TEST_F(GrammarPolishEndToEndAfterOnboarding, TheCardsInstructionFieldTakesTheTypedInstructionAndEnterGivesTheKeysBack)
{
    for (const Toolkit toolkit : {Toolkit::gtk3, Toolkit::qt}) {
        SCOPED_TRACE(toolkit == Toolkit::gtk3 ? "GTK 3 text view" : "Qt 6 text edit");
        // Each its own: the same instruction for the same text is answered from the cache.
        const QString wish = toolkit == Toolkit::gtk3 ? QStringLiteral("shorter") : QStringLiteral("formal");
        const std::unique_ptr<WatchedField> field = startField(toolkit, misspelt, 0, int(misspelt.size()));
        ASSERT_TRUE(field) << "the target program did not start or did not take the focus, which is on "
                           << focusHolder();
        ASSERT_TRUE(openCard());
        const std::optional<AccessibleRef> revise = find(pushButtonRole, QStringLiteral("Rewrite with AI"));
        ASSERT_TRUE(revise) << "the card offers no rewrite by instruction";
        const qsizetype asked = ownLogs().count("transform exchange");
        ASSERT_NO_FATAL_FAILURE(clickOn(*revise));
        const std::optional<AccessibleRef> instruction = find(textRole, QStringLiteral("Instruction"));
        ASSERT_TRUE(instruction) << "no instruction field after the click";
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), wish});
        std::optional<QString> typed;
        EXPECT_TRUE(fdn::testing::eventually(
            [&] { return (typed = fdn::testing::runTask(client->text(*instruction))) == wish; }, 5s))
            << "the instruction field holds \"" << typed.value_or(QStringLiteral("(none)")).toStdString()
            << "\"; the keys are on " << focusHolder();
        // The field tells its text as it changes (the Qt one also once as it settles).
        const QString inField = field->text();
        EXPECT_TRUE(inField.isEmpty() || inField == misspelt)
            << "the letters went to the field: \"" << inField.toStdString() << "\"";
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        EXPECT_TRUE(fdn::testing::eventually([&] { return ownLogs().count("transform exchange") > asked; }, 10s))
            << "Enter asked for no rewrite";
        // The selection still stands: the next letters take its place.
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("ok")});
        EXPECT_EQ(field->waitForText(QStringLiteral("ok"), 5s).toStdString(), "ok")
            << "the keys did not come back to the field; they are on " << focusHolder();
        EXPECT_NE(fdn::testing::runTask(client->text(*instruction)).value_or(QString()).toStdString(), "ok")
            << "the next letters went to the instruction field";
        // Closed before the next field comes.
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        ASSERT_NO_FATAL_FAILURE(waitForGone(pushButtonRole, QStringLiteral("Insert")));
    }
}

class GrammarPolishEndToEndChromiumRestarted : public GrammarPolishEndToEndAfterOnboarding
{
protected:
    void startSignedIn() override
    {
        ASSERT_TRUE(setAccessibilityEnabled(false));
        ASSERT_TRUE(browser.continueWhereLeftOff());
        const QString text = misspelt + rest;
        ASSERT_TRUE(browser.startSelecting(text, int(text.size()), int(text.size()))) << "the browser did not start";
        ASSERT_NO_FATAL_FAILURE(GrammarPolishEndToEndAfterOnboarding::startSignedIn());
        ASSERT_EQ(accessibilityEnabled(), true) << "onboarding left the desktop's accessibility off";
    }

    ChromiumTextAreaSelecting browser;
};

// Each restart of the browser, quit by closing its window and started again as README says, is a
// process the program has not seen, whose window often comes to the front a few milliseconds
// before it joins the accessibility bus: its textarea's keyboard selections bring the chevron as a
// new browser's do.
TEST_F(GrammarPolishEndToEndChromiumRestarted, ARestartedBrowsersKeyboardSelectionsBringTheChevron)
{
    for (int restart = 1; restart <= 3; ++restart) {
        SCOPED_TRACE(testing::Message() << "restart " << restart);
        ASSERT_TRUE(browser.closeAndStartAgain())
            << "the browser did not quit or did not come back with its page; the focus is on " << focusHolder();
        ASSERT_TRUE(Platform::Pointer::testing::moveDevicePointer(QPoint(5, 5)));
        // The page settles its caret and tree before the user goes on.
        settle(1s);
        for (const char* keys : {"ctrl+a", "shift+Home"}) {
            SCOPED_TRACE(keys);
            xdotool({QStringLiteral("key"), QStringLiteral("End")});
            ASSERT_NO_FATAL_FAILURE(waitForGone(pushButtonRole, QStringLiteral("Polish paragraph")));
            xdotool({QStringLiteral("key"), QString::fromLatin1(keys)});
            EXPECT_TRUE(find(pushButtonRole, QStringLiteral("Polish paragraph"), 12s))
                << "no chevron beside the passage selected by " << keys;
        }
    }
}

// Select all by its key, the pointer away from the text: the textarea's own events bring the
// chevron for the whole text, and Insert writes the rewrite over it.
TEST_F(GrammarPolishEndToEnd, SelectAllByKeyInAChromiumTextareaBringsTheChevronForTheWholeText)
{
    const std::unique_ptr<WatchedField> field = startField(Toolkit::chromium, misspelt + rest, 0, 0);
    ASSERT_TRUE(field) << "the target program did not start or did not take the focus, which is on " << focusHolder();
    const std::optional<QPoint> word = characterCentre(field->window(), 4);
    ASSERT_TRUE(word) << "the view lays out no character there";
    ASSERT_TRUE(Platform::Pointer::testing::moveDevicePointer(*word));
    xdotool({QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(Platform::Pointer::testing::moveDevicePointer(QPoint(5, 5)));
    // Past the safety poll's first ticks: the application's events are what is followed now.
    settle(3s);
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
    const std::optional<AccessibleRef> insert = openCard();
    ASSERT_TRUE(insert);
    ASSERT_NO_FATAL_FAILURE(clickOn(*insert));
    EXPECT_EQ(field->waitForText(corrected + rest, 15s), corrected + rest);
}

// A GTK3 text view that says each time another program reads its text over the bus.
class CountedTextView
{
public:
    ~CountedTextView() { stopProcess(m_process); }

    bool start(const QString& text)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(VORELA_GTK_TEXT_TARGET),
                        {QStringLiteral("--title"), QStringLiteral("Polish target"), QStringLiteral("--text"), text,
                         QStringLiteral("--caret"), QStringLiteral("0"), QStringLiteral("--view"), QStringLiteral("1"),
                         QStringLiteral("--count-reads"), QStringLiteral("1")});
        m_window = announcedWindow(m_process, 30s);
        return !m_window.isEmpty() && focusWindow(m_window);
    }

    const QString& window() const { return m_window; }

    // The reads of its text since the last call.
    int readsSinceLastAsked()
    {
        int reads = 0;
        while (m_process.canReadLine()) {
            if (m_process.readLine().startsWith("read "))
                ++reads;
        }
        return reads;
    }

private:
    QProcess m_process;
    QString m_window;
};

struct IdleSelectionCase
{
    const char* name;
    int characters;
};

class GrammarPolishEndToEndIdleSelection : public GrammarPolishEndToEnd,
                                           public ::testing::WithParamInterface<IdleSelectionCase>
{
};

// A passage the user selected and left, the main window closed: while nothing changes the
// program asks the application nothing that makes it read its text again, however long the
// passage (over the 8,000 characters a rewrite takes as well).
TEST_P(GrammarPolishEndToEndIdleSelection, ALeftSelectionIsNotReadAgainWhileNothingChanges)
{
    QString text = misspelt + rest;
    while (text.size() < GetParam().characters)
        text += rest;
    ASSERT_TRUE(closeMainWindow());
    CountedTextView view;
    ASSERT_TRUE(view.start(text)) << "the target program did not start or did not take the focus, which is on "
                                  << focusHolder();
    // Selected by the user, in the view: every character.
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
    // Long enough for the selection to be found, and for a short one its chevron shown.
    settle(4s);
    view.readsSinceLastAsked();
    settle(10s);
    EXPECT_EQ(view.readsSinceLastAsked(), 0) << "the text was read again while nothing changed";
    EXPECT_EQ(vorela.state(), QProcess::Running);
}

INSTANTIATE_TEST_SUITE_P(Lengths, GrammarPolishEndToEndIdleSelection,
                         ::testing::Values(IdleSelectionCase{"passage", 0}, IdleSelectionCase{"overTheLimit", 9000}),
                         [](const ::testing::TestParamInfo<IdleSelectionCase>& param) {
    return std::string(param.param.name);
});

enum class CloseBy { escape, outsideClick, switchAway };

class GrammarPolishEndToEndClose : public GrammarPolishEndToEnd, public ::testing::WithParamInterface<CloseBy>
{
};

TEST_P(GrammarPolishEndToEndClose, AnOpenCardClosesAndTheFieldKeepsItsText)
{
    const std::unique_ptr<WatchedField> field = startField(Toolkit::gtk3, misspelt + rest, 0, int(misspelt.size()));
    ASSERT_TRUE(field) << "the target program did not start or did not take the focus, which is on " << focusHolder();
    const std::optional<AccessibleRef> insert = openCard();
    ASSERT_TRUE(insert);
    std::unique_ptr<WatchedField> other;
    switch (GetParam()) {
    case CloseBy::escape:
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        break;
    case CloseBy::outsideClick: {
        const std::optional<QRect> frame = windowFrame(field->window());
        const std::optional<QRect> button = fdn::testing::runTask(client->extents(*insert));
        ASSERT_TRUE(frame && button);
        // The target's window corner away from the card.
        const QPoint away(button->center().x() > frame->center().x() ? frame->left() + 10 : frame->right() - 10,
                          frame->bottom() - 10);
        ASSERT_TRUE(Platform::Pointer::testing::moveDevicePointer(away));
        settle(200ms);
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
        break;
    }
    case CloseBy::switchAway:
        // Another program's window takes the focus.
        other = startField(Toolkit::gtk3, QStringLiteral("Elsewhere."), 0, 0);
        ASSERT_TRUE(other) << "the other program did not start";
        break;
    }
    ASSERT_NO_FATAL_FAILURE(waitForGone(pushButtonRole, QStringLiteral("Insert")));
    EXPECT_EQ(field->text(), QString()) << "the field was written to";
    EXPECT_TRUE(clipboardGivenBack());
}

INSTANTIATE_TEST_SUITE_P(Ways, GrammarPolishEndToEndClose,
                         ::testing::Values(CloseBy::escape, CloseBy::outsideClick, CloseBy::switchAway),
                         [](const ::testing::TestParamInfo<CloseBy>& param) {
    switch (param.param) {
    case CloseBy::escape:
        return std::string("escape");
    case CloseBy::outsideClick:
        return std::string("outsideClick");
    case CloseBy::switchAway:
        return std::string("switchAway");
    }
    return std::string();
});

} // namespace
