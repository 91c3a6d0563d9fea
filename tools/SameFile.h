#pragma once

// Whether a tool's output would write over its input: the render tools read
// the input while they write, or read it whole and then replace it, so such
// an output must be refused before anything is opened for writing.

#include <string>

namespace velt::tools
{
// True when both paths name one file: compared by device and inode when both
// exist (so any spelling, hard link or symbolic link), otherwise by the paths
// with links and "." and ".." resolved, which also catches an output that
// does not exist yet but resolves to the input.
bool isSameFile(const std::string& first, const std::string& second);
} // namespace velt::tools
