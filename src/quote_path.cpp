#include "quote_path.hpp"

#include <algorithm>

namespace {

bool isControl(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

} // namespace

std::string quotePath(std::string_view path)
{
    if (std::none_of(path.begin(), path.end(), isControl))
        return "'" + std::string(path) + "'";

    std::string quoted = "$'";
    for (const unsigned char c : path) {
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
            if (isControl(c)) {
                // Always three octal digits, so a digit after it cannot join in.
                quoted += '\\';
                quoted += static_cast<char>('0' + (c >> 6));
                quoted += static_cast<char>('0' + ((c >> 3) & 7));
                quoted += static_cast<char>('0' + (c & 7));
            } else {
                quoted += static_cast<char>(c);
            }
        }
    }
    return quoted + "'";
}
