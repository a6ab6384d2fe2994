#include "platform/search_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/test_dir.h"

namespace platform {
namespace {

TEST(SearchPath, EmptyOrUnsetMeansTheDefault) {
    EXPECT_STREQ(SearchPath(nullptr), kDefaultSearchPath);
    EXPECT_STREQ(SearchPath(""), kDefaultSearchPath);
    EXPECT_STREQ(SearchPath(":"), ":");
    EXPECT_STREQ(SearchPath("/opt/bin"), "/opt/bin");
}

// The current directory ("cwd") holds a program of every name, so that an
// empty entry read as "." would be seen.
TEST(FindOnSearchPath, FirstExecutableInOrderAndEmptyEntriesSkipped) {
    TestDir dir;
    auto program = [&dir](const std::string& name) {
        dir.Write(name, "#!/bin/sh\n");
        chmod((dir / name).c_str(), 0755);
    };
    for (const char* name : {"sz", "sx", "sb", "only_here"}) program(std::string("cwd/") + name);
    dir.Write("a/sz", "not executable");
    std::filesystem::create_directories(dir / "a/sx");  // a directory is not a program
    program("a/sb");
    program("b/sz");
    program("b/sx");
    program("b/sb");
    const std::string a = dir / "a", b = dir / "b";
    const struct {
        const char* name;
        std::string path;
        std::string found;
    } cases[] = {
        {"sz", a + ":" + b, b + "/sz"},
        {"sx", a + ":" + b, b + "/sx"},
        {"sb", a + ":" + b, a + "/sb"},
        {"sb", b + ":" + a, b + "/sb"},
        {"sz", b + "/", b + "/sz"},
        {"none", a + ":" + b, ""},
        {"only_here", "", ""},
        {"only_here", ":", ""},
        {"only_here", "::", ""},
        {"only_here", ":" + a, ""},
        {"only_here", a + ":", ""},
        {"only_here", a + "::" + b, ""},
        {"sz", ":" + a + "::" + b + ":", b + "/sz"},
        {"only_here", ".", "./only_here"},  // asked for by name, it is used
    };
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir((dir / "cwd").c_str()), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " on \"" + c.path + "\"");
        EXPECT_EQ(FindOnSearchPath(c.name, c.path), c.found);
    }
    ASSERT_EQ(chdir(cwd), 0);
}

}  // namespace
}  // namespace platform
