#pragma once

#include <string>
#include <string_view>

// A path as an error line shows it. An ordinary name comes back as 'PATH',
// byte for byte, UTF-8 and other bytes from 0x80 up included. A name holding a
// control byte (below 0x20, or DEL) or a UTF-8 encoded C1 control (C2 80 to
// C2 9F) would break the one-line format or drive the terminal, so it comes
// back in the shell's $'...' form instead, with those bytes escaped, which
// bash reads back to the same bytes.
std::string quotePath(std::string_view path);
