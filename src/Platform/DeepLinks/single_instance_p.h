#pragma once

// The hand-over message a later launch sends the running instance: written and read back.
// Internal to the module, shared with its fuzz target.

#include <QByteArray>
#include <QStringList>
#include <QtEndian>

#include <optional>

namespace Platform::HandOverMessage {

// "VRLA", then the payload's length, both big-endian. The payload: the number of arguments, then
// each argument as its length in bytes and its UTF-8 bytes, all numbers big-endian 32-bit. Every
// count is checked against the bytes that are really there before anything is allocated.
inline constexpr quint32 magic = 0x56524c41;
inline constexpr int headerBytes = 8;

inline void appendNumber(QByteArray& out, quint32 value)
{
    const quint32 bigEndian = qToBigEndian(value);
    out.append(reinterpret_cast<const char*>(&bigEndian), sizeof bigEndian);
}

inline quint32 numberAt(const QByteArray& bytes, qsizetype at)
{
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

inline QByteArray encode(const QStringList& arguments)
{
    QByteArray payload;
    appendNumber(payload, quint32(arguments.size()));
    for (const QString& argument : arguments) {
        const QByteArray bytes = argument.toUtf8();
        appendNumber(payload, quint32(bytes.size()));
        payload += bytes;
    }
    QByteArray message;
    appendNumber(message, magic);
    appendNumber(message, quint32(payload.size()));
    return message + payload;
}

inline std::optional<QStringList> decode(const QByteArray& payload)
{
    if (payload.size() < 4)
        return std::nullopt;
    const quint32 count = numberAt(payload, 0);
    qsizetype at = 4;
    // Each argument takes at least its length field.
    if (count > quint32((payload.size() - at) / 4))
        return std::nullopt;
    QStringList arguments;
    arguments.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        if (payload.size() - at < 4)
            return std::nullopt;
        const quint32 length = numberAt(payload, at);
        at += 4;
        if (length > quint32(payload.size() - at))
            return std::nullopt;
        arguments << QString::fromUtf8(payload.constData() + at, qsizetype(length));
        at += length;
    }
    if (at != payload.size())
        return std::nullopt;
    return arguments;
}

} // namespace Platform::HandOverMessage
