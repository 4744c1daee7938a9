#include "quote_path.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct QuoteCase {
    const char *label;
    std::string path;
    std::string shown;
};

TEST(QuotePath, ShowsEachNameUnambiguously)
{
    const QuoteCase cases[] = {
        // ordinary names keep the plain form, whatever their other bytes
        {"plain", "nosuch.txt", "'nosuch.txt'"},
        {"empty", "", "''"},
        {"UTF-8", "\xD0\x9F\xD1\x80\xD0\xB8 \xE6\x97\xA5.txt", "'\xD0\x9F\xD1\x80\xD0\xB8 \xE6\x97\xA5.txt'"},
        {"not UTF-8", "bytes-\xFF\xFE\x9B", "'bytes-\xFF\xFE\x9B'"},
        {"quote without control bytes", "it's", "'it's'"},
        {"backslash without control bytes", "a\\nb", "'a\\nb'"},
        // control bytes switch to the shell's $'...' form
        {"newline", "no\nsuch", "$'no\\nsuch'"},
        {"escape sequence", "\x1B[31mred", "$'\\e[31mred'"},
        {"named escapes", "\a\b\t\v\f\r", "$'\\a\\b\\t\\v\\f\\r'"},
        {"delete", "del\x7F", "$'del\\177'"},
        {"other control byte before digits", "\x01" "234", "$'\\001234'"},
        {"highest control byte", "\x1F", "$'\\037'"},
        {"quote next to a control byte", "it'\ns", "$'it\\'\\ns'"},
        {"backslash next to a control byte", "\\\n\\n", "$'\\\\\\n\\\\n'"},
        {"UTF-8 with a control byte", "\xE6\x97\xA5\t\xE6\x9C\xAC", "$'\xE6\x97\xA5\\t\xE6\x9C\xAC'"},
    };
    for (const QuoteCase &c : cases)
        EXPECT_EQ(quotePath(c.path), c.shown) << c.label;
}

TEST(QuotePath, NoControlByteEverGoesOut)
{
    for (int byte = 1; byte < 256; ++byte) {
        const std::string shown = quotePath(std::string("x") + static_cast<char>(byte) + "y");
        for (const char c : shown) {
            const auto u = static_cast<unsigned char>(c);
            EXPECT_FALSE(u < 0x20 || u == 0x7F) << "byte " << byte << " gave " << shown;
        }
    }
}

} // namespace
