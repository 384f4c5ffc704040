#include "accessibility_walk.h"

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QSet>
#include <qcoro/qcorotimer.h>

#include <algorithm>

namespace Platform::Accessibility::testing {

namespace {

using namespace std::chrono_literals;

constexpr int maxDepth = 16;

// Times a list is read again when one of its nodes went while the walk read it.
constexpr int maxRereads = 3;

// False, and nothing added, when the node does not answer: gone since its parent listed it.
QCoro::Task<bool> collect(AtspiTestClient& client, AccessibleRef object, int depth, AccessibleNodes& nodes)
{
    AccessibleNode node;
    node.depth = depth;
    const std::optional<uint> role = co_await client.role(object);
    if (!role && depth > 0)
        co_return false;
    const std::optional<QString> roleName = co_await client.roleName(object);
    const std::optional<QString> name = co_await client.name(object);
    node.role = role.value_or(0);
    node.roleName = roleName.value_or(QString());
    node.name = name.value_or(QString());
    node.object = object;
    node.states = (co_await client.state(object)).value_or(QList<uint>());
    nodes.append(node);
    if (depth >= maxDepth)
        co_return true;
    // A child gone means the list changed under the walk (a page replaced, a view's cells made
    // again) and the rest of it is as stale: it is read again and walked afresh, as a screen
    // reader does, rather than asking each of its other nodes. One listed again that still does
    // not answer is passed over.
    std::optional<QList<AccessibleRef>> children = co_await client.children(object);
    QSet<QString> silent;
    for (int reading = 0; children; ++reading) {
        const qsizetype mark = nodes.size();
        bool gone = false;
        for (const AccessibleRef& child : *children) {
            if (silent.contains(child.path.path()))
                continue;
            const bool answered = co_await collect(client, child, depth + 1, nodes);
            if (answered)
                continue;
            silent.insert(child.path.path());
            if (reading < maxRereads) {
                gone = true;
                break;
            }
        }
        if (!gone)
            break;
        nodes.resize(mark);
        children = co_await client.children(object);
    }
    co_return true;
}

} // namespace

AccessibilityHost::~AccessibilityHost()
{
    m_client.reset();
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

bool AccessibilityHost::start(const QString& program, const QStringList& arguments, std::chrono::milliseconds timeout)
{
    if (!setAccessibilityEnabled(true)) {
        m_error = QStringLiteral("the accessibility flag could not be set");
        return false;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    // The test runner's offscreen platform would keep the host off the bus.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("QT_QUICK_BACKEND"));
    m_process.setProcessEnvironment(environment);
    m_process.start(program, arguments);
    if (!m_process.waitForReadyRead(int(timeout.count())) || m_process.readLine().trimmed() != "ready") {
        m_error = QStringLiteral("the host did not get ready: ")
            + QString::fromLocal8Bit(m_process.readAllStandardError());
        return false;
    }
    return attach(m_process.processId(), timeout);
}

bool AccessibilityHost::startShowing(const QString& program, const QByteArray& qml)
{
    const QString path = m_qmlDir.filePath(QStringLiteral("window.qml"));
    QFile file(path);
    if (!m_qmlDir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(qml) != qml.size()) {
        m_error = QStringLiteral("the window's QML could not be written to ") + path;
        return false;
    }
    file.close();
    return start(program, {path});
}

bool AccessibilityHost::attach(qint64 pid, std::chrono::milliseconds timeout)
{
    if (!setAccessibilityEnabled(true)) {
        m_error = QStringLiteral("the accessibility flag could not be set");
        return false;
    }
    const std::optional<QString> address = QCoro::waitFor(AtspiTestClient::busAddress(2s));
    if (!address) {
        m_error = QStringLiteral("no accessibility bus");
        return false;
    }
    m_client = std::make_unique<AtspiTestClient>(*address, 2s);
    m_application = QCoro::waitFor(m_client->waitForApplication(pid, timeout));
    if (!m_application) {
        m_error = QStringLiteral("the host is not on the bus: ") + m_client->lastError();
        return false;
    }
    return true;
}

bool AccessibilityHost::press(const AccessibleNode& node)
{
    if (!m_client)
        return false;
    const std::optional<QStringList> names = QCoro::waitFor(m_client->actionNames(node.object));
    if (!names) {
        m_error = m_client->lastError();
        return false;
    }
    qsizetype index = names->indexOf(QStringLiteral("Press"), 0);
    if (index < 0)
        index = names->indexOf(QStringLiteral("Toggle"), 0);
    if (index < 0) {
        m_error = QStringLiteral("no press action among: ") + names->join(QStringLiteral(", "));
        return false;
    }
    const std::optional<bool> done = QCoro::waitFor(m_client->doAction(node.object, int(index)));
    if (!done)
        m_error = m_client->lastError();
    return done.value_or(false);
}

std::optional<QStringList> AccessibilityHost::actions(const AccessibleNode& node)
{
    if (!m_client)
        return std::nullopt;
    const std::optional<QStringList> names = QCoro::waitFor(m_client->actionNames(node.object));
    if (!names)
        m_error = m_client->lastError();
    return names;
}

std::optional<QList<AccessibleRef>> AccessibilityHost::frames()
{
    if (!m_client || !m_application)
        return std::nullopt;
    return QCoro::waitFor(m_client->children(*m_application));
}

AccessibleNodes AccessibilityHost::walk(const std::function<bool(const AccessibleNodes&)>& complete,
                                        std::chrono::milliseconds timeout)
{
    AccessibleNodes nodes;
    if (!m_client || !m_application)
        return nodes;
    const QDeadlineTimer deadline(timeout);
    while (true) {
        nodes.clear();
        QCoro::waitFor(collect(*m_client, *m_application, 0, nodes));
        if (complete(nodes) || deadline.hasExpired())
            return nodes;
        QCoro::waitFor(QCoro::sleepFor(100ms));
    }
}

QStringList AccessibilityHost::missing(const std::vector<RoleAndName>& expected, AccessibleNodes* nodes,
                                       std::chrono::milliseconds timeout)
{
    const auto absent = [&expected](const AccessibleNodes& found) {
        QStringList names;
        for (const auto& [roleName, name] : expected) {
            if (!contains(found, roleName, name))
                names.append(roleName + QStringLiteral(" / ") + name);
        }
        return names;
    };
    const AccessibleNodes found = walk([&](const AccessibleNodes& walked) { return absent(walked).isEmpty(); },
                                       timeout);
    if (nodes)
        *nodes = found;
    return absent(found);
}

bool contains(const AccessibleNodes& nodes, const QString& roleName, const QString& name)
{
    return std::any_of(nodes.begin(), nodes.end(),
                       [&](const AccessibleNode& node) { return node.roleName == roleName && node.name == name; });
}

std::optional<QRect> AccessibilityHost::frame(const AccessibleNode& node)
{
    if (!m_client)
        return std::nullopt;
    const std::optional<QRect> frame = QCoro::waitFor(m_client->extents(node.object));
    if (!frame || frame->isEmpty()) {
        m_error = frame ? QStringLiteral("the node has no size") : m_client->lastError();
        return std::nullopt;
    }
    return frame;
}

std::optional<QString> AccessibilityHost::text(const AccessibleNode& node)
{
    if (!m_client)
        return std::nullopt;
    return QCoro::waitFor(m_client->text(node.object));
}

bool AccessibilityHost::insertText(const AccessibleNode& node, int offset, const QString& text)
{
    if (!m_client)
        return false;
    const std::optional<bool> done = QCoro::waitFor(m_client->insertText(node.object, offset, text));
    if (!done)
        m_error = m_client->lastError();
    return done.value_or(false);
}

bool AccessibilityHost::click(const AccessibleNode& node)
{
    const std::optional<QRect> frame = this->frame(node);
    if (!frame)
        return false;
    const QPoint centre = frame->center();
    const int status = QProcess::execute(QStringLiteral("xdotool"),
                                         {QStringLiteral("mousemove"), QString::number(centre.x()),
                                          QString::number(centre.y()), QStringLiteral("click"), QStringLiteral("1")});
    if (status != 0)
        m_error = QStringLiteral("xdotool failed");
    return status == 0;
}

std::optional<AccessibleNode> find(const AccessibleNodes& nodes, const QString& roleName, const QString& name)
{
    const auto found = std::find_if(nodes.begin(), nodes.end(), [&](const AccessibleNode& node) {
        return node.roleName == roleName && node.name == name;
    });
    if (found == nodes.end())
        return std::nullopt;
    return *found;
}

bool contains(const AccessibleNodes& nodes, uint role, const QString& name)
{
    return std::any_of(nodes.begin(), nodes.end(),
                       [&](const AccessibleNode& node) { return node.role == role && node.name == name; });
}

std::string describe(const AccessibleNodes& nodes)
{
    std::string text;
    for (const AccessibleNode& node : nodes)
        text += std::string(size_t(node.depth) * 2, ' ') + node.roleName.toStdString() + " / " + node.name.toStdString()
            + "\n";
    return text;
}

} // namespace Platform::Accessibility::testing
