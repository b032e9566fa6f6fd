// Why DBEncode failed, for the user: the plug-in only says that it did. What the encoder
// wrote before it stopped shows where: the instrumented file it was writing ends with the
// include line of the file it could not rewrite. It refuses to create an output that is
// one of the run's sources, checked on the whole include tree before it writes anything:
// kvodbg walks that tree itself and names the output and the file.
#pragma once

#include <windows.h>

#include <stdint.h>

#include <string>

namespace kvodbg {

// A sentence that says why, from DBEncode's result, the script, the directories and the
// time the run began (outputs older than that were left by another run). Where an include
// line failed, `including` is set to the path of the file that holds it.
std::string explainEncodeFailure(int32_t result, const std::string& script,
                                 const std::string& outDir, const std::string& commonDir,
                                 const FILETIME& started, std::string& including);

// Where the encoder finds a source name: as written, against the script's directory (its
// current directory for the run), else under the common directory.
std::string locateSource(const std::string& name, const std::string& scriptDir,
                         const std::string& commonDir);

} // namespace kvodbg
