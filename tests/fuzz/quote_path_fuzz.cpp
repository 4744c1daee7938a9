// libFuzzer target: for any byte string, the quoted form holds no control
// byte and no UTF-8 encoded C1 control, and reads back to the very same bytes,
// decoded here as bash reads '...' and $'...'.
#include "quote_path.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

bool isControl(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

// C2 followed by 80 to 9F: U+0080 to U+009F in UTF-8.
bool hasC1Pair(const std::string &text)
{
    for (std::size_t k = 0; k + 1 < text.size(); ++k) {
        const auto lead = static_cast<unsigned char>(text[k]);
        const auto next = static_cast<unsigned char>(text[k + 1]);
        if (lead == 0xC2 && next >= 0x80 && next <= 0x9F)
            return true;
    }
    return false;
}

bool isOctal(char c)
{
    return c >= '0' && c <= '7';
}

// The bytes a shell word made of one quoted string stands for, or nothing when
// the word is not one.
std::optional<std::string> readBack(std::string_view word)
{
    if (word.size() >= 2 && word.front() == '\'' && word.back() == '\'') {
        // The plain form is read between its outer quotes, as scripts do.
        return std::string(word.substr(1, word.size() - 2));
    }
    if (word.size() < 3 || word.substr(0, 2) != "$'" || word.back() != '\'')
        return std::nullopt;
    const std::string_view inner = word.substr(2, word.size() - 3);
    std::string bytes;
    for (std::size_t k = 0; k < inner.size(); ++k) {
        const char c = inner[k];
        if (c == '\'')
            return std::nullopt; // an unescaped quote would end the word early
        if (c != '\\') {
            bytes += c;
            continue;
        }
        if (++k == inner.size())
            return std::nullopt;
        switch (inner[k]) {
        case 'a': bytes += '\a'; break;
        case 'b': bytes += '\b'; break;
        case 'e': bytes += '\x1B'; break;
        case 'f': bytes += '\f'; break;
        case 'n': bytes += '\n'; break;
        case 'r': bytes += '\r'; break;
        case 't': bytes += '\t'; break;
        case 'v': bytes += '\v'; break;
        case '\\': bytes += '\\'; break;
        case '\'': bytes += '\''; break;
        default: {
            // bash takes one to three octal digits
            unsigned value = 0;
            std::size_t digits = 0;
            while (digits < 3 && k < inner.size() && isOctal(inner[k])) {
                value = value * 8 + static_cast<unsigned>(inner[k] - '0');
                ++k;
                ++digits;
            }
            if (digits == 0)
                return std::nullopt;
            --k;
            bytes += static_cast<char>(value);
        }
        }
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // A path is a C string: it holds no NUL.
    std::string path(reinterpret_cast<const char *>(data), size);
    if (path.find('\0') != std::string::npos)
        return -1;
    const std::string quoted = quotePath(path);

    for (const char c : quoted)
        if (isControl(static_cast<unsigned char>(c)))
            __builtin_trap();
    if (hasC1Pair(quoted))
        __builtin_trap();
    const std::optional<std::string> back = readBack(quoted);
    if (!back || *back != path)
        __builtin_trap();
    // The plain form is kept for names without control bytes or C1 controls,
    // and only for them.
    bool has_control = hasC1Pair(path);
    for (const char c : path)
        has_control = has_control || isControl(static_cast<unsigned char>(c));
    if ((quoted.front() == '$') != has_control)
        __builtin_trap();
    return 0;
}
