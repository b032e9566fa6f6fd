// A scratch directory tree for the rewriter's unit tests, put behind EncodeSettings'
// openFile. Paths are mapped the way the library's Windows callers see them: backslashes
// separate components, a relative path lies under cwd/, a path that starts with a backslash
// under drive/ (the root of the current drive). As on Windows, an empty path or a directory
// does not open, except below cwd/unreadable/, where a directory opens and every read of it
// fails. Writes below cwd/full/ go to /dev/full.
// Every open is logged with the path exactly as the library asked for it.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "instrument/encode_file.h"

namespace kvotest {

class TestTree {
  public:
    struct Open {
        std::string path;
        std::string mode;
        bool ok;
    };

    TestTree() {
        char pattern[] = "/tmp/kvo-inst-XXXXXX";
        root_ = mkdtemp(pattern);
        mkdirs("cwd/full");
        mkdirs("drive");
    }
    ~TestTree() {
        const std::string command = "rm -rf '" + root_ + "'";
        if (system(command.c_str()) != 0) fprintf(stderr, "cannot remove %s\n", root_.c_str());
    }
    TestTree(const TestTree&) = delete;
    TestTree& operator=(const TestTree&) = delete;

    // Native path of a library path (backslashes, relative to the current directory).
    std::string native(const std::string& path) const {
        std::string p = path;
        for (char& c : p)
            if (c == '\\') c = '/';
        if (!p.empty() && p[0] == '/') return root_ + "/drive" + p;
        return root_ + "/cwd/" + p;
    }

    void mkdirs(const std::string& relative) {
        std::string path = root_;
        size_t start = 0;
        while (start <= relative.size()) {
            size_t slash = relative.find('/', start);
            if (slash == std::string::npos) slash = relative.size();
            path += "/" + relative.substr(start, slash - start);
            mkdir(path.c_str(), 0700);
            start = slash + 1;
        }
    }

    // Writes bytes to a library path, creating its directories.
    void put(const std::string& path, const std::string& bytes) {
        const std::string file = native(path);
        const std::string dir = file.substr(root_.size() + 1, file.rfind('/') - root_.size() - 1);
        mkdirs(dir);
        FILE* f = fopen(file.c_str(), "wb");
        if (f == nullptr) return;
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }

    bool exists(const std::string& path) const {
        struct stat st;
        return stat(native(path).c_str(), &st) == 0;
    }

    // The bytes of a library path; "<missing>" when it does not exist.
    std::string get(const std::string& path) const {
        FILE* f = fopen(native(path).c_str(), "rb");
        if (f == nullptr) return "<missing>";
        std::string bytes;
        char chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
            bytes.append(chunk, n);
        fclose(f);
        return bytes;
    }

    const std::vector<Open>& opens() const { return opens_; }
    bool opened(const std::string& path, const char* mode) const {
        for (const Open& o : opens_)
            if (o.path == path && o.mode == mode) return true;
        return false;
    }

    // Called before each open with the path and mode as the library gives them: a test may
    // change the tree at a known moment of the run.
    std::function<void(const std::string& path, const std::string& mode)> beforeOpen;

    static FILE* openFile(const char* path, const char* mode, void* context) {
        TestTree& tree = *static_cast<TestTree*>(context);
        if (tree.beforeOpen) tree.beforeOpen(path, mode);
        std::string file = tree.native(path);
        if (mode[0] == 'w' &&
            file.compare(0, tree.root_.size() + 10, tree.root_ + "/cwd/full/") == 0)
            file = "/dev/full";
        struct stat st;
        const bool directory = stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        const bool unreadable =
            file.compare(0, tree.root_.size() + 16, tree.root_ + "/cwd/unreadable/") == 0;
        FILE* f =
            (path[0] == '\0' || (directory && !unreadable)) ? nullptr : fopen(file.c_str(), mode);
        tree.opens_.push_back({path, mode, f != nullptr});
        return f;
    }

    // A file's identity is its device and inode, as the library's is volume and file index,
    // with its size and modification time.
    static bool identifyOpen(FILE* file, kvo::FileIdentity& out, void*) {
        struct stat st;
        if (fstat(fileno(file), &st) != 0) return false;
        out = identityOf(st);
        return true;
    }
    static bool identifyPath(const char* path, kvo::FileIdentity& out, void* context) {
        TestTree& tree = *static_cast<TestTree*>(context);
        tree.identified_.push_back(path);
        struct stat st;
        if (stat(tree.native(path).c_str(), &st) != 0) return false;
        out = identityOf(st);
        return true;
    }
    // The paths the library asked the identity of, in order.
    const std::vector<std::string>& identified() const { return identified_; }

    kvo::EncodeSettings settings(const char* outputDir = "out", const char* commonDir = "common") {
        mkdirs("cwd/out");
        return {outputDir,
                commonDir,
                &TestTree::openFile,
                &TestTree::identifyOpen,
                &TestTree::identifyPath,
                this};
    }

  private:
    static kvo::FileIdentity identityOf(const struct stat& st) {
        const uint64_t inode = st.st_ino;
        const uint64_t modified =
            static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000u + st.st_mtim.tv_nsec;
        return {static_cast<uint32_t>(st.st_dev), static_cast<uint32_t>(inode >> 32),
                static_cast<uint32_t>(inode), static_cast<uint64_t>(st.st_size), modified};
    }

    std::string root_;
    std::vector<Open> opens_;
    std::vector<std::string> identified_;
};

// One run of encodeFile from a fresh list.
struct RunResult {
    bool ok;
    int32_t nextFileIndex;
    std::string fileList;
};

inline RunResult encode(const kvo::EncodeSettings& settings, const char* sourceName,
                        int32_t firstIndex = 0) {
    kvo::EncodeRun run;
    run.nextFileIndex = firstIndex;
    const bool ok = kvo::encodeFile(settings, sourceName, run, 0);
    return {ok, run.nextFileIndex, run.fileList};
}

// LF -> CR LF, as every output file stores its line ends.
inline std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

} // namespace kvotest
