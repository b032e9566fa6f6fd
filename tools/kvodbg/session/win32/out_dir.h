// The output directory of a session: made or checked before the encoder writes there,
// emptied and removed at the end when it is one of kvodbg's own, and the leftovers of
// killed sessions removed at the start of the next.
#pragma once

#include <string>
#include <vector>

namespace kvodbg {

// A directory for the encoder's outputs, or false with the reason in error: a path too
// long for the output names, a file of that name, a parent that does not exist. `own`: a
// fresh directory that must not exist yet; otherwise one that is made when missing.
bool makeOutDir(const std::string& dir, bool own, std::string& error);

// Whether the output directory is one that holds a source of the script: the script's
// own directory, the common directory or the directory of any listed file (paths compared
// whole, letter case ignored, and directories that exist by identity, so that a link to the
// script's folder is that folder). The encoder writes NNN.as and NNN.ds there, which could
// be the very sources it reads.
bool holdsSource(const std::string& outDir, const std::vector<std::string>& sourceDirs);

// The directory part of a full path, without its last backslash ("C:\" stays).
std::string directoryOf(const std::string& path);

// Deletes the files of a directory and the directory; false when it is still there.
bool removeDirectoryWithFiles(const std::string& dir);

// Removes the output directories of kvodbg sessions whose process no longer runs, from
// the temporary directory.
void removeStaleOutDirs();

} // namespace kvodbg
