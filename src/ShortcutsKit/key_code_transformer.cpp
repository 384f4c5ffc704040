#include "ShortcutsKit/key_code_transformer.h"

#include "Foundation/actor.h"
#include "ShortcutsKit/keys.h"

#include <array>
#include <utility>

namespace ShortcutsKit {

namespace {

struct Label
{
    int keyCode;
    const char* text;
};

constexpr std::array<Label, 20> functionKeyLabels{{
    {122, "F1"},  {120, "F2"},  {99, "F3"},   {118, "F4"},  {96, "F5"},   {97, "F6"},   {98, "F7"},
    {100, "F8"},  {101, "F9"},  {109, "F10"}, {103, "F11"}, {111, "F12"}, {105, "F13"}, {107, "F14"},
    {113, "F15"}, {106, "F16"}, {64, "F17"},  {79, "F18"},  {80, "F19"},  {90, "F20"},
}};

// Keypad clear (71) and keypad 0 (82) have no entry: the layout names them like the other
// keypad keys. The modifier keys (54-56, 58-63) are named by ModifierSymbol, the same names a
// combination shows for its modifiers. Caps name the key the Linux key map produces: the help
// key (114) is Insert there.
constexpr std::array<Label, 17> specialMapping{{
    {49, "Space"},
    {51, "⌫"},
    {117, "⌦"},
    {123, "←"},
    {124, "→"},
    {126, "↑"},
    {125, "↓"},
    {119, "↘"},
    {115, "↖"},
    {53, "⎋"},
    {121, "⇟"},
    {116, "⇞"},
    {36, "↩"},
    {76, "Keypad Enter"},
    {48, "⇥"},
    {114, "Insert"},
    {57, "Caps Lock"},
}};

template<std::size_t N>
std::optional<QString> find(const std::array<Label, N>& table, int keyCode)
{
    for (const Label& label : table) {
        if (label.keyCode == keyCode)
            return QString::fromUtf8(label.text);
    }
    return std::nullopt;
}

} // namespace

QCoro::Task<void> KeyCodeTransformer::shutdown()
{
    auto release = [this] { installSource(nullptr); };
    co_await fdn::MainActor::isolated(std::move(release));
}

KeyCodeTransformer::KeyCodeTransformer(std::unique_ptr<Platform::KeyboardLayoutSource> source, fdn::Logger logger,
                                       QObject* parent)
    : QObject(parent)
    , logger_(std::move(logger))
{
    installSource(std::move(source));
}

KeyCodeTransformer::~KeyCodeTransformer() = default;

void KeyCodeTransformer::installSource(std::unique_ptr<Platform::KeyboardLayoutSource> source)
{
    layoutSource_ = std::move(source);
    // The source is owned here, so it cannot call back into a destroyed transformer.
    if (layoutSource_)
        layoutSource_->setLayoutChangeHandler([this] { handleLayoutChange(); });
}

void KeyCodeTransformer::setLayoutSource(std::unique_ptr<Platform::KeyboardLayoutSource> source)
{
    fdn::MainActor::assertIsolated();
    installSource(std::move(source));
    handleLayoutChange();
}

QString KeyCodeTransformer::transform(int keyCode, int carbonModifiers)
{
    fdn::MainActor::assertIsolated();
    if (keyCode < 0 || keyCode > 127 || carbonModifiers < 0)
        return {};
    const TransformCacheKey key{keyCode, carbonModifiers};
    if (const auto it = transformCache_.constFind(key); it != transformCache_.constEnd())
        return *it;
    const QString label = computeTransformValue(keyCode, carbonModifiers);
    transformCache_.insert(key, label);
    return label;
}

QString KeyCodeTransformer::computeTransformValue(int keyCode, int carbonModifiers)
{
    if (auto label = specialLabel(keyCode))
        return *label;
    if (!currentLayoutData_)
        currentLayoutData_ = resolveLayoutData();
    if (!currentLayoutData_) {
        logger_.error("Failed to resolve keyboard layout data for key code translation.");
        return QStringLiteral("Key ") + QString::number(keyCode);
    }
    // The mask goes to the translation unchanged, not shifted into its modifier-state form.
    const auto text = currentLayoutData_->translate(keyCode, static_cast<std::uint32_t>(carbonModifiers));
    return text ? text->toUpper() : QString();
}

std::optional<QString> KeyCodeTransformer::specialLabel(int keyCode)
{
    if (auto label = find(functionKeyLabels, keyCode))
        return label;
    // The side comes from the physical key: 61 is "Right Alt", 58 "Alt"; fn (63) is "Right Ctrl".
    if (const auto spec = ModifierKeyCode::spec(keyCode))
        return ModifierSymbol::symbol(*spec);
    return find(specialMapping, keyCode);
}

std::shared_ptr<const Platform::KeyLayout> KeyCodeTransformer::resolveLayoutData()
{
    return layoutSource_ ? layoutSource_->resolveCurrentLayout() : nullptr;
}

void KeyCodeTransformer::handleLayoutChange()
{
    fdn::MainActor::assertIsolated();
    currentLayoutData_.reset();
    transformCache_.clear();
    ++layoutGeneration_;
    Q_EMIT layoutGenerationChanged();
}

} // namespace ShortcutsKit
