#pragma once
// Writes a dump of the simulated flash memory so that a reader sees either the file as it was or the
// whole new dump, never part of one, and so that no file other than the one named is written.
//
// The bytes go to a new file with a unique name in the named file's folder, created exclusively (a
// link planted under any name is never followed), are flushed to the disk, and then replace the
// named file in one rename. On any failure (a full disk, a folder that cannot be written) the new
// file is removed again and the named file is left as it was.

#include <cstddef>
#include <cstdint>
#include <string>

namespace zq::sim {

// 0 on success, otherwise the errno value of the step that failed.
int WriteDumpFile(const std::string& path, const std::uint8_t* bytes, std::size_t size);

}  // namespace zq::sim
