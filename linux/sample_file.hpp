#pragma once

#include <string>

// Replaces string_obj with the whole content of the file at file_path.
// Returns false, with errno saying why, when the file could not be opened or
// read to its end, or did not fit in memory; string_obj is then not to be used.
bool setSampleFile(const char *file_path, std::string &string_obj);
