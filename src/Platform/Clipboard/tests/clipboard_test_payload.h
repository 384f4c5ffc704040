// What the test owner program serves, so tests can compare byte for byte.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace clipboard_test {

inline constexpr std::size_t largeSize = 300 * 1024;

// (target, bytes) in the order the owner lists them; `text` replaces the default text.
inline std::vector<std::pair<std::string, std::string>> payload(const std::string& text = {})
{
    const std::string words = text.empty() ? std::string("copied by the user \xc3\xa9\xe2\x82\xac") : text;
    std::string png("\x89PNG\r\n\x1a\n", 8);
    for (int i = 0; i < 2000; ++i)
        png.push_back(char((i * 37 + 11) & 0xff));
    std::string large(largeSize, '\0');
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = char((i * 131 + i / 7) & 0xff);
    return {{"text/plain", words}, {"UTF8_STRING", words}, {"image/png", png}, {"application/x-vorela-large", large}};
}

} // namespace clipboard_test
