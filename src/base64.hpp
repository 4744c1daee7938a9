#pragma once

#include <cstdint>
#include <string>

using BYTE = std::uint8_t;

// The standard alphabet: the character at index v stands for the 6-bit value v.
extern const std::string base64_chars;

// Standard Base64 of bufLen bytes at buf, "=" padded, without line breaks.
std::string base64_encode(const BYTE *buf, std::uint32_t bufLen);
