// The bus's searches of an application's tree: the focused element, the active window and
// application, a menu bar, a document's address. Each walks level by level, asking a whole level
// at once, bounded in depth and in elements asked.

#include "Platform/Accessibility/atspi_element_search_p.h"

#include <qcoro/qcorodbuspendingcall.h>

#include <algorithm>
#include <iterator>

namespace Platform::Accessibility {
namespace {

using namespace Atspi;

constexpr int activeState = 1;
constexpr int showingState = 25;
// Bounds of the search for a focused element: levels below the application, elements asked.
constexpr int maxFocusDepth = 16;
constexpr qsizetype maxFocusVisits = 2000;

// Roles that only hold other elements: a focused one passes the focus on to an element inside.
bool isFocusContainer(quint32 role)
{
    namespace R = Atspi::Role;
    static constexpr quint32 containers[] = {
        R::application, R::frame,       R::window,          R::dialog,   R::filler,     R::panel,         R::scrollPane,
        R::viewport,    R::splitPane,   R::layeredPane,     R::rootPane, R::glassPane,  R::internalFrame, R::optionPane,
        R::grouping,    R::unknownRole, R::redundantObject, R::embedded, R::pageTabList};
    return std::find(std::begin(containers), std::end(containers), role) != std::end(containers);
}
// Elements asked inside a focused web document for its focused field: pages can be large, and the
// document itself is an answer.
constexpr qsizetype maxDocumentVisits = 400;

bool isWebDocument(quint32 role)
{
    return role == Atspi::Role::documentWeb;
}
// Bounds of the searches for a menu bar or a document below a window.
constexpr int maxDescendantDepth = 12;
constexpr qsizetype maxDescendantVisits = 600;

} // namespace

AtspiElementSearch::AtspiElementSearch(AtspiConnection& connection, Limits limits)
    : m_connection(connection)
    , m_limits(limits)
{
}

// Level by level, each level's states (then children) asked together; bounded in depth and size.
// A focused container (Konsole's filler, a panel) is not the answer while a focused element lies
// below it: the search goes on inside it alone, and the deepest focused element wins. A focused
// web document is searched the same way, within a smaller bound: Chromium answers its page as
// focused while a field in it holds the focus. Elements of one level that report the focus side
// by side (Qt 5's focus proxies) leave the answer to an editable one among all that report it.
// From the desktop, our own applications are left out. A busy application (a browser just
// started on a loaded machine) leaves some of the calls unanswered past their time-out: a search
// that found no focus with such a gap in its way tells the time-out, not that nothing is focused.
QCoro::Task<Reply<RawValue>> AtspiElementSearch::focusedDescendant(ElementHandle root, Timeout timeout)
{
    QList<ElementHandle> level;
    level.append(root);
    bool unanswered = false;
    qsizetype visited = 0;
    qsizetype visitLimit = maxFocusVisits;
    const bool fromDesktop = root == desktopElement();
    std::optional<ElementHandle> deepest;
    for (int depth = 0; depth <= maxFocusDepth && !level.isEmpty() && visited < visitLimit; ++depth) {
        visited += level.size();
        QCoro::Task<QList<Reply<Atspi::StateSet>>> asking = statesOf(level, timeout);
        const QList<Reply<Atspi::StateSet>> states = co_await std::move(asking);
        QList<ElementHandle> showing;
        std::optional<ElementHandle> focused;
        bool focusedIsEditable = false;
        int focusedCount = 0;
        for (qsizetype i = 0; i < states.size(); ++i) {
            const Reply<Atspi::StateSet>& state = states[i];
            if (!state.ok()) {
                if (depth == 0)
                    co_return carry(state);
                unanswered = unanswered || state.status == Status::cannotComplete;
                continue;
            }
            if (state.value.has(Atspi::State::focused)) {
                ++focusedCount;
                const bool editable = state.value.has(Atspi::State::editable);
                if (!focused || (editable && !focusedIsEditable)) {
                    focused = level[i];
                    focusedIsEditable = editable;
                }
            }
            if (depth == 0 || state.value.has(showingState))
                showing.append(level[i]);
        }
        if (focused) {
            deepest = focused;
            const QDBusMessage roleAnswer = co_await m_connection.send(
                methodCall(*focused, accessibleInterface, QString::fromLatin1("GetRole")), timeout);
            const Reply<qint64> role = asNumber(roleAnswer, QLatin1String("u"));
            const bool document = role.ok() && isWebDocument(quint32(role.value));
            if (!role.ok() || (!document && !isFocusContainer(quint32(role.value)))) {
                // One element holds the focus. Several reporting it side by side are a Qt 5 widget
                // and the widgets whose focus proxy it is (a KDE editor's status bar buttons and
                // the frames around its view), each of which says it has the focus: the one the
                // keys go to is the editable one among them, wherever it lies in the tree.
                if (focusedCount > 1 && !focusedIsEditable) {
                    QCoro::Task<std::optional<ElementHandle>> searching = focusedEditableDescendant(root, timeout);
                    const std::optional<ElementHandle> field = co_await std::move(searching);
                    if (field)
                        co_return Reply<RawValue>{Status::success, *field};
                }
                co_return Reply<RawValue>{Status::success, *focused};
            }
            if (document)
                visitLimit = std::min(visitLimit, visited + maxDocumentVisits);
            showing = {*focused};
        }
        QCoro::Task<FocusLevel> below = focusSearchLevelBelow(showing, visitLimit - visited, fromDesktop && depth == 0,
                                                              timeout);
        FocusLevel next = co_await std::move(below);
        level = std::move(next.elements);
        unanswered = unanswered || next.unanswered;
    }
    if (deepest)
        co_return Reply<RawValue>{Status::success, *deepest};
    co_return Reply<RawValue>::failed(unanswered ? Status::cannotComplete : Status::noValue);
}

// The states of a level's elements, all asked at once.
QCoro::Task<QList<Reply<Atspi::StateSet>>> AtspiElementSearch::statesOf(QList<ElementHandle> level, Timeout timeout)
{
    QList<QDBusPendingCall> asked;
    for (const ElementHandle& element : level)
        asked.append(
            m_connection.send(methodCall(element, accessibleInterface, QString::fromLatin1("GetState")), timeout));
    QList<Reply<Atspi::StateSet>> states;
    for (QDBusPendingCall& call : asked) {
        const QDBusMessage answer = co_await call;
        states.append(asStates(answer));
    }
    co_return states;
}

// The children of `showing`, all asked at once, at most `room` of them; from the desktop, the
// applications of other processes only.
QCoro::Task<AtspiElementSearch::FocusLevel> AtspiElementSearch::focusSearchLevelBelow(QList<ElementHandle> showing,
                                                                                      qsizetype room, bool applications,
                                                                                      Timeout timeout)
{
    QList<QDBusPendingCall> children;
    for (const ElementHandle& element : showing)
        children.append(
            m_connection.send(methodCall(element, accessibleInterface, QString::fromLatin1("GetChildren")), timeout));
    FocusLevel next;
    for (QDBusPendingCall& call : children) {
        const QDBusMessage answer = co_await call;
        const Reply<QList<ElementHandle>> found = asReferences(answer, m_limits.maxChildren);
        if (found.ok())
            next.elements.append(found.value.mid(0, std::max<qsizetype>(0, room - next.elements.size())));
        else
            next.unanswered = next.unanswered || found.status == Status::cannotComplete;
    }
    if (applications)
        next.elements = co_await m_connection.otherApplications(std::move(next.elements), timeout);
    co_return next;
}

// Level by level through the showing elements, within the focused search's bounds: the first
// one that reports both the focus and editable text.
QCoro::Task<std::optional<ElementHandle>> AtspiElementSearch::focusedEditableDescendant(ElementHandle root,
                                                                                        Timeout timeout)
{
    QList<ElementHandle> level;
    level.append(root);
    qsizetype visited = 0;
    const bool fromDesktop = root == desktopElement();
    for (int depth = 0; depth <= maxFocusDepth && !level.isEmpty() && visited < maxFocusVisits; ++depth) {
        visited += level.size();
        QCoro::Task<QList<Reply<Atspi::StateSet>>> asking = statesOf(level, timeout);
        const QList<Reply<Atspi::StateSet>> states = co_await std::move(asking);
        QList<ElementHandle> showing;
        for (qsizetype i = 0; i < states.size(); ++i) {
            const Reply<Atspi::StateSet>& state = states[i];
            if (!state.ok())
                continue;
            if (depth > 0 && state.value.has(Atspi::State::focused) && state.value.has(Atspi::State::editable))
                co_return level[i];
            if (depth == 0 || state.value.has(showingState))
                showing.append(level[i]);
        }
        QCoro::Task<FocusLevel> below = focusSearchLevelBelow(showing, maxFocusVisits - visited,
                                                              fromDesktop && depth == 0, timeout);
        level = (co_await std::move(below)).elements;
    }
    co_return std::nullopt;
}

QCoro::Task<Reply<RawValue>> AtspiElementSearch::activeWindow(ElementHandle element, Timeout timeout)
{
    const QDBusMessage answer = co_await m_connection.send(
        methodCall(element, accessibleInterface, QString::fromLatin1("GetChildren")), timeout);
    const Reply<QList<ElementHandle>> windows = asReferences(answer, m_limits.maxChildren);
    if (!windows.ok())
        co_return carry(windows);
    QList<QDBusPendingCall> states;
    for (const ElementHandle& window : windows.value)
        states.append(
            m_connection.send(methodCall(window, accessibleInterface, QString::fromLatin1("GetState")), timeout));
    // Chromium marks none of its windows active: the first showing one stands in (callers that
    // must be sure compare its title with the window manager's).
    std::optional<ElementHandle> showing;
    for (qsizetype i = 0; i < states.size(); ++i) {
        const QDBusMessage stateAnswer = co_await states[i];
        const Reply<Atspi::StateSet> state = asStates(stateAnswer);
        if (state.ok() && state.value.has(activeState))
            co_return Reply<RawValue>{Status::success, windows.value[i]};
        if (!showing && state.ok() && state.value.has(showingState))
            showing = windows.value[i];
    }
    if (showing)
        co_return Reply<RawValue>{Status::success, *showing};
    co_return Reply<RawValue>::failed(Status::noValue);
}

QCoro::Task<Reply<ElementHandle>> AtspiElementSearch::descendantWithRole(ElementHandle root, QList<quint32> roles,
                                                                         Timeout timeout)
{
    QList<ElementHandle> level;
    level.append(root);
    qsizetype visited = 0;
    for (int depth = 0; depth <= maxDescendantDepth && !level.isEmpty() && visited < maxDescendantVisits; ++depth) {
        visited += level.size();
        QList<QDBusPendingCall> rolesAsked;
        QList<QDBusPendingCall> statesAsked;
        for (const ElementHandle& element : level) {
            rolesAsked.append(
                m_connection.send(methodCall(element, accessibleInterface, QString::fromLatin1("GetRole")), timeout));
            statesAsked.append(
                m_connection.send(methodCall(element, accessibleInterface, QString::fromLatin1("GetState")), timeout));
        }
        QList<ElementHandle> showing;
        for (qsizetype i = 0; i < level.size(); ++i) {
            const QDBusMessage roleAnswer = co_await rolesAsked[i];
            const QDBusMessage stateAnswer = co_await statesAsked[i];
            const Reply<qint64> role = asNumber(roleAnswer, QLatin1String("u"));
            const Reply<Atspi::StateSet> state = asStates(stateAnswer);
            if (!role.ok() || !state.ok()) {
                if (depth == 0)
                    co_return Reply<ElementHandle>::failed(role.ok() ? state.status : role.status);
                continue;
            }
            if (depth > 0 && !state.value.has(showingState))
                continue;
            if (depth > 0 && roles.contains(quint32(role.value)))
                co_return Reply<ElementHandle>{Status::success, level[i]};
            showing.append(level[i]);
        }
        QList<QDBusPendingCall> children;
        for (const ElementHandle& element : showing)
            children.append(m_connection.send(
                methodCall(element, accessibleInterface, QString::fromLatin1("GetChildren")), timeout));
        QList<ElementHandle> next;
        for (QDBusPendingCall& call : children) {
            const QDBusMessage answer = co_await call;
            const Reply<QList<ElementHandle>> found = asReferences(answer, m_limits.maxChildren);
            if (found.ok())
                next.append(found.value.mid(0, maxDescendantVisits - visited - next.size()));
        }
        level = next;
    }
    co_return Reply<ElementHandle>::failed(Status::noValue);
}

QCoro::Task<Reply<RawValue>> AtspiElementSearch::menuBar(ElementHandle element, Timeout timeout)
{
    // An application's menu bar lives in its active window; a window is searched itself.
    ElementHandle root = element;
    const Reply<RawValue> window = co_await activeWindow(element, timeout);
    if (window.ok())
        root = std::get<ElementHandle>(window.value);
    QList<quint32> roles;
    roles.append(Atspi::Role::menuBar);
    const Reply<ElementHandle> bar = co_await descendantWithRole(root, roles, timeout);
    if (!bar.ok())
        co_return carry(bar);
    co_return Reply<RawValue>{Status::success, bar.value};
}

QCoro::Task<Reply<RawValue>> AtspiElementSearch::documentAddress(ElementHandle element, Timeout timeout)
{
    QList<quint32> roles;
    roles.append(Atspi::Role::documentWeb);
    roles.append(Atspi::Role::documentFrame);
    const Reply<ElementHandle> document = co_await descendantWithRole(element, roles, timeout);
    if (!document.ok())
        co_return carry(document);
    const QDBusMessage answer = co_await m_connection.send(
        methodCall(document.value, documentInterface, QString::fromLatin1("GetAttributes")), timeout);
    const Reply<QMap<QString, QString>> attributes = asAttributes(answer);
    if (!attributes.ok())
        co_return carry(attributes);
    // Firefox names it "DocURL", Chromium "URI".
    QString address = attributes.value.value(QString::fromLatin1("DocURL"));
    if (address.isEmpty())
        address = attributes.value.value(QString::fromLatin1("URI"));
    if (address.isEmpty())
        co_return Reply<RawValue>::failed(Status::noValue);
    co_return Reply<RawValue>{Status::success, address};
}

// The application with an active window.
QCoro::Task<Reply<RawValue>> AtspiElementSearch::activeApplication(Timeout timeout)
{
    const QDBusMessage answer = co_await m_connection.send(
        methodCall(desktopElement(), accessibleInterface, QString::fromLatin1("GetChildren")), timeout);
    const Reply<QList<ElementHandle>> found = asReferences(answer, m_limits.maxChildren);
    if (!found.ok())
        co_return carry(found);
    const QList<ElementHandle> applications = co_await m_connection.otherApplications(found.value, timeout);
    QList<QDBusPendingCall> windows;
    for (const ElementHandle& application : applications)
        windows.append(m_connection.send(
            methodCall(application, accessibleInterface, QString::fromLatin1("GetChildren")), timeout));
    QList<ElementHandle> owners;
    QList<QDBusPendingCall> states;
    for (qsizetype i = 0; i < windows.size(); ++i) {
        const QDBusMessage windowAnswer = co_await windows[i];
        const Reply<QList<ElementHandle>> owned = asReferences(windowAnswer, m_limits.maxChildren);
        if (!owned.ok())
            continue;
        for (const ElementHandle& window : owned.value) {
            owners.append(applications[i]);
            states.append(
                m_connection.send(methodCall(window, accessibleInterface, QString::fromLatin1("GetState")), timeout));
        }
    }
    std::optional<ElementHandle> active;
    for (qsizetype i = 0; i < states.size(); ++i) {
        const QDBusMessage stateAnswer = co_await states[i];
        const Reply<Atspi::StateSet> state = asStates(stateAnswer);
        if (!active && state.ok() && state.value.has(activeState))
            active = ElementHandle{owners[i].busName, rootPath};
    }
    if (!active)
        co_return Reply<RawValue>::failed(Status::noValue);
    co_return Reply<RawValue>{Status::success, *active};
}

} // namespace Platform::Accessibility
