// A scratch directory, made current for the test, in which scripts are written and rewritten
// by the real rewriter into out/. Shared by the tests that read what the rewriter writes.
#pragma once

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "instrument/encode_file.h"

namespace kvotest {

// The rewriter writes dir\NNN.ds; on this file system the backslash is a separator.
inline FILE* openWithBackslashes(const char* path, const char* mode, void*) {
    std::string p(path);
    for (char& c : p)
        if (c == '\\') c = '/';
    return fopen(p.c_str(), mode);
}

class RewriteDirTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kvo_rewrite_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_EQ(system(("mkdir -p " + dir_ + "/out").c_str()), 0);
        ASSERT_NE(getcwd(oldCwd_, sizeof oldCwd_), nullptr);
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    void TearDown() override {
        if (chdir(oldCwd_) != 0) ADD_FAILURE() << "cannot go back to " << oldCwd_;
        if (system(("rm -rf " + dir_).c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir_;
    }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
    }
    // Rewrites main.as into out/; false when the rewriter fails.
    bool encodeMain() {
        const std::string out = outDir();
        kvo::EncodeSettings settings{out.c_str(), "",      openWithBackslashes,
                                     nullptr,     nullptr, nullptr};
        kvo::EncodeRun run;
        return kvo::encodeFile(settings, "main.as", run, 0);
    }
    std::string outDir() const { return dir_ + "/out"; }

    std::string dir_;
    char oldCwd_[4096];
};

} // namespace kvotest
