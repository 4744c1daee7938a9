/*
 * Checks that setSampleFile puts a file's bytes into a string, or returns false with the system's
 * words for the error. The fixture gives each test a directory of its own, where write() makes the
 * sample and returns its path for the call. Teardown then removes both.
 */
#include "sample_file.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

class SampleFile : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp fills in the X's in place, so this must be a writable array.
        char pattern[] = "/tmp/sample_file_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        // The file goes first, as rmdir removes only an empty directory.
        std::remove(path("file").c_str());
        rmdir(dir_.c_str());
    }
    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    std::string write(const std::string &bytes) const
    {
        const std::string file = path("file");
        // The temporary stream closes when this statement ends, so the bytes are written out
        // before the path is returned.
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }

private:
    std::string dir_;
};

TEST_F(SampleFile, AwkwardBytesComeBackExactly)
{
    // NUL, CR LF, a lone CR and LF, and 0x1A (the DOS end-of-file mark).
    // One literal, split where a hex escape must end.
    // clang-format off
    const std::string bytes("a\0b\r\nc\rd\ne\x1A" "f\0\0\r\n\x1A\xFF", 16);
    // clang-format on
    std::string content;
    std::string reason;
    ASSERT_TRUE(setSampleFile(write(bytes).c_str(), content, reason)) << reason;
    EXPECT_EQ(content, bytes);
}

TEST_F(SampleFile, ReplacesWhatTheStringHeldBefore)
{
    std::string content = "text that was here before the call, longer than the file";
    std::string reason;
    ASSERT_TRUE(setSampleFile(write("xyz").c_str(), content, reason)) << reason;
    EXPECT_EQ(content, "xyz");

    content = "not empty";
    ASSERT_TRUE(setSampleFile(write("").c_str(), content, reason)) << reason;
    EXPECT_EQ(content, "");
}

TEST_F(SampleFile, ReportsWhyAPathCannotBeRead)
{
    struct Case {
        std::string path;
        int error;
    };
    // path("") is the directory itself with a slash after it, hence EISDIR.
    for (const Case &c : {Case{path("missing"), ENOENT}, Case{path(""), EISDIR}, Case{"", ENOENT}}) {
        std::string content = "before";
        std::string reason;
        EXPECT_FALSE(setSampleFile(c.path.c_str(), content, reason)) << "'" << c.path << "'";
        EXPECT_EQ(reason, std::strerror(c.error)) << "'" << c.path << "'";
    }
}

} // namespace
