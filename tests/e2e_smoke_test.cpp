#include "program.h"

#include <gtest/gtest.h>

// The program starts windowed, draws, and ends with 0 on Escape.
TEST(ProgramSmoke, StartsAndQuitsOnEscape)
{
    TempDir dir;
    dir.copyShaders();
    Program program({{"-w"}, dir.path(), {}, {}, {}});
    ASSERT_NE(program.waitForWindow(), 0u) << program.output();
    program.key("Escape");
    EXPECT_EQ(program.wait(), 0) << program.output();
    const auto lines = program.logLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("mode: ", 0), 0u) << lines[0];
}
