#include "kvodbg/session/file_names.h"

#include "common/text.h"

namespace kvodbg {

std::string pathKey(const std::string& path, unsigned codePage) {
    std::string key = kvotools::lowerAscii(path, codePage);
    for (size_t i = 0; i < key.size(); i += kvotools::charLength(key, i, codePage))
        if (key[i] == '/') key[i] = '\\';
    return key;
}

bool samePath(const std::string& a, const std::string& b) {
    return a.size() == b.size() && pathKey(a) == pathKey(b);
}

std::vector<std::string> parseFileList(const char* list) {
    std::vector<std::string> files;
    std::string current;
    for (const char* p = list; *p; ++p) {
        if (*p == '\r' && p[1] == '\n') {
            files.push_back(current);
            current.clear();
            ++p;
        } else {
            current += *p;
        }
    }
    if (!current.empty()) files.push_back(current);
    return files;
}

std::vector<int> findFileIndexes(const std::vector<std::string>& files, const std::string& name) {
    // Parts are split on the names as given: in a broken text such as "\xfa/" the slash is a
    // character of its own, and the backslash pathKey turns it into would read as a second byte.
    const std::string wanted = pathKey(name);
    const bool bare = kvotools::findLastChar(name, "\\/") == std::string::npos;
    std::vector<int> found;
    for (size_t i = 0; i < files.size(); ++i) {
        const size_t slash = kvotools::findLastChar(files[i], "\\/");
        const bool whole = pathKey(files[i]) == wanted;
        if (whole ||
            (bare && slash != std::string::npos && pathKey(files[i].substr(slash + 1)) == wanted))
            found.push_back(static_cast<int>(i));
    }
    return found;
}

} // namespace kvodbg
