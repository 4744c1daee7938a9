// A planted list of the programs' own reasons, in src/reasons.hpp's form.
namespace reasons {
inline constexpr char file_changed[] = "file changed while being read"; // both: own
inline constexpr char file_shrank[] = "file shrank while being read";   // VarnelSha512: own
inline constexpr char read_error[] = "read error";                      // both: fallback
inline constexpr char not_a_disk_file[] = "not a file on disk";         // VarnelSha512.exe: own
} // namespace reasons
