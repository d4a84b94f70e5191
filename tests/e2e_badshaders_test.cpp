// The real program started with shader files that cannot make a program:
// empty, binary, very long, over the size limit, a link to a device, a folder
// in place of a file, format directives, a compile error, a link error. Each
// run logs what loading and validating met, in the driver's words where the
// driver speaks, shows only the cleared background, keeps answering its keys
// and ends with 0 on Escape. A file that is refused costs no memory.
#include "framecounter.h"
#include "glcontext.h"
#include "pixels.h"
#include "procfs.h"
#include "program.h"
#include "sceneexpectations.h"
#include "testbounds.h"
#include "waiting.h"
#include "x11pictures.h"
#include "x11window.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace {

using sceneview::background;

constexpr GLsizei linkLogSize = 1024; // the program's link log buffer
constexpr size_t longFileSize = 1024 * 1024;
constexpr size_t shaderFileLimit = 16 * 1024 * 1024; // the most of a file that is read
constexpr long peakSlackKiB = 4 * 1024;              // a refused file may cost no more than noise
constexpr size_t shownContext = 120;                 // bytes shown on each side of a difference

std::string assetText(const char* name)
{
    std::ifstream in(std::filesystem::path(VEMTOR_ASSETS) / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---------------------------------------------------------------------------
// The files of a case.

enum class Kind { Text, Folder, Missing, Link };

struct ShaderFile {
    Kind kind;
    std::string bytes; // a link's target
};

ShaderFile text(std::string bytes)
{
    return {Kind::Text, std::move(bytes)};
}

ShaderFile ownShader(const char* name)
{
    return text(assetText(name));
}

const ShaderFile folder{Kind::Folder, {}};
const ShaderFile missing{Kind::Missing, {}};

ShaderFile linkTo(std::string target)
{
    return {Kind::Link, std::move(target)};
}

void place(const TempDir& dir, const char* name, const ShaderFile& file)
{
    const std::filesystem::path path = std::filesystem::path(dir.path()) / name;
    switch (file.kind) {
    case Kind::Text: dir.write(name, file.bytes); break;
    case Kind::Folder: std::filesystem::create_directory(path); break;
    case Kind::Missing: break;
    case Kind::Link: std::filesystem::create_symlink(file.bytes, path); break;
    }
}

// Why the program refuses to read the file, or nothing when it reads it.
std::string refusal(const ShaderFile& file)
{
    if (file.kind == Kind::Folder || file.kind == Kind::Link)
        return "not a regular file";
    if (file.kind == Kind::Text && file.bytes.size() > shaderFileLimit)
        return "larger than 16 MiB";
    return {};
}

// An ELF header and a little more: bytes of every kind, NULs among them.
std::string binaryBytes()
{
    std::string bytes("\x7f"
                      "ELF\x02\x01\x01",
                      7);
    bytes.append(9, '\0');
    for (int i = 0; i < 256; ++i)
        bytes.push_back(static_cast<char>(255 - i));
    return bytes;
}

// A vertex stage that is fine up to its very last line, padded with comments
// to exactly one MiB: the driver names the last line only if it got it all.
std::string longSource()
{
    const std::string head = "#version 330 compatibility\n";
    const std::string tail = "#error the last line of a long file\n";
    const std::string padding = "// padding that the compiler skips ............................\n";
    std::string source = head;
    while (source.size() + padding.size() + tail.size() <= longFileSize)
        source += padding;
    const size_t rest = longFileSize - source.size() - tail.size();
    if (rest > 0)
        source += std::string(rest - 1, ' ') + "\n";
    source += tail;
    return source;
}

// The fragment stage declares "color" as vec3; a vec4 of the same name in
// the vertex stage compiles alone and fails only when the two are linked.
const char* const vec4ColorVertex = R"(#version 330 compatibility

in vec3 position;

uniform mat4 projectionMatrix;
uniform mat4 modelViewMatrix;
uniform vec4 color;

out vec4 shade;

void main()
{
    shade = color;
    gl_Position = projectionMatrix * modelViewMatrix * vec4(position, 1.0);
}
)";

const char* const unbalancedFragment = R"(#version 330 compatibility

uniform vec3 color;

out vec4 fragColor;

void main()
{
    fragColor = vec4(color, 1.0;
}
)";

// ---------------------------------------------------------------------------
// What the program is meant to log, with the driver's own texts: the same
// sources are compiled and linked here, on the same driver, in the order that
// loading follows, and each finding is written as the program writes it.

// SDL_Log drops one trailing newline of a message.
std::string asLogged(std::string message)
{
    if (!message.empty() && message.back() == '\n')
        message.pop_back();
    return message;
}

// Text of a NUL-terminated buffer, as "%s" would take it.
std::string untilNul(const std::string& bytes)
{
    return bytes.substr(0, bytes.find('\0'));
}

std::string shaderLog(GLuint shader)
{
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    if (length <= 0)
        return {};
    std::string log(static_cast<size_t>(length), '\0');
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    return untilNul(log);
}

std::string programLog(GLuint program, GLsizei size)
{
    std::string log(static_cast<size_t>(size), '\0');
    glGetProgramInfoLog(program, size, nullptr, log.data());
    return untilNul(log);
}

class ExpectedLog {
  public:
    explicit ExpectedLog(std::string modeLine) { messages.push_back(std::move(modeLine)); }

    // Reads, compiles and reports one stage; true when it compiled.
    bool compile(const ShaderFile& file, const char* name, GLenum type, GLuint& shader)
    {
        if (file.kind == Kind::Missing)
            messages.push_back(std::string("Could not open shader file ") + name);
        const std::string refused = refusal(file);
        if (!refused.empty())
            messages.push_back(std::string("Could not read shader file ") + name + ": " + refused);
        const std::string source =
            file.kind == Kind::Text && refused.empty() ? file.bytes : std::string();
        shader = glCreateShader(type);
        const GLchar* const data = source.data();
        const auto length = static_cast<GLint>(source.size());
        glShaderSource(shader, 1, &data, &length);
        glCompileShader(shader);
        const std::string log = shaderLog(shader);
        if (!log.empty())
            messages.push_back(asLogged("Shader compile log:\n" + log));
        GLint status = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
        if (status == 0)
            messages.push_back(asLogged("Failed to compile shader: " + untilNul(source) + "\n"));
        return status == GL_TRUE;
    }

    void link(GLuint program)
    {
        glLinkProgram(program);
        GLint status = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &status);
        if (status == 0)
            messages.push_back(asLogged("Error linking shader program: '" +
                                        programLog(program, linkLogSize) + "'\n"));
    }

    void validate(GLuint program)
    {
        glValidateProgram(program);
        GLint status = 0;
        glGetProgramiv(program, GL_VALIDATE_STATUS, &status);
        GLint length = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        if (status == 0 && length > 0)
            messages.push_back(
                asLogged("Programm validation failed:\n" + programLog(program, length)));
    }

    const std::vector<std::string>& all() const { return messages; }

    // The program's output: each message on its own, as SDL's default output
    // writes it.
    std::string output() const
    {
        std::string text;
        for (const auto& message : messages)
            text += "INFO: " + message + "\n";
        return text;
    }

  private:
    std::vector<std::string> messages;
};

ExpectedLog expectedLog(const std::string& modeLine, const ShaderFile& vertexFile,
                        const ShaderFile& fragmentFile)
{
    ExpectedLog expected(modeLine);
    const GLuint program = glCreateProgram();
    GLuint vertex = 0;
    GLuint fragment = 0;
    if (expected.compile(vertexFile, "vertex.glsl", GL_VERTEX_SHADER, vertex) &&
        expected.compile(fragmentFile, "frag.glsl", GL_FRAGMENT_SHADER, fragment)) {
        glAttachShader(program, vertex);
        glAttachShader(program, fragment);
        glBindAttribLocation(program, 0, "position");
        expected.link(program);
    }
    expected.validate(program);
    glDeleteProgram(program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    return expected;
}

bool hasPrefix(const std::vector<std::string>& messages, const std::string& prefix)
{
    return std::any_of(messages.begin(), messages.end(),
                       [&](const std::string& m) { return m.rfind(prefix, 0) == 0; });
}

// Where two texts first part, with a little of each around it (made visible),
// instead of a megabyte of both.
std::string visible(const std::string& bytes)
{
    std::ostringstream out;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n')
            out << "\\n";
        else if (u < 0x20 || u >= 0x7f)
            out << "\\x" << std::hex << static_cast<int>(u) << std::dec;
        else
            out << c;
    }
    return out.str();
}

::testing::AssertionResult sameText(const std::string& expected, const std::string& actual)
{
    if (expected == actual)
        return ::testing::AssertionSuccess();
    const auto parted =
        std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
    const size_t at = static_cast<size_t>(parted.first - expected.begin());
    const size_t from = at > shownContext ? at - shownContext : 0;
    return ::testing::AssertionFailure()
           << "the log parts from the expected one at byte " << at << " (expected "
           << expected.size() << " bytes, got " << actual.size() << ")\n  expected: ..."
           << visible(expected.substr(from, 2 * shownContext)) << "\n  got:      ..."
           << visible(actual.substr(from, 2 * shownContext));
}

// ---------------------------------------------------------------------------
// The window.

// Every pixel of the window is the background within one step of its
// channels; the failure counts the others and names the first.
::testing::AssertionResult onlyBackground(unsigned long window, const Placement& placement)
{
    const Image image = windowPicture(window);
    if (image.width != placement.width || image.height != placement.height)
        return ::testing::AssertionFailure() << "the window lies off the screen";
    const float tolerance = oneStep(placement.bits);
    int others = 0;
    std::pair<int, int> first{-1, -1};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (!near(image.at(x, y), background, tolerance) && others++ == 0)
                first = {x, y};
    if (others == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << others << " of " << placement.width * placement.height
           << " pixels are not the background; the first: "
           << probeColor(image, first.first, first.second, background, tolerance, "window pixel")
                  .message();
}

// ---------------------------------------------------------------------------
// Memory.

// The most the process has held resident so far (VmHWM), in KiB; -1 unread.
long peakResidentKiB(pid_t pid)
{
    return statusKiB(pid, "VmHWM");
}

// The peak of a run that reads no vertex file at all: the program then does
// what it does for a refused one, so a refused file must cost no more. Run
// once, while no other window of the program is open.
long measureMissingVertexPeakKiB()
{
    TempDir dir;
    place(dir, "frag.glsl", ownShader("frag.glsl"));
    const FrameCounter counter(dir);
    ProgramOptions options{{"-w"}, dir.path(), {}, {}, {}};
    counter.addTo(options);
    Program program(options);
    if (program.waitForWindow() == 0)
        return -1;
    // Drawing for a while, as the cases do before their peak is read.
    constexpr long whileOfFrames = 60;
    if (!counter.waitForMore(whileOfFrames, settleSeconds))
        return -1;
    program.key("v p p v");
    const long peak = peakResidentKiB(program.pid());
    program.key("Escape");
    return program.wait(quitSeconds) == 0 ? peak : -1;
}

long missingVertexPeakKiB()
{
    static const long peak = measureMissingVertexPeakKiB();
    return peak;
}

// ---------------------------------------------------------------------------
// The cases.

struct BadShaderCase {
    const char* name;
    ShaderFile vertex;
    ShaderFile fragment;
    const char* provoked; // the start of the message that shows the case did what it is for
};

void PrintTo(const BadShaderCase& c, std::ostream* os)
{
    *os << c.name;
}

class BadShaders : public GLTest, public ::testing::WithParamInterface<BadShaderCase> {};

TEST_P(BadShaders, LogWhatFailedShowOnlyTheBackgroundAndQuitWithZero)
{
    const BadShaderCase& c = GetParam();
    // A refused vertex file leaves the peak memory that of a run without it.
    const bool checkPeak = !refusal(c.vertex).empty() && !VEMTOR_SANITIZED;
    const long referenceKiB = checkPeak ? missingVertexPeakKiB() : 0;
    const auto [screenWidth, screenHeight] = screenSize();
    ASSERT_GT(screenWidth, 0) << "no X display";
    const ExpectedLog expected =
        expectedLog(modeLine(screenWidth, screenHeight), c.vertex, c.fragment);
    ASSERT_TRUE(hasPrefix(expected.all(), c.provoked))
        << "the driver does not fail this case as meant: " << visible(expected.output());

    TempDir dir;
    place(dir, "vertex.glsl", c.vertex);
    place(dir, "frag.glsl", c.fragment);
    const FrameCounter counter(dir);
    ProgramOptions options{{"-w"}, dir.path(), {}, {}, {}};
    counter.addTo(options);
    Program program(options);
    const unsigned long window = program.waitForWindow();
    ASSERT_NE(window, 0u) << program.output().substr(0, 1000);
    // Frames drawn after keys sent: the program has read them, and shown
    // what they led to. Paused, it presents none, so the pause is seen from
    // its end: the frames after 'p' again come after every key before.
    constexpr long someFrames = 10;
    const Placement placement = placementOf(window);
    ASSERT_EQ(placement.width, windowedWidth);
    ASSERT_EQ(placement.height, windowedHeight);

    // The first frames take a moment to reach the screen.
    eventually([&] { return static_cast<bool>(onlyBackground(window, placement)); }, settleSeconds);
    EXPECT_TRUE(onlyBackground(window, placement)) << "before any key";

    // The top view and the pause change nothing that shows, and the loop
    // goes on taking keys; then back to the orbit, drawing again.
    program.key("v");
    EXPECT_TRUE(counter.waitForMore(someFrames, settleSeconds)) << "no frames after 'v'";
    program.key("p");
    EXPECT_TRUE(counter.waitUntilStill(0.5, settleSeconds)) << "frames kept coming after 'p'";
    EXPECT_TRUE(program.running()) << "ended after 'v' and 'p'";
    EXPECT_TRUE(onlyBackground(window, placement)) << "after 'v' and 'p'";
    program.key("p v");
    EXPECT_TRUE(counter.waitForMore(someFrames, settleSeconds)) << "no frames after 'p' and 'v'";
    EXPECT_TRUE(program.running()) << "ended after 'p' and 'v' again";
    EXPECT_TRUE(onlyBackground(window, placement)) << "drawing again after the pause";

    if (checkPeak) {
        const long peakKiB = peakResidentKiB(program.pid());
        ASSERT_GT(referenceKiB, 0) << "no reference run without a vertex file";
        EXPECT_LE(peakKiB, referenceKiB + peakSlackKiB)
            << "peak resident KiB, against " << referenceKiB << " without the file";
    }

    program.key("Escape");
    EXPECT_EQ(program.wait(quitSeconds), 0) << program.output().substr(0, 1000);
    EXPECT_TRUE(sameText(expected.output(), program.output()));
}

const std::vector<BadShaderCase> cases = {
    // Nothing to compile: the vertex stage fails and the fragment file is
    // never read.
    {"both_empty", text(""), text(""), "Failed to compile shader: "},
    // The source is logged as text, so it ends at the first NUL.
    {"binary_vertex", text(binaryBytes()), ownShader("frag.glsl"), "Failed to compile shader: "},
    // Read whole and logged whole, a megabyte in one message.
    {"one_mebibyte_vertex", text(longSource()), ownShader("frag.glsl"),
     "Failed to compile shader: #version 330 compatibility\n"},
    // Refused before it is read, each with its reason, then compiled as the
    // empty text; nothing of it is held.
    {"vertex_is_a_folder", folder, ownShader("frag.glsl"),
     "Could not read shader file vertex.glsl: not a regular file"},
    {"vertex_links_to_dev_zero", linkTo("/dev/zero"), ownShader("frag.glsl"),
     "Could not read shader file vertex.glsl: not a regular file"},
    {"vertex_one_byte_over_the_limit", text(std::string(shaderFileLimit + 1, '/')),
     ownShader("frag.glsl"), "Could not read shader file vertex.glsl: larger than 16 MiB"},
    // A missing file is the empty text as well, after its own line.
    {"fragment_missing", ownShader("vertex.glsl"), missing, "Could not open shader file frag.glsl"},
    // Format directives in the source are logged as they are.
    {"format_directives", text("%s%n%x"), ownShader("frag.glsl"),
     "Failed to compile shader: %s%n%x"},
    {"fragment_compile_error", ownShader("vertex.glsl"), text(unbalancedFragment),
     "Failed to compile shader: #version 330 compatibility"},
    {"link_error", text(vec4ColorVertex), ownShader("frag.glsl"),
     "Error linking shader program: '"},
};

INSTANTIATE_TEST_SUITE_P(Files, BadShaders, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
