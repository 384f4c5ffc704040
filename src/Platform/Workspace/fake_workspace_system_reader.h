#pragma once

// A window system and process table the test sets up itself. Thread-safe: the test changes it on
// its own thread while the watcher reads it on its own.

#include "Foundation/executor.h"
#include "Platform/Workspace/workspace_system_reader.h"

#include <QHash>

#include <memory>
#include <mutex>

namespace Platform {

class FakeWorkspaceSystemReader final : public WorkspaceSystemReader
{
public:
    bool watchActiveWindow(std::function<void()> changed) override
    {
        std::lock_guard lock(m_mutex);
        m_changed = std::move(changed);
        m_watcher = fdn::Executor::currentShared();
        return m_hasWindowSystem;
    }

    std::optional<ActiveWindowFacts> activeWindow() override
    {
        std::lock_guard lock(m_mutex);
        return m_active;
    }

    QByteArray processControlGroups(qint32 pid) override
    {
        std::lock_guard lock(m_mutex);
        ++m_controlGroupReads;
        return m_controlGroups.value(pid);
    }

    // Makes `window` the active one (nothing: no window active) and tells the watcher, on its
    // thread, as the window system would.
    void activate(std::optional<ActiveWindowFacts> window)
    {
        std::shared_ptr<fdn::Executor> watcher;
        {
            std::lock_guard lock(m_mutex);
            m_active = std::move(window);
            watcher = m_watcher.lock();
        }
        if (watcher)
            watcher->post([this] { changed(); });
    }

    void setControlGroups(qint32 pid, QByteArray text)
    {
        std::lock_guard lock(m_mutex);
        m_controlGroups.insert(pid, std::move(text));
    }

    void setHasWindowSystem(bool has)
    {
        std::lock_guard lock(m_mutex);
        m_hasWindowSystem = has;
    }

    bool isWatched() const
    {
        std::lock_guard lock(m_mutex);
        return !m_watcher.expired();
    }

    int controlGroupReads() const
    {
        std::lock_guard lock(m_mutex);
        return m_controlGroupReads;
    }

private:
    void changed()
    {
        std::function<void()> handler;
        {
            std::lock_guard lock(m_mutex);
            handler = m_changed;
        }
        if (handler)
            handler();
    }

    mutable std::mutex m_mutex;
    std::optional<ActiveWindowFacts> m_active;
    QHash<qint32, QByteArray> m_controlGroups;
    std::function<void()> m_changed;
    std::weak_ptr<fdn::Executor> m_watcher; // the executor must not outlive its thread
    bool m_hasWindowSystem = true;
    int m_controlGroupReads = 0;
};

} // namespace Platform
