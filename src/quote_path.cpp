#include "quote_path.hpp"

#include <cstddef>

namespace {

bool isControl(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

// A C1 control (U+0080 to U+009F) in UTF-8: C2 then 80 to 9F. Terminals that
// act on C1 codes take U+009B, say, as the start of an escape sequence.
bool isC1Pair(std::string_view text, std::size_t at)
{
    return at + 1 < text.size() && static_cast<unsigned char>(text[at]) == 0xC2 &&
           static_cast<unsigned char>(text[at + 1]) >= 0x80 && static_cast<unsigned char>(text[at + 1]) <= 0x9F;
}

bool needsShellForm(std::string_view path)
{
    for (std::size_t k = 0; k < path.size(); ++k)
        if (isControl(static_cast<unsigned char>(path[k])) || isC1Pair(path, k))
            return true;
    return false;
}

// Always three octal digits, so a digit after it cannot join in.
void appendOctal(std::string &quoted, unsigned char c)
{
    quoted += '\\';
    quoted += static_cast<char>('0' + (c >> 6));
    quoted += static_cast<char>('0' + ((c >> 3) & 7));
    quoted += static_cast<char>('0' + (c & 7));
}

} // namespace

std::string quotePath(std::string_view path)
{
    if (!needsShellForm(path))
        return "'" + std::string(path) + "'";

    std::string quoted = "$'";
    for (std::size_t k = 0; k < path.size(); ++k) {
        const auto c = static_cast<unsigned char>(path[k]);
        if (isC1Pair(path, k)) {
            appendOctal(quoted, c);
            appendOctal(quoted, static_cast<unsigned char>(path[++k]));
            continue;
        }
        switch (c) {
        case '\a': quoted += "\\a"; break;
        case '\b': quoted += "\\b"; break;
        case '\t': quoted += "\\t"; break;
        case '\n': quoted += "\\n"; break;
        case '\v': quoted += "\\v"; break;
        case '\f': quoted += "\\f"; break;
        case '\r': quoted += "\\r"; break;
        case 0x1B: quoted += "\\e"; break;
        // Inside $'...' these two are the only printable bytes with a meaning.
        case '\'': quoted += "\\'"; break;
        case '\\': quoted += "\\\\"; break;
        default:
            if (isControl(c))
                appendOctal(quoted, c);
            else
                quoted += static_cast<char>(c);
        }
    }
    return quoted + "'";
}
