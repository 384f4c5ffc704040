#pragma once

// sway's window tree over its IPC socket, asked by a blocking call: what the writer asks of the
// desktop before a paste, from any thread.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <optional>

namespace Platform::SwayTree {

// GET_TREE's answer from the socket at `socketPath`; nothing when it did not answer in `timeout`.
std::optional<QByteArray> tree(const QString& socketPath, std::chrono::milliseconds timeout);

// Whether the seat's focus is on no view: the focused node is a workspace (an empty one, or its
// views all moved to the scratchpad), an output or the root, where keys reach no window. False
// where no node is focused, which tells nothing.
bool focusesNoView(const QJsonObject& root);

} // namespace Platform::SwayTree
