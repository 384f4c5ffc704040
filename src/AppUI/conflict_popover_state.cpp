#include "AppUI/conflict_popover_state.h"

namespace AppUI {

namespace {

bool isPresent(const QVariant& value)
{
    return value.isValid() && !value.isNull();
}

} // namespace

ConflictPopoverState::ConflictPopoverState(fdn::Clock& clock, QObject* parent) : QObject(parent), m_clock(clock) {}

ConflictPopoverState::~ConflictPopoverState()
{
    m_dismissal.cancel();
}

void ConflictPopoverState::setConflictMessage(const QVariant& message)
{
    if (message == m_message && isPresent(message) == isPresent(m_message))
        return;
    m_message = message;
    Q_EMIT conflictMessageChanged();
    if (!m_building && !isPresent(message)) {
        m_dismissal.cancel();
        setVisible(false);
    }
}

void ConflictPopoverState::setConflictID(const QVariant& id)
{
    if (id == m_id && isPresent(id) == isPresent(m_id))
        return;
    m_id = id;
    Q_EMIT conflictIDChanged();
    if (!m_building && isPresent(id))
        show();
}

void ConflictPopoverState::dismiss()
{
    setVisible(false);
}

void ConflictPopoverState::show()
{
    m_dismissal.cancel();
    setVisible(true);
    m_dismissal = fdn::spawn([this, &clock = m_clock](std::stop_token token) -> QCoro::Task<void> {
        co_await clock.sleepContinuous(dismissAfter, token);
        setVisible(false);
    });
}

void ConflictPopoverState::setVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    Q_EMIT visibleChanged();
}

} // namespace AppUI
