#pragma once
// What leaves edit capture: a correction after a session ends, and each change seen while a
// session is armed.

#include <QString>

#include <optional>

namespace vorela {

// Which pipeline produced a capture: "v1" the in-process one, "v2" the engine's.
enum class DictationEditCapturePipeline { v1, v2 };

// One correction as edit capture reports it.
struct EditCapture
{
    QString baseline;
    QString edited;
    std::optional<QString> serverSessionId{};
    std::optional<DictationEditCapturePipeline> pipeline{};
    // The engine's capture id, the dictation's own session id and its owner: v2 only.
    std::optional<QString> captureId{};
    std::optional<QString> clientSessionId{};
    std::optional<QString> ownerUserId{};

    friend bool operator==(const EditCapture&, const EditCapture&) = default;
};

// One change of the watched span while a session is armed.
struct LiveEdit
{
    QString baseline;
    QString edited;
    std::optional<QString> serverSessionId{};

    friend bool operator==(const LiveEdit&, const LiveEdit&) = default;
};

} // namespace vorela
