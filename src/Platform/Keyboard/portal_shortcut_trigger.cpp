#include "Platform/Keyboard/portal_shortcut_trigger.h"

#include <array>
#include <cctype>
#include <string_view>
#include <vector>

namespace Platform::Keyboard {

namespace {

struct KeyName
{
    int keyCode;
    // The keysym name the portal parses.
    std::string_view trigger;
    // How the desktop writes the key in a trigger description.
    std::string_view shown;
};

constexpr std::array<KeyName, 77> keyNames{{
    {0, "A", "A"},
    {11, "B", "B"},
    {8, "C", "C"},
    {2, "D", "D"},
    {14, "E", "E"},
    {3, "F", "F"},
    {5, "G", "G"},
    {4, "H", "H"},
    {34, "I", "I"},
    {38, "J", "J"},
    {40, "K", "K"},
    {37, "L", "L"},
    {46, "M", "M"},
    {45, "N", "N"},
    {31, "O", "O"},
    {35, "P", "P"},
    {12, "Q", "Q"},
    {15, "R", "R"},
    {1, "S", "S"},
    {17, "T", "T"},
    {32, "U", "U"},
    {9, "V", "V"},
    {13, "W", "W"},
    {7, "X", "X"},
    {16, "Y", "Y"},
    {6, "Z", "Z"},
    {29, "0", "0"},
    {18, "1", "1"},
    {19, "2", "2"},
    {20, "3", "3"},
    {21, "4", "4"},
    {23, "5", "5"},
    {22, "6", "6"},
    {26, "7", "7"},
    {28, "8", "8"},
    {25, "9", "9"},
    {49, "SPACE", "Space"},
    {36, "RETURN", "Return"},
    {48, "TAB", "Tab"},
    {53, "ESCAPE", "Esc"},
    {51, "BACKSPACE", "Backspace"},
    {117, "DELETE", "Del"},
    {114, "INSERT", "Ins"},
    {115, "HOME", "Home"},
    {119, "END", "End"},
    {116, "PAGE_UP", "PgUp"},
    {121, "PAGE_DOWN", "PgDown"},
    {123, "LEFT", "Left"},
    {124, "RIGHT", "Right"},
    {126, "UP", "Up"},
    {125, "DOWN", "Down"},
    {27, "MINUS", "-"},
    {24, "EQUAL", "="},
    {33, "BRACKETLEFT", "["},
    {30, "BRACKETRIGHT", "]"},
    {42, "BACKSLASH", "\\"},
    {41, "SEMICOLON", ";"},
    {39, "APOSTROPHE", "'"},
    {50, "GRAVE", "`"},
    {43, "COMMA", ","},
    {47, "PERIOD", "."},
    {44, "SLASH", "/"},
    {122, "F1", "F1"},
    {120, "F2", "F2"},
    {99, "F3", "F3"},
    {118, "F4", "F4"},
    {96, "F5", "F5"},
    {97, "F6", "F6"},
    {98, "F7", "F7"},
    {100, "F8", "F8"},
    {101, "F9", "F9"},
    {109, "F10", "F10"},
    {103, "F11", "F11"},
    {111, "F12", "F12"},
    {105, "F13", "F13"},
    {107, "F14", "F14"},
    {113, "F15", "F15"},
}};

struct ModifierName
{
    int carbon;
    std::string_view trigger;
    std::string_view shown;
};

constexpr std::array<ModifierName, 4> modifierNames{{
    {CarbonMask::control, "CTRL", "Ctrl"},
    {CarbonMask::option, "ALT", "Alt"},
    {CarbonMask::shift, "SHIFT", "Shift"},
    {CarbonMask::command, "LOGO", "Meta"},
}};

constexpr int portalModifiers = CarbonMask::control | CarbonMask::option | CarbonMask::shift | CarbonMask::command;

bool sameLetters(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// "+" separates the parts, but a last part may itself be "+"-free punctuation only.
std::vector<std::string_view> partsOf(std::string_view text)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t plus = text.find('+', start);
        if (plus == std::string_view::npos) {
            parts.push_back(text.substr(start));
            break;
        }
        parts.push_back(text.substr(start, plus - start));
        start = plus + 1;
    }
    return parts;
}

} // namespace

std::optional<std::string> portalTriggerOf(const Combination& combination)
{
    if (combination.carbonModifiers & ~portalModifiers)
        return std::nullopt;
    for (const KeyName& key : keyNames) {
        if (key.keyCode != combination.keyCode)
            continue;
        std::string trigger;
        for (const ModifierName& modifier : modifierNames) {
            if (combination.carbonModifiers & modifier.carbon) {
                trigger += modifier.trigger;
                trigger += '+';
            }
        }
        trigger += key.trigger;
        return trigger;
    }
    return std::nullopt;
}

std::optional<Combination> combinationOfTriggerDescription(const std::string& description)
{
    const std::vector<std::string_view> parts = partsOf(description);
    if (parts.empty() || parts.back().empty())
        return std::nullopt;
    Combination combination;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        bool known = false;
        for (const ModifierName& modifier : modifierNames) {
            if (sameLetters(parts[i], modifier.shown)) {
                combination.carbonModifiers |= modifier.carbon;
                known = true;
            }
        }
        if (!known)
            return std::nullopt;
    }
    for (const KeyName& key : keyNames) {
        if (sameLetters(parts.back(), key.shown)) {
            combination.keyCode = key.keyCode;
            return combination;
        }
    }
    return std::nullopt;
}

} // namespace Platform::Keyboard
