#pragma once

#include <string>

// Replaces string_obj with the whole content of the file at file_path.
// Returns false when the file could not be opened or read to its end, did
// not fit in memory, or changed while it was read; reason then says why, and
// string_obj is not to be used.
bool setSampleFile(const char *file_path, std::string &string_obj, std::string &reason);
