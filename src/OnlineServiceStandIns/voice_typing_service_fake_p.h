#pragma once

// How the voice-typing stand-in reads the head of a request before it answers it or hands the
// connection to its WebSocket server, and the messages of a session: internal to the
// stand-ins, shared with their fuzz targets.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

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

// A text message of a session: the token of its "AuthToken", or one of the session's settings.
struct VoiceTypingText
{
    QJsonObject message;
    QString authToken;
    bool hasClientInformation = false;
    bool hasContext = false;
};
VoiceTypingText readVoiceTypingText(const QString& text);

// An audio message: a little-endian 32-bit length, a JSON header of that length, the audio.
struct VoiceTypingAudioFrame
{
    QJsonObject header;
    QByteArray audio;
};
// Nothing for a frame shorter than its length says.
std::optional<VoiceTypingAudioFrame> splitVoiceTypingAudioFrame(const QByteArray& frame);

} // namespace Platform::ServiceFakes
