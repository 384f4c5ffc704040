#pragma once
// Whether the computer's lid is closed, for the dictation device strategy's clamshell check.

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace vorela {

// logind's LidClosed on the system bus, else the ACPI lid button's state; false when nothing
// tells (no lid, no logind). Main thread.
QCoro::Task<bool> isLidClosed();

// From the "state:  open" / "state:  closed" files of the lid buttons under `folder`: closed when
// any lid says closed; none when no lid tells.
std::optional<bool> acpiLidClosed(const QString& folder = QStringLiteral("/proc/acpi/button/lid"));

} // namespace vorela
