#include "Dictation/Manager/manager_operation_lock_p.h"

namespace vorela {

QCoro::Task<void> ManagerOperationLock::acquire()
{
    if (!m_held) {
        m_held = true;
        co_return;
    }
    const fdn::OneShot<bool> turn;
    m_queue.push_back(turn);
    co_await turn.wait();
}

void ManagerOperationLock::release()
{
    if (m_queue.empty()) {
        m_held = false;
        return;
    }
    const fdn::OneShot<bool> next = m_queue.front();
    m_queue.pop_front();
    next.resolve(true);
}

} // namespace vorela
