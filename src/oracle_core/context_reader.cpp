#include "oracle_core/context_reader.h"

#include "Platform/Workspace/window_stacking.h"

#include <QtGlobal>

#include <algorithm>
#include <array>
#include <mutex>
#include <thread>

namespace oracle_core {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWindowAttempts = 3;
constexpr std::uint16_t kMaxDepth = 30;

constexpr std::array<std::string_view, 11> kPrunedRoles = {
    "AXScrollBar", "AXMenuBar", "AXMenu",  "AXMenuItem", "AXToolbar",       "AXSplitter",
    "AXGrowArea",  "AXPopover", "AXSheet", "AXRuler",    "AXBusyIndicator",
};

bool isPruned(const std::string& role)
{
    return std::find(kPrunedRoles.begin(), kPrunedRoles.end(), role) != kPrunedRoles.end();
}

bool intersects(const NodeFrame& a, const NodeFrame& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

NodeFrame frameOf(const std::optional<ElementPoint>& position, const std::optional<ElementSize>& size)
{
    NodeFrame frame;
    if (position) {
        frame.x = position->x;
        frame.y = position->y;
    }
    if (size) {
        frame.width = size->width;
        frame.height = size->height;
    }
    return frame;
}

std::optional<std::string> nonEmpty(std::optional<std::string> text)
{
    return text && !text->empty() ? std::move(text) : std::nullopt;
}

AxElement readFocusedWindow(const ElementAccess& access, const AxElement& application, const ContextLimits& limits)
{
    std::optional<ContextError> last;
    for (int attempt = 0; attempt < kWindowAttempts; ++attempt) {
        if (attempt > 0) {
            std::this_thread::sleep_for(limits.windowRetryPause);
        }
        ContextRead<AxElement> window = access.readElement(application, "AXFocusedWindow");
        if (AxElement* found = std::get_if<AxElement>(&window)) {
            return *found;
        }
        last = std::get<ContextError>(window);
    }
    if (last && last->kind() == ContextError::Kind::AccessibilityNotEnabled) {
        throw *last;
    }
    throw ContextError::noFocusedWindow();
}

CaretSplit readCursorTexts(const ElementAccess& access, const AxElement& element)
{
    const std::optional<std::string> placeholder = access.readPlaceholder(element);
    const std::optional<std::vector<std::string>> classes = access.readDomClasses(element);
    const bool editorEmpty = classes && std::any_of(classes->begin(), classes->end(), [](const std::string& name) {
                                 return isPlaceholderClass(name);
                             });

    CaretSplit split;
    if (const std::optional<TextSpan> selection = access.readSelectedRange(element)) {
        const ContextRead<std::optional<std::string>> read = access.readContextString(element, "AXValue");
        const auto* value = std::get_if<std::optional<std::string>>(&read);
        // The bus has no document-wide text positions to fall back on: an unreadable value
        // leaves both sides absent.
        if (value && *value && !(*value)->empty()) {
            split = splitAtCaret(**value, selection->location);
        }
    }
    if (editorEmpty
        || (placeholder
            && placeholderEqual(split.before.value_or(std::string()) + split.after.value_or(std::string()),
                                *placeholder))) {
        return {};
    }
    return split;
}

class WindowWalk
{
public:
    WindowWalk(const ElementAccess& access, const NodeFrame& window, const std::optional<AxElement>& focused,
               const ContextLimits& limits)
        : m_access(access)
        , m_window(window)
        , m_focused(focused)
        , m_limits(limits)
        , m_deadline(Clock::now() + limits.walkBudget)
    {
        m_nodes.reserve(512);
        m_stack.reserve(256);
    }

    void run(const AxElement& windowElement)
    {
        pushChildren(windowElement, std::string(), 0, std::nullopt, true);
        while (!m_stack.empty() && withinLimits()) {
            Entry entry = std::move(m_stack.back());
            m_stack.pop_back();
            visit(entry);
        }
        computeChildSpans(m_nodes);
    }

    std::vector<ContextNode> takeNodes() { return std::move(m_nodes); }
    std::optional<std::size_t> focusedIndex() const { return m_focusedIndex; }

private:
    struct Entry
    {
        std::optional<std::size_t> parent;
        AxElement element;
        std::uint16_t depth = 0;
        bool row = false;
    };

    bool withinLimits() const { return m_nodes.size() < m_limits.maxNodes && Clock::now() < m_deadline; }

    void visit(const Entry& entry)
    {
        const ElementSummary summary = m_access.readElementSummary(entry.element);
        if (!summary.role || isPruned(*summary.role)) {
            return;
        }
        const NodeFrame frame = frameOf(summary.position, summary.size);
        const bool offScreen = frame.width > 0 && frame.height > 0 && !intersects(frame, m_window);
        if (offScreen) {
            // Its visible descendants still count, under the entry's own parent; a row's do not.
            if (entry.depth < kMaxDepth && !entry.row) {
                pushChildren(entry.element, *summary.role, entry.depth, entry.parent, false);
            }
            return;
        }
        const std::size_t index = m_nodes.size();
        if (m_focused && !m_focusedIndex && entry.element == *m_focused) {
            m_focusedIndex = index;
        }
        ContextNode node;
        node.parent = entry.parent;
        node.title = summary.title;
        node.value = summary.value;
        node.placeholder = summary.placeholder;
        node.description = summary.description;
        node.frame = frame;
        node.depth = entry.depth;
        node.kind = classifyRole(summary.role, summary.subrole);
        m_nodes.push_back(std::move(node));
        if (entry.depth < kMaxDepth) {
            pushChildren(entry.element, *summary.role, entry.depth, index, false);
        }
    }

    // Children are pushed last first so that the first is taken first.
    void pushChildren(const AxElement& element, const std::string& role, std::uint16_t depth,
                      std::optional<std::size_t> parent, bool top)
    {
        if (!withinLimits()) {
            return;
        }
        const std::vector<AxElement> children = m_access.readChildren(element);
        // No row table here: every child of a list counts as one of its rows.
        const bool rows = role == "AXList";
        const std::uint16_t childDepth = top ? 0 : std::uint16_t(depth + 1);
        for (auto child = children.rbegin(); child != children.rend(); ++child) {
            m_stack.push_back(Entry{parent, *child, childDepth, top ? false : rows});
        }
    }

    const ElementAccess& m_access;
    NodeFrame m_window;
    std::optional<AxElement> m_focused;
    ContextLimits m_limits;
    Clock::time_point m_deadline;
    std::vector<ContextNode> m_nodes;
    std::vector<Entry> m_stack;
    std::optional<std::size_t> m_focusedIndex;
};

std::mutex installedMutex;
std::shared_ptr<ElementAccess>& installedAccess()
{
    static auto* const access = new std::shared_ptr<ElementAccess>();
    return *access;
}

} // namespace

CaretSplit splitAtCaret(std::string_view value, std::int64_t location)
{
    const QString text = QString::fromUtf8(value.data(), qsizetype(value.size()));
    // Re-encoded, so that a value with invalid bytes still splits on a character boundary.
    const std::string encoded = text.toStdString();
    const QList<uint> characters = text.toUcs4();
    std::int64_t count = 0;
    std::size_t byte = 0;
    const auto utf8Length = [](uint c) -> std::size_t { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; };
    for (qsizetype at = 0; at < characters.size() && count < location; ++at) {
        count += characters[at] > 0xFFFF ? 2 : 1;
        byte += utf8Length(characters[at]);
    }
    byte = std::min(byte, encoded.size());
    CaretSplit split;
    if (byte > 0) {
        split.before = encoded.substr(0, byte);
    }
    if (byte < encoded.size()) {
        split.after = encoded.substr(byte);
    }
    return split;
}

std::optional<std::string> hostnameOf(std::string_view address)
{
    std::string_view rest;
    if (address.starts_with("https://")) {
        rest = address.substr(8);
    } else if (address.starts_with("http://")) {
        rest = address.substr(7);
    } else {
        return std::nullopt;
    }
    rest = rest.substr(0, rest.find('/'));
    return rest.empty() ? std::nullopt : std::optional<std::string>(rest);
}

RawContext readPlatformContext(const ElementAccess& access, const ContextLimits& limits)
{
    if (!access.processIsTrusted()) {
        throw ContextError::accessibilityNotEnabled();
    }
    const std::optional<FrontmostApplication> frontmost = access.frontmostApplication();
    if (!frontmost) {
        throw ContextError::noFrontmostApp();
    }
    const OptionalRead<AxElement> found = access.applicationElement(frontmost->pid);
    if (const AxErrorCode* code = readError(found); code && *code == AxError::apiDisabled) {
        throw ContextError::accessibilityNotEnabled();
    }
    const std::optional<AxElement> application = readValue(found);
    if (!application) {
        // Not on the accessibility bus: there is no window to read.
        throw ContextError::noFocusedWindow();
    }
    const AxElement window = readFocusedWindow(access, *application, limits);

    RawContext raw;
    raw.pid = frontmost->pid;
    raw.bundleId = frontmost->bundleId;
    raw.appName = frontmost->name;
    if (!raw.appName) {
        const ContextRead<std::optional<std::string>> name = access.readContextString(*application, "AXTitle");
        if (const auto* text = std::get_if<std::optional<std::string>>(&name)) {
            raw.appName = nonEmpty(*text);
        }
    }
    const auto [position, size] = access.readFrame(window);
    raw.windowFrame = frameOf(position, size);
    const ContextRead<std::optional<std::string>> title = access.readContextString(window, "AXTitle");
    if (const auto* text = std::get_if<std::optional<std::string>>(&title)) {
        raw.windowTitle = *text;
    }
    // Searched from the focused window first: Chromium leaves the focused state on documents of
    // its other windows, which a search from the application would find first.
    std::optional<AxElement> focused = access.deepFocusedElement(window);
    if (!focused) {
        focused = access.deepFocusedElement(*application);
    }
    if (focused && access.isTextInput(*focused)) {
        // A text that takes no typing (a read-only view) is where no dictation goes: what stands
        // at its caret is nothing to join the words to.
        if (readValue(access.readBool(*focused, "AXIsEditable")).value_or(true)) {
            CaretSplit cursor = readCursorTexts(access, *focused);
            raw.beforeCursor = std::move(cursor.before);
            raw.afterCursor = std::move(cursor.after);
        }
        raw.selectedText = access.readSelectedText(*focused);
    }
    if (const std::optional<std::string> address = access.readDocumentUrl(window)) {
        raw.hostname = hostnameOf(*address);
    }
    WindowWalk walk(access, raw.windowFrame, focused, limits);
    walk.run(window);
    raw.nodes = walk.takeNodes();
    raw.focusedIndex = walk.focusedIndex();
    return raw;
}

Context readContext(const ElementAccess& access, const ContextLimits& limits)
{
    return assembleContext(readPlatformContext(access, limits));
}

namespace {

std::optional<FrontmostApplication> applicationOf(const std::optional<qint64>& processId)
{
    if (!processId || *processId <= 0 || *processId > INT32_MAX) {
        return std::nullopt;
    }
    return FrontmostApplication{std::nullopt, std::int32_t(*processId), std::nullopt};
}

} // namespace

std::optional<FrontmostApplication> frontmostOf(
    const std::optional<Platform::ActiveWindowOwner>& active,
    const std::function<std::optional<std::vector<Platform::StackedWindow>>()>& stack)
{
    // A window in front that names no process is no application we can tell: not the one
    // beneath it, and never ours.
    if (active) {
        return applicationOf(active->processId);
    }
    const std::optional<std::vector<Platform::StackedWindow>> windows = stack();
    if (!windows || windows->empty()) {
        return std::nullopt;
    }
    return applicationOf(windows->front().processId);
}

ElementAccess::Frontmost windowStackFrontmost()
{
    return [] { return frontmostOf(std::nullopt, Platform::clientWindowsFrontToBack); };
}

void installContextReader(std::shared_ptr<ElementAccess> access)
{
    std::lock_guard lock(installedMutex);
    installedAccess() = std::move(access);
}

bool isContextReaderInstalled()
{
    std::lock_guard lock(installedMutex);
    return installedAccess() != nullptr;
}

bool isAccessibilityTrusted()
{
    std::shared_ptr<ElementAccess> access;
    {
        std::lock_guard lock(installedMutex);
        access = installedAccess();
    }
    return access && access->processIsTrusted();
}

Context getContext()
{
    std::shared_ptr<ElementAccess> access;
    {
        std::lock_guard lock(installedMutex);
        access = installedAccess();
    }
    if (!access) {
        throw ContextError::platformError("no accessibility connection");
    }
    try {
        return readContext(*access);
    } catch (const ContextError&) {
        throw;
    } catch (...) {
        // Contained: a failure inside the read reaches the caller as an error, never as a crash.
        throw ContextError::platformError("internal failure while reading the focused field");
    }
}

} // namespace oracle_core
