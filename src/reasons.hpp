#pragma once

// Every reason the programs give in their own words rather than the system's,
// in one list: tests/docs/check.py holds each document's table of reasons to it,
// so a new reason is one line here (then its case and its documents). Each
// line's comment names the programs that give it (VarnelSha512.exe: only the
// Windows build) and when: "own" for what the
// program itself finds wrong, "fallback" for the step that failed when the
// system recorded no reason.
namespace reasons {
inline constexpr char file_changed[] = "file changed while being read";                 // both: own
inline constexpr char file_shrank[] = "file shrank while being read";                   // VarnelSha512: own
inline constexpr char size_0_not_empty[] = "file reports a size of 0 but is not empty"; // VarnelSha512: own
inline constexpr char cannot_open[] = "cannot open";                                    // both: fallback
inline constexpr char cannot_get_status[] = "cannot get its status";                    // both: fallback
inline constexpr char cannot_measure[] = "cannot measure";                              // VarnelSha512: fallback
inline constexpr char read_error[] = "read error";                                      // both: fallback
inline constexpr char write_error[] = "write error";                                    // both: fallback
inline constexpr char not_a_disk_file[] = "not a file on disk";                         // VarnelSha512.exe: own
} // namespace reasons
