/*
 * Turns bytes into Base64 text three at a time: base64_encode collects a group, splitGroup cuts
 * its 24 bits into four 6-bit indexes, and base64_chars maps those to characters.
 */
#include "base64.hpp"

const std::string base64_chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

namespace {

void splitGroup(const BYTE (&char_array_3)[3], BYTE (&char_array_4)[4])
{
    char_array_4[0] = static_cast<BYTE>(char_array_3[0] >> 2);
    char_array_4[1] = static_cast<BYTE>(((char_array_3[0] & 0x03) << 4) + ((char_array_3[1] & 0xF0) >> 4));
    char_array_4[2] = static_cast<BYTE>(((char_array_3[1] & 0x0F) << 2) + ((char_array_3[2] & 0xC0) >> 6));
    char_array_4[3] = static_cast<BYTE>(char_array_3[2] & 0x3F);
}

} // namespace

std::string base64_encode(const BYTE *buf, std::uint32_t bufLen)
{
    std::string ret;
    int i = 0;
    int j = 0;
    BYTE char_array_3[3];
    BYTE char_array_4[4];

    while (bufLen--) {
        char_array_3[i++] = *(buf++);
        if (i == 3) {
            splitGroup(char_array_3, char_array_4);
            for (i = 0; i < 4; i++)
                ret += base64_chars[char_array_4[i]];
            i = 0;
        }
    }

    if (i != 0) {
        // splitGroup reads all three bytes, so the missing ones must be zero. With i = 1, the byte
        // 0x4D gives indexes 19 and 16, hence i + 1 = 2 characters, then two '=': TQ==.
        for (j = i; j < 3; j++)
            char_array_3[j] = 0;
        splitGroup(char_array_3, char_array_4);
        for (j = 0; j < i + 1; j++)
            ret += base64_chars[char_array_4[j]];
        while (i++ < 3)
            ret += '=';
    }

    return ret;
}
