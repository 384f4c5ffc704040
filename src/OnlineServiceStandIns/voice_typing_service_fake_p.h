#pragma once

// How the voice-typing stand-in reads the head of a request before it answers it or hands the
// connection to its WebSocket server: internal to the stand-ins, shared with their fuzz target.

#include <QByteArray>
#include <QList>
#include <QPair>

#include <optional>

namespace Platform::ServiceFakes {

struct VoiceTypingRequestHead
{
    // Everything before the blank line.
    QByteArray head;
    QByteArray method;
    QByteArray path;
    // Names in lower case, values trimmed, in the order sent.
    QList<QPair<QByteArray, QByteArray>> headers;
    // Asks for a WebSocket.
    bool upgrade = false;
    // Asks for a page, as a browser's repetition of the upgrade does.
    bool plain = false;
    // The head with its blank line.
    qint64 requestBytes = 0;
};

// Nothing until `seen` holds the blank line that ends the head.
std::optional<VoiceTypingRequestHead> readVoiceTypingRequestHead(const QByteArray& seen);

} // namespace Platform::ServiceFakes
