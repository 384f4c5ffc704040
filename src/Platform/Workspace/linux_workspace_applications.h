#pragma once

// The Linux source of application notices (see workspace_applications.h). Everything it reads
// from the window system and the accessibility bus is read on its own thread, over its own
// connections; the notices are posted on the main thread.

#include "Foundation/executor.h"
#include "Platform/Workspace/workspace_applications.h"
#include "Platform/Workspace/workspace_system_reader.h"

#include <QHash>

#include <memory>

namespace Platform {

// Which process each connection on the accessibility bus belongs to, so that an application's
// end is told when its last connection goes.
class BusNameProcesses
{
public:
    // Keeps at most `limit` names: beyond it a new name is not remembered.
    explicit BusNameProcesses(qsizetype limit = 4096) : m_limit(limit) {}

    void remember(const QString& name, qint32 pid);
    // Forgets `name`; answers its process when no other remembered name belongs to it.
    std::optional<qint32> forget(const QString& name);
    bool contains(const QString& name) const { return m_processes.contains(name); }
    qsizetype size() const { return m_processes.size(); }

private:
    qsizetype m_limit;
    QHash<QString, qint32> m_processes;
};

class LinuxWorkspaceApplications final : public WorkspaceApplicationNotifications
{
public:
    // Main thread. `reader` is used on the watcher's thread only. With `watchAccessibilityBus`
    // the watcher connects to the accessibility bus (off the main thread: connecting blocks).
    LinuxWorkspaceApplications(std::shared_ptr<WorkspaceSystemReader> reader, bool watchAccessibilityBus);
    ~LinuxWorkspaceApplications() override;

    // What the accessibility bus says, as the watcher hears it on its thread: the connection
    // `name` belongs to process `pid` (GetConnectionUnixProcessID's answer); the connection
    // `name` went away (NameOwnerChanged). Tests without a bus call these.
    void accessibilityBusNameIdentified(const QString& name, qint32 pid);
    void accessibilityBusNameVanished(const QString& name);

    // Runs `job` on the watcher's thread after everything posted there before it.
    void onWatcherThread(fdn::Job job);

    // As the application ends: the watcher's thread finishes what was posted and stops, so that it
    // posts nothing to an application that is gone. Nothing is heard after it. Main thread.
    void stopWatching();

private:
    class Watcher;
    struct Relay;

    std::shared_ptr<Relay> m_relay;
    std::unique_ptr<fdn::EventLoopThread> m_thread;
    Watcher* m_watcher = nullptr; // touched on the watcher's thread only
};

} // namespace Platform
