#pragma once
// The manager's operation lock: start, stop, suspend and cancel take turns in the order they
// asked. Main thread only.

#include "Foundation/oneshot.h"

#include <QCoro/QCoroTask>

#include <cstddef>
#include <deque>

namespace vorela {

class ManagerOperationLock
{
public:
    // Ends at once when the lock is free, else when every earlier holder has released it.
    QCoro::Task<void> acquire();
    // Hands the lock to the longest waiter, or frees it.
    void release();

    bool isHeld() const { return m_held; }
    std::size_t waiting() const { return m_queue.size(); }

private:
    std::deque<fdn::OneShot<bool>> m_queue;
    bool m_held = false;
};

} // namespace vorela
