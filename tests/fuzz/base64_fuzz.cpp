// libFuzzer target: base64_encode against OpenSSL's EVP_EncodeBlock, which
// writes the same alphabet and padding with no line breaks.
#include "base64.hpp"

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Returning -1 keeps the input out of libFuzzer's corpus. The 1 MiB bound also keeps the
    // narrowing casts of size below lossless.
    if (size > 1u << 20)
        return -1;
    const std::string text = base64_encode(data, static_cast<std::uint32_t>(size));

    // Rounds up to whole groups: 4 bytes give 4 * (6 / 3) = 8 characters, and 0 give 0.
    const std::size_t expected_length = 4 * ((size + 2) / 3);
    if (text.size() != expected_length)
        __builtin_trap();
    const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
    // strchr also matches the terminating NUL, so that byte needs its own test.
    for (char c : text)
        if (c == '\0' || std::strchr(alphabet, c) == nullptr)
            __builtin_trap();

    // EVP_EncodeBlock adds a NUL it does not count; the extra byte holds it until resize.
    std::string expected(expected_length + 1, '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char *>(expected.data()), data, static_cast<int>(size));
    expected.resize(static_cast<std::size_t>(written));
    if (text != expected)
        __builtin_trap();
    return 0;
}
