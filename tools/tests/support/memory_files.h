// Script files held in memory, for the interpreter's tests: a path names one entry.
#pragma once

#include <map>
#include <string>

#include "kvorun/script_program.h"

namespace kvotest {

class MemoryFiles : public kvorun::FileSource {
  public:
    std::map<std::string, std::string> files;
    bool read(const std::string& path, std::string& content) override {
        auto it = files.find(path);
        if (it == files.end()) return false;
        content = it->second;
        return true;
    }
};

} // namespace kvotest
