#pragma once

// The one-time value that binds a provider's identity token to one sign-in attempt: the
// request carries its SHA-256 digest, the identity service later receives the value itself.

#include <QString>

namespace AuthenticationModule {

// `length` characters (length > 0) of a 64-character URL-safe alphabet, one random byte each;
// 256 being a multiple of 64, every character is equally likely. A failing random generator
// stops the program.
QString randomNonceString(int length);

// 64 lower-case hexadecimal characters: the SHA-256 digest of the text's UTF-8 bytes.
QString sha256(const QString& text);

} // namespace AuthenticationModule
