#include "base64.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

namespace {

struct EncodeCase {
    std::string input;
    std::string expected;
};

void PrintTo(const EncodeCase &c, std::ostream *os)
{
    *os << '"' << c.expected << '"';
}

std::string encode(const std::string &bytes)
{
    return base64_encode(reinterpret_cast<const BYTE *>(bytes.data()), static_cast<std::uint32_t>(bytes.size()));
}

class Base64Encode : public testing::TestWithParam<EncodeCase> {};

TEST_P(Base64Encode, MatchesKnownText)
{
    EXPECT_EQ(encode(GetParam().input), GetParam().expected);
}

// The vectors laid out in rows.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    KnownVectors, Base64Encode,
    testing::Values(
        // RFC 4648, section 10
        EncodeCase{"", ""}, EncodeCase{"f", "Zg=="}, EncodeCase{"fo", "Zm8="}, EncodeCase{"foo", "Zm9v"},
        EncodeCase{"foob", "Zm9vYg=="}, EncodeCase{"fooba", "Zm9vYmE="}, EncodeCase{"foobar", "Zm9vYmFy"},
        // padding and the ends of the alphabet
        EncodeCase{std::string(1, '\0'), "AA=="}, EncodeCase{std::string(2, '\0'), "AAA="},
        EncodeCase{std::string(3, '\0'), "AAAA"}, EncodeCase{"Man", "TWFu"}, EncodeCase{"Ma", "TWE="},
        EncodeCase{"M", "TQ=="}, EncodeCase{"\xFF\xFF\xFF", "////"}, EncodeCase{"\xFB\xEF\xBE", "++++"}),
    [](const testing::TestParamInfo<EncodeCase> &info) {
        // the expected text names the case; Base64's "+/=" are not allowed in test names
        std::string name = "n" + std::to_string(info.index) + "_";
        for (char c : info.param.expected)
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });
// clang-format on

TEST(Base64Encode, EveryValueMapsToItsAlphabetCharacter)
{
    // Each 6-bit value v placed alone in the top of a group must come out as
    // alphabet[v] followed by "A": catches a wrong shift or mask in any slot.
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    ASSERT_EQ(base64_chars, alphabet);
    for (unsigned v = 0; v < 64; ++v) {
        const BYTE group[3] = {static_cast<BYTE>(v << 2), 0, 0};
        EXPECT_EQ(base64_encode(group, 3), std::string(1, alphabet[v]) + "AAA") << "value " << v;
        const BYTE low[3] = {0, 0, static_cast<BYTE>(v)};
        EXPECT_EQ(base64_encode(low, 3), std::string("AAA") + alphabet[v]) << "value " << v;
    }
}

TEST(Base64Encode, DigestSizedInputGivesEightyEightCharacters)
{
    BYTE digest[64];
    for (int k = 0; k < 64; ++k)
        digest[k] = static_cast<BYTE>(k * 37 + 11);
    const std::string text = base64_encode(digest, 64);
    ASSERT_EQ(text.size(), 88u);
    EXPECT_EQ(text.substr(86), "==");
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(text.find('=', 0), 86u);
}

} // namespace
