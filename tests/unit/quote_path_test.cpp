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
    // A row a case; the split literals end a hex escape before a digit.
    // clang-format off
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
        // a UTF-8 encoded C1 control: both of its bytes escaped
        {"C1 CSI", "x\xC2\x9B" "31mRED", "$'x\\302\\23331mRED'"},
        {"lowest and highest C1", "\xC2\x80\xC2\x9F", "$'\\302\\200\\302\\237'"},
        {"C1 beside a control byte", "\t\xC2\x85", "$'\\t\\302\\205'"},
        {"C2 before C2 9B", "\xC2\xC2\x9B", "$'\xC2\\302\\233'"},
        // C2 with anything else is a printable character, or not UTF-8 at all
        {"C2 A0 (no-break space)", "a\xC2\xA0" "b", "'a\xC2\xA0" "b'"},
        {"C2 at the end", "end\xC2", "'end\xC2'"},
        {"lone 9B (legacy 8-bit)", "x\x9B" "31m", "'x\x9B" "31m'"},
    };
    // clang-format on
    for (const QuoteCase &c : cases)
        EXPECT_EQ(quotePath(c.path), c.shown) << c.label;
}

TEST(QuotePath, NoControlEverGoesOut)
{
    // every byte alone, and every byte after C2 (where 80 to 9F make a C1 control)
    for (const std::string lead : {"x", "x\xC2"}) {
        for (int byte = 1; byte < 256; ++byte) {
            const std::string shown = quotePath(lead + static_cast<char>(byte) + "y");
            for (std::size_t k = 0; k < shown.size(); ++k) {
                const auto u = static_cast<unsigned char>(shown[k]);
                EXPECT_FALSE(u < 0x20 || u == 0x7F) << "byte " << byte << " gave " << shown;
                const bool c1 = u == 0xC2 && k + 1 < shown.size() && static_cast<unsigned char>(shown[k + 1]) >= 0x80 &&
                                static_cast<unsigned char>(shown[k + 1]) <= 0x9F;
                EXPECT_FALSE(c1) << "byte " << byte << " gave a C1 control in " << shown;
            }
        }
    }
}

} // namespace
