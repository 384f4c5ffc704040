#pragma once

// The edit-capture engine as the host sees it: records, enumerations, the session handle, the
// host's callback object and the seven functions. Everything crosses by copy inside one process;
// texts are UTF-8 and lengths count Unicode scalar values. Field texts handed in here (witness,
// baseline, regions) must never be logged, stored or uploaded by either side.

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace oracle_core {

// Enumerations: the first case is ordinal 1, as both sides count them.

// Why a session ended abnormally. `unattributedRearm`: a later dictation targeted the same field
// but the boundary of its ownership is unproven, so no cached observation may become an edit.
enum class AbortCause : std::uint8_t {
    bookendBreak = 1,
    elementDestroyed,
    appQuit,
    internalError,
    staleSnapshot,
    unattributedRearm,
};

// Why an arm never produced a watching session.
enum class ArmFailReason : std::uint8_t {
    noFocusedElement = 1,
    baselineNotFound,
    axUntrusted,
    ownershipMismatch,
    unsupportedField,
    other,
};

// Which representation of the field value the host resolved the witness against: the element's
// own value, or the value scoped to the caret's editable descendant.
enum class CaptureValueSourceKind : std::uint8_t {
    direct = 1,
    scoped,
};

enum class ElementType : std::uint8_t {
    heading = 1,
    paragraph,
    list,
    table,
    other,
};

enum class FieldType : std::uint8_t {
    chat = 1,
    email,
    search,
    code,
    document,
    comment,
    form,
    unknown,
};

// What ended a session normally.
enum class FinalizeTrigger : std::uint8_t {
    timeout = 1,
    elementGone,
    reArm,
    manual,
    capacityEvicted,
};

enum class LifecycleState : std::uint8_t {
    notArmed = 1,
    completedClean,
    suppressed,
    emitted,
    aborted,
};

// Snake-case names as lifecycle reasons carry them ("bookend_break", "re_arm", ...).
std::string_view reasonName(AbortCause cause);
std::string_view reasonName(ArmFailReason reason);
std::string_view reasonName(FinalizeTrigger trigger);
// The reason of an outcome whose session never armed and names no other cause.
inline constexpr std::string_view kNeverArmedReason = "never_armed";

// The ownership proof of one arm, read by the host around its own insertion.
struct CaptureArmWitness
{
    std::string prefix; // value-space text before the insertion point, pre-paste
    std::string inserted; // the rendered baseline actually in the field
    std::string suffix; // value-space text after the insertion point, pre-paste
    std::optional<std::string> replaced; // the selection the dictation replaced, if any
    CaptureValueSourceKind valueSource = CaptureValueSourceKind::direct;
    std::int32_t expectedPid = 0; // must be > 0 and not our own process
    std::optional<std::uint64_t> elementHint; // advisory: preferred, never a veto

    bool operator==(const CaptureArmWitness&) const = default;
};

// The identity of one capture session, minted by the host and returned unchanged in its row.
struct CaptureHeader
{
    std::string captureId;
    std::string clientSessionId;
    std::optional<std::string> serverSessionId;
    std::string clientName;
    std::string clientVersion;
    std::string captureVersion;
    std::string captureStartedAt;
    std::optional<std::string> bundleId;

    bool operator==(const CaptureHeader&) const = default;
};

// The text-free result of one session, folded from its event log.
struct CaptureOutcome
{
    LifecycleState lifecycleState = LifecycleState::notArmed;
    std::optional<std::string> lifecycleReason;
    bool edited = false;
    std::optional<std::uint64_t> afterLen; // characters of the final region; absent if never armed
    std::optional<std::uint64_t> timeToFirstChangeMs;
    std::optional<std::uint64_t> timeToLastChangeMs;
    std::uint32_t changeCount = 0;

    bool operator==(const CaptureOutcome&) const = default;
};

// The terminal, text-free row of one session.
struct CaptureRow
{
    CaptureHeader header;
    CaptureOutcome outcome;

    bool operator==(const CaptureRow&) const = default;
};

struct TextElement
{
    ElementType elementType = ElementType::other;
    std::string text;

    bool operator==(const TextElement&) const = default;
};

// The focused field's context as getContext reads it.
struct Context
{
    std::optional<std::string> beforeCursor;
    std::optional<std::string> afterCursor;
    FieldType fieldType = FieldType::unknown;
    std::optional<std::string> fieldLabel;
    std::optional<std::string> surroundingContext;
    std::string appName;
    std::string pageTitle;
    std::optional<std::string> hostname;
    std::vector<TextElement> visibleText;
    std::optional<std::string> highlightedText;

    bool operator==(const Context&) const = default;
};

// One observation in a session's event log.
struct CaptureEvent
{
    // The element was acquired and the baseline bookended; the lengths are those of the witness's
    // prefix and suffix.
    struct Armed
    {
        std::string baseline;
        std::uint64_t beforeLen = 0;
        std::uint64_t afterLen = 0;
        bool operator==(const Armed&) const = default;
    };
    // One poll tick's view of the watched region, tMs after arming.
    struct Snapshot
    {
        std::string region;
        std::uint64_t tMs = 0;
        bool operator==(const Snapshot&) const = default;
    };
    struct ArmFailed
    {
        ArmFailReason reason = ArmFailReason::other;
        bool operator==(const ArmFailed&) const = default;
    };
    struct Finalized
    {
        FinalizeTrigger trigger = FinalizeTrigger::manual;
        bool operator==(const Finalized&) const = default;
    };
    struct Aborted
    {
        AbortCause cause = AbortCause::internalError;
        bool operator==(const Aborted&) const = default;
    };

    std::variant<Armed, Snapshot, ArmFailed, Finalized, Aborted> value;

    static CaptureEvent armed(std::string baseline, std::uint64_t beforeLen, std::uint64_t afterLen)
    {
        return {Armed{std::move(baseline), beforeLen, afterLen}};
    }
    static CaptureEvent snapshot(std::string region, std::uint64_t tMs) { return {Snapshot{std::move(region), tMs}}; }
    static CaptureEvent armFailed(ArmFailReason reason) { return {ArmFailed{reason}}; }
    static CaptureEvent finalized(FinalizeTrigger trigger) { return {Finalized{trigger}}; }
    static CaptureEvent aborted(AbortCause cause) { return {Aborted{cause}}; }

    bool operator==(const CaptureEvent&) const = default;
};

// getContext's only error; every case carries a message made by the engine.
class ContextError : public std::exception
{
public:
    enum class Kind : std::uint8_t {
        AccessibilityNotEnabled = 1,
        NoFrontmostApp,
        NoFocusedWindow,
        AttributeError,
        PlatformError,
    };

    ContextError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
    static ContextError accessibilityNotEnabled();
    static ContextError noFrontmostApp();
    static ContextError noFocusedWindow();
    static ContextError attributeError(std::string_view detail);
    static ContextError platformError(std::string_view detail);

    Kind kind() const noexcept { return kind_; }
    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }
    // The case name with its message, e.g. "NoFrontmostApp(no frontmost application found)".
    std::string description() const;

    bool operator==(const ContextError& other) const { return kind_ == other.kind_ && message_ == other.message_; }

private:
    Kind kind_;
    std::string message_;
};

namespace detail {
class CaptureSession;
}

// One running capture session, obtained only from a successful captureArmFromWitness. Releasing
// the last reference does not end the session: it runs on until it ends by itself.
class CaptureHandle
{
public:
    CaptureHandle(const CaptureHandle&) = delete;
    CaptureHandle& operator=(const CaptureHandle&) = delete;
    ~CaptureHandle();

    // For the engine only: the session this handle refers to.
    const std::shared_ptr<detail::CaptureSession>& session() const noexcept { return session_; }
    static std::shared_ptr<CaptureHandle> adopt(std::shared_ptr<detail::CaptureSession> session);

private:
    explicit CaptureHandle(std::shared_ptr<detail::CaptureSession> session);
    std::shared_ptr<detail::CaptureSession> session_;
};

// Implemented by the host, kept by the engine as long as it needs it. Methods fire on the
// session's poll thread ("oracle-capture-poll") or synchronously on the caller's thread inside
// captureArmFromWitness, captureAbort, and captureFinalize once the poll thread has ended. Never
// require a lock the host holds across those calls. An exception escaping onRow counts as false;
// one escaping the other two is ignored.
class CaptureSink
{
public:
    virtual ~CaptureSink() = default;
    // The terminal row, at most once per session; answers whether the host persisted it durably.
    virtual bool onRow(const CaptureRow& row) = 0;
    // Only for an emitted session, after onRow has returned.
    virtual void onEditPair(const std::string& baseline, const std::string& edited,
                            const std::optional<std::string>& serverSessionId) = 0;
    // Best effort: the watched region whenever it differs from the last one delivered.
    virtual void onLiveEdit(const std::string& region) = 0;
};

// Arms one capture session; timeoutMs is clamped to [30000, 120000]. A witness that fails
// validation delivers its notArmed row before this returns and yields no handle. A predecessor
// (null when none) is resolved last-writer-wins. Success of the arm is reported only through the
// sink.
std::shared_ptr<CaptureHandle> captureArmFromWitness(const CaptureHeader& header, const CaptureArmWitness& witness,
                                                     std::uint64_t timeoutMs,
                                                     const std::shared_ptr<CaptureHandle>& predecessor,
                                                     std::shared_ptr<CaptureSink> sink);

// Ends a session with one final read of the field; does nothing once it has ended.
void captureFinalize(const std::shared_ptr<CaptureHandle>& handle, FinalizeTrigger trigger);

// Ends a session without attributing any cached text to it; does nothing once it has ended.
void captureAbort(const std::shared_ptr<CaptureHandle>& handle, AbortCause cause);

// The one canonicalization of every capture comparison: NFC, CRLF and lone CR to LF, NO-BREAK
// SPACE and TAB to SPACE, nothing else. Invalid UTF-8 is kept byte for byte.
std::string captureNormalize(std::string_view text);

// The focused field of the frontmost application and its surroundings. Throws ContextError.
Context getContext();

// Whether the installed context reader's access may read other applications, without prompting;
// false with none installed.
bool isAccessibilityTrusted();

// The pure fold of a session's event log into its outcome.
CaptureOutcome reduceCapture(const std::vector<CaptureEvent>& events);

} // namespace oracle_core
