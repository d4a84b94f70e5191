// `make lint` on a tree of its own: the Makefile and the checkers' settings
// of the clone, and in every folder the lint covers one small file laid out
// as it asks. That tree passes; the same tree with one file laid out
// otherwise, in any of those folders, fails, and the output names the file.
// The real checkers run (clang-format, shellcheck, pyflakes, pycodestyle):
// a folder the lint leaves out, or a checker it no longer runs, shows as a
// bad file that passes.
#include "process.h"
#include "tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path sourceDir = fs::path(VEMTOR_ASSETS).parent_path();
// Each checker takes well under a second on these few files; one that hangs is ended.
constexpr double lintSeconds = 60.0;

const std::string goodCpp = "int answer()\n{\n    return 42;\n}\n";
const std::string badCpp = "int answer() { return  42; }\n";
const std::string goodShell = "#!/usr/bin/env bash\nset -euo pipefail\necho \"$@\"\n";
const std::string badShell = "#!/usr/bin/env bash\necho $1\n";
// A line of 89 columns: the Python's limit is the C++'s, 100, not pycodestyle's 79.
const std::string goodPython = "\"\"\"A module laid out as the lint asks.\"\"\"\nimport os\n\n"
                               "NAME = os.path.join(\"a folder with a long name\", "
                               "\"and a file in it with a long name too\")\n";
const std::string unusedImport = "import os\nimport sys\n\nprint(os.sep)\n";
const std::string undefinedName = "print(nowhere)\n";
const std::string tightPython = "x=1\n";
const std::string longPython = "NAME = \"" + std::string(100, 'x') + "\"\n";

// Every file of the tree the lint finds its inputs in, each well laid out.
const std::vector<std::pair<std::string, std::string>> goodFiles = {
    {"jni/src/good.cpp", goodCpp},         {"tests/good_test.cpp", goodCpp},
    {"tests/support/good.h", goodCpp},     {"bench/good.cpp", goodCpp},
    {"scripts/good.sh", goodShell},        {".ci/run", goodShell},
    {"tests/support/good.sh", goodShell},  {"scripts/good.py", goodPython},
    {"tests/support/good.py", goodPython},
};

struct BadFile {
    const char* name;
    const char* path; // in the tree, where it is added or replaces the good one
    const std::string& text;
};

void PrintTo(const BadFile& c, std::ostream* os)
{
    *os << c.name;
}

const std::vector<BadFile> badFiles = {
    {"cpp_in_the_program", "jni/src/bad.cpp", badCpp},
    {"cpp_in_the_tests", "tests/bad_test.cpp", badCpp},
    {"header_in_the_tests_support", "tests/support/bad.h", badCpp},
    {"cpp_in_the_benchmarks", "bench/bad.cpp", badCpp},
    {"shell_in_the_scripts", "scripts/bad.sh", badShell},
    {"shell_the_ci_runs", ".ci/run", badShell},
    {"shell_in_the_tests_support", "tests/support/bad.sh", badShell},
    {"unused_import_in_the_scripts", "scripts/bad.py", unusedImport},
    {"undefined_name_in_the_tests_support", "tests/support/bad.py", undefinedName},
    {"python_layout_in_the_scripts", "scripts/tight.py", tightPython},
    {"long_python_line_in_the_tests_support", "tests/support/long.py", longPython},
};

// The tree: the clone's Makefile and settings, and the good files. The
// install script is a stand-in that installs nothing: the checkers are
// there, and a test installs no packages.
class LintTree {
  public:
    LintTree()
    {
        for (const char* const kept :
             {"Makefile", "versions.env", ".clang-format", ".shellcheckrc"})
            fs::copy_file(sourceDir / kept, root() / kept);
        for (const auto& [path, text] : goodFiles)
            write(path, text);
        write("scripts/install-deps.sh",
              "#!/usr/bin/env bash\n# Installs nothing: the checkers are there.\nexit 0\n");
    }
    fs::path root() const { return dir.path(); }
    void write(const std::string& path, const std::string& text) const
    {
        fs::create_directories((root() / path).parent_path());
        dir.write(path, text);
    }
    // make lint in the tree, not joining the jobs of a make that runs the tests.
    RunResult lint() const
    {
        ChildOptions make{{"make", "-C", root().string(), "lint"}};
        make.unsetEnv = {"MAKEFLAGS", "MFLAGS", "MAKELEVEL"};
        return runToEnd(make, lintSeconds);
    }

  private:
    TempDir dir;
};

TEST(LintedTree, PassesWhenEveryFileIsLaidOutAsItAsks)
{
    const LintTree tree;
    const RunResult lint = tree.lint();
    EXPECT_EQ(lint.status, 0) << lint.output;
}

class Lint : public testing::TestWithParam<BadFile> {};

TEST_P(Lint, FailsOnABadFileAndNamesIt)
{
    const BadFile& c = GetParam();
    const LintTree tree;
    tree.write(c.path, c.text);
    const RunResult lint = tree.lint();
    EXPECT_NE(lint.status, 0) << lint.output;
    EXPECT_NE(lint.status, ranTooLong) << lint.output;
    EXPECT_NE(lint.output.find(c.path), std::string::npos)
        << "the output does not name " << c.path << ":\n"
        << lint.output;
}

INSTANTIATE_TEST_SUITE_P(In, Lint, testing::ValuesIn(badFiles),
                         [](const testing::TestParamInfo<BadFile>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
