// What a screen reader finds in the windows of a host program of ours: the program runs on the
// X display with Qt's accessibility on, says "ready" on standard output once its windows show,
// and its application's tree is walked over the accessibility bus. What a host shows is its
// suite's own; see accessibility_host_ready.h for the host's side.
#pragma once

#include "Platform/Accessibility/tests/atspi_test_client.h"

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Platform::Accessibility::testing {

struct AccessibleNode
{
    uint role = 0; // AT-SPI role number
    QString roleName;
    QString name;
    int depth = 0;
    AccessibleRef object;
    // The AT-SPI state bits, low word first.
    QList<uint> states;
    // The CHECKED state.
    bool isChecked() const { return !states.isEmpty() && (states.value(0) & (1u << 4)) != 0; }
};

using AccessibleNodes = QList<AccessibleNode>;
// Role name and accessible name.
using RoleAndName = std::pair<QString, QString>;

class AccessibilityHost
{
public:
    AccessibilityHost() = default;
    ~AccessibilityHost();
    AccessibilityHost(const AccessibilityHost&) = delete;
    AccessibilityHost& operator=(const AccessibilityHost&) = delete;

    // Starts `program`, waits for its "ready" line and finds its application on the bus; false
    // with the reason in error(). A host of four windows takes 12 s to its first frames on the
    // software renderer beside the sanitizer builds, hence the bound.
    bool start(const QString& program, const QStringList& arguments = {},
               std::chrono::milliseconds timeout = std::chrono::seconds(40));
    // Starts a host `program` that shows the QML file it is given, with `qml` written to a file of
    // its own for the host's life.
    bool startShowing(const QString& program, const QByteArray& qml);

    // The nodes below the application, sixteen levels deep at most, walked again until
    // `complete` holds for them or `timeout` passes (Qt fills a new window's tree in a moment).
    AccessibleNodes walk(const std::function<bool(const AccessibleNodes&)>& complete,
                         std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // The application's top-level frames as the bus lists them, none of them asked anything: a
    // window being torn down answers as gone to the questions of a walk.
    std::optional<QList<AccessibleRef>> frames();

    // Walks until every one of `expected` is there or `timeout` passes; those still missing, one
    // "role name / name" each. `nodes` gets the last walk.
    QStringList missing(const std::vector<RoleAndName>& expected, AccessibleNodes* nodes = nullptr,
                        std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // Finds process `pid`, already running with Qt's accessibility on, on the bus; false with
    // the reason in error().
    bool attach(qint64 pid, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Runs the node's press (or toggle) action; whether the application took it.
    bool press(const AccessibleNode& node);
    // The names of the node's actions; none when the bus gives none.
    std::optional<QStringList> actions(const AccessibleNode& node);
    // The node's frame on the screen; none when the bus gives none.
    std::optional<QRect> frame(const AccessibleNode& node);
    // Clicks the middle of the node with the X pointer (xdotool), as a person does.
    bool click(const AccessibleNode& node);
    // What the node's text interface answers; none when it has none.
    std::optional<QString> text(const AccessibleNode& node);
    // Writes `text` at `offset` through the node's EditableText interface; whether it was taken.
    bool insertText(const AccessibleNode& node, int offset, const QString& text);

    QString error() const { return m_error; }

private:
    QProcess m_process;
    QTemporaryDir m_qmlDir;
    std::unique_ptr<AtspiTestClient> m_client;
    std::optional<AccessibleRef> m_application;
    QString m_error;
};

bool contains(const AccessibleNodes& nodes, const QString& roleName, const QString& name);
// The first node of that role and name.
std::optional<AccessibleNode> find(const AccessibleNodes& nodes, const QString& roleName, const QString& name);
bool contains(const AccessibleNodes& nodes, uint role, const QString& name);
// One "role name / name" line per node, for a failure's message.
std::string describe(const AccessibleNodes& nodes);

} // namespace Platform::Accessibility::testing
