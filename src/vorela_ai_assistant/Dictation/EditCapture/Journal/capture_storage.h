#pragma once
// Where edit capture keeps its durable queues, and the one-way owner hash that ties a queued
// record to an account without storing the account's id.
#include <QString>

#include <optional>

namespace vorela {

// SHA-256 of the UTF-8 bytes as 64 lowercase hexadecimal digits; none for the empty text.
std::optional<QString> sha256HexDigest(const QString& text);

// "<data home>/com.vorela.ai-assistant/CaptureV2"; not created here.
QString captureStorageDirectory();

} // namespace vorela
