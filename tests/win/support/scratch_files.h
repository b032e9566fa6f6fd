// Real files for the Windows tests: a fresh folder under the temp directory that is removed
// with everything in it when the test is done, and whole-file reads and writes.
#pragma once

#include <string>

namespace kvotest {

class ScratchFolder {
  public:
    // %TEMP%\kvo<tag>-<process id>-<counter>, created afresh; ok() tells whether it was.
    explicit ScratchFolder(const char* tag);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool ok() const { return ok_; }
    const std::string& root() const { return root_; }
    std::string path(const std::string& relative) const { return root_ + "\\" + relative; }

  private:
    std::string root_;
    bool ok_;
};

// Removes a folder and everything below it.
void removeTree(const std::string& folder);

// Writes bytes as the whole file (created or emptied); false when it cannot.
bool writeFile(const std::string& file, const std::string& bytes);
// The bytes of a file; "<missing>" when it cannot be opened.
std::string readFile(const std::string& file);
bool fileExists(const std::string& file);

} // namespace kvotest
