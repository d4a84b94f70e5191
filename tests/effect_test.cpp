#include "bounded.h"
#include "effect.h"
#include "glcontext.h"
#include "logcapture.h"
#include "program.h"

#include <GL/glew.h>
#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// The most of a shader file that is read; one byte more is refused.
constexpr size_t shaderFileLimit = 16 * 1024 * 1024;

const std::string vertexSource = "#version 330 compatibility\n"
                                 "in vec3 position;\n"
                                 "uniform mat4 projectionMatrix;\n"
                                 "uniform mat4 modelViewMatrix;\n"
                                 "void main()\n"
                                 "{\n"
                                 "    gl_Position = projectionMatrix * modelViewMatrix *\n"
                                 "                  vec4(position, 1.0);\n"
                                 "}\n";

const std::string fragmentSource = "#version 330 compatibility\n"
                                   "uniform vec3 color;\n"
                                   "out vec4 fragColor;\n"
                                   "void main()\n"
                                   "{\n"
                                   "    fragColor = vec4(color, 1.0);\n"
                                   "}\n";

const std::string colourlessFragment = "#version 330 compatibility\n"
                                       "out vec4 fragColor;\n"
                                       "void main() { fragColor = vec4(1.0); }\n";

// Compiles, but a stage without main does not link.
const std::string mainlessFragment = "#version 330 compatibility\n"
                                     "out vec4 fragColor;\n"
                                     "void paint() { fragColor = vec4(1.0); }\n";

const std::string brokenVertex = "#version 330 compatibility\n"
                                 "void main() { gl_Position = vec4(0.0) }\n";

// A text outside the program must never become a format.
const std::string formatVertex = "#version 330 compatibility\n"
                                 "// %s %n %x\n"
                                 "void main() { %s %n %x }\n";

std::string withLineEnds(std::string text, const std::string& end)
{
    std::string out;
    for (const char c : text)
        out += c == '\n' ? end : std::string(1, c);
    return out;
}

// The source followed by a comment that brings it to exactly `size` bytes.
std::string paddedTo(const std::string& source, size_t size)
{
    std::string text = source + "//";
    for (size_t i = 0; text.size() + 1 < size; ++i)
        text += static_cast<char>('a' + i % 26);
    return text + "\n";
}

// SDL drops one trailing newline of a message (with a carriage return before it).
std::string logged(std::string message)
{
    if (!message.empty() && message.back() == '\n') {
        message.pop_back();
        if (!message.empty() && message.back() == '\r')
            message.pop_back();
    }
    return message;
}

// What the driver says about this source, from a shader object of our own.
Lines compileLines(GLenum type, const std::string& source)
{
    const GLuint shader = glCreateShader(type);
    const GLchar* text = source.data();
    const auto length = static_cast<GLint>(source.size());
    glShaderSource(shader, 1, &text, &length);
    glCompileShader(shader);
    GLint status = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    GLint logLength = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &logLength);
    std::string log(static_cast<size_t>(logLength), '\0');
    if (logLength > 0)
        glGetShaderInfoLog(shader, logLength, nullptr, log.data());
    glDeleteShader(shader);
    log.resize(log.find('\0') == std::string::npos ? log.size() : log.find('\0'));
    Lines lines;
    if (logLength > 0)
        lines.push_back(logged("Shader compile log:\n" + log));
    if (status == 0)
        lines.push_back(logged("Failed to compile shader: " + source + "\n"));
    return lines;
}

std::string programLog(GLuint program)
{
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<size_t>(length), '\0');
    if (length > 0)
        glGetProgramInfoLog(program, length, nullptr, log.data());
    return log.substr(0, log.find('\0'));
}

struct ShaderText {
    GLenum type;
    std::string source;
};

std::vector<ShaderText> attachedShaders(GLuint program)
{
    GLuint shaders[4] = {};
    GLsizei count = 0;
    glGetAttachedShaders(program, 4, &count, shaders);
    std::vector<ShaderText> out;
    for (GLsizei i = 0; i < count; ++i) {
        GLint type = 0;
        glGetShaderiv(shaders[i], GL_SHADER_TYPE, &type);
        GLint length = 0;
        glGetShaderiv(shaders[i], GL_SHADER_SOURCE_LENGTH, &length);
        std::string text(static_cast<size_t>(length), '\0');
        glGetShaderSource(shaders[i], length, nullptr, text.data());
        if (!text.empty())
            text.pop_back(); // the terminating NUL
        out.push_back({static_cast<GLenum>(type), text});
    }
    return out;
}

Lines operator+(Lines a, const Lines& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct EffectCase {
    const char* name;
    std::optional<std::string> vertex; // nothing: no file
    std::optional<std::string> fragment;
    bool valid;
    // The log of load, then of validate; both may read the program's state.
    std::function<Lines(const EffectCase&, GLuint program)> loadLines;
    std::function<Lines(GLuint program)> validateLines;
    bool hasColour = true;
};

Lines compiledPair(const EffectCase& c, GLuint /*program*/)
{
    return compileLines(GL_VERTEX_SHADER, *c.vertex) +
           compileLines(GL_FRAGMENT_SHADER, *c.fragment);
}

// A vertex shader that does not compile stops the load there.
Lines vertexCompileFailed(const EffectCase& c, GLuint /*program*/)
{
    return compileLines(GL_VERTEX_SHADER, *c.vertex);
}

Lines nothing(GLuint /*program*/)
{
    return {};
}

Lines validationFailed(GLuint program)
{
    const std::string log = programLog(program);
    if (log.empty())
        return {};
    return {logged("Programm validation failed:\n" + log)};
}

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const EffectCase& c, std::ostream* out)
{
    *out << c.name;
}

std::string nameOf(const ::testing::TestParamInfo<EffectCase>& info)
{
    return info.param.name;
}

const EffectCase cases[] = {
    {"ValidPair", vertexSource, fragmentSource, true, compiledPair, nothing},
    {"VertexFileMissing", std::nullopt, fragmentSource, false,
     [](const EffectCase&, GLuint) {
         return Lines{"Could not open shader file vertex.glsl"} +
                compileLines(GL_VERTEX_SHADER, "");
     },
     validationFailed},
    {"FragmentFileMissing", vertexSource, std::nullopt, false,
     [](const EffectCase& c, GLuint) {
         return compileLines(GL_VERTEX_SHADER, *c.vertex) +
                Lines{"Could not open shader file frag.glsl"} +
                compileLines(GL_FRAGMENT_SHADER, "");
     },
     validationFailed},
    {"CompileError", brokenVertex, fragmentSource, false, vertexCompileFailed, validationFailed},
    {"FormatCharactersLoggedVerbatim", formatVertex, fragmentSource, false, vertexCompileFailed,
     validationFailed},
    {"LinkError", vertexSource, mainlessFragment, false,
     [](const EffectCase& c, GLuint program) {
         return compiledPair(c, program) +
                Lines{logged("Error linking shader program: '" + programLog(program) + "'\n")};
     },
     validationFailed},
    {"ColourMissing", vertexSource, colourlessFragment, true, compiledPair, nothing, false},
    {"Exactly256Bytes", paddedTo(vertexSource, 256), paddedTo(fragmentSource, 256), true,
     compiledPair, nothing},
    {"Exactly512Bytes", paddedTo(vertexSource, 512), paddedTo(fragmentSource, 512), true,
     compiledPair, nothing},
    {"SeveralKiB", paddedTo(vertexSource, 5000), paddedTo(fragmentSource, 9 * 1024 + 3), true,
     compiledPair, nothing},
    {"CrlfLineEnds", withLineEnds(vertexSource, "\r\n"), withLineEnds(fragmentSource, "\r\n"), true,
     compiledPair, nothing},
    {"VertexExactlyTheLimit", paddedTo(vertexSource, shaderFileLimit), fragmentSource, true,
     compiledPair, nothing},
};

class EffectLoad : public GLTest, public ::testing::WithParamInterface<EffectCase> {};

TEST_P(EffectLoad, LogsAndValidatesAsTheFilesDeserve)
{
    const EffectCase& c = GetParam();
    TempDir dir;
    if (c.vertex)
        dir.write("vertex.glsl", *c.vertex);
    if (c.fragment)
        dir.write("frag.glsl", *c.fragment);
    const WorkingDirectory inDir(dir.path());

    GLuint program = 0;
    {
        LogCapture log;
        Effect effect;
        effect.load("vertex.glsl", "frag.glsl");
        program = effect.getId();
        ASSERT_NE(program, 0u);
        EXPECT_EQ(log.lines(), c.loadLines(c, program)) << "load";
        Lines written = log.lines();

        log.clear();
        effect.validate();
        EXPECT_EQ(effect.isValid(), c.valid);
        EXPECT_EQ(log.lines(), c.validateLines(program)) << "validate";
        written = written + log.lines();

        // What a page is told of a program that is not valid: a message that
        // said why, as it was logged.
        if (c.valid) {
            EXPECT_EQ(effect.getFirstFailure(), "");
        } else {
            EXPECT_NE(std::find(written.begin(), written.end(), logged(effect.getFirstFailure())),
                      written.end())
                << "\"" << effect.getFirstFailure() << "\" is none of\n"
                << ::testing::PrintToString(written);
        }

        // Whatever was linked holds exactly the bytes of the files.
        const auto shaders = attachedShaders(program);
        if (c.valid) {
            ASSERT_EQ(shaders.size(), 2u);
            for (const ShaderText& shader : shaders)
                EXPECT_EQ(shader.source, shader.type == GL_VERTEX_SHADER ? *c.vertex : *c.fragment);
            EXPECT_EQ(glGetAttribLocation(program, "position"), 0);
            EXPECT_NE(glGetUniformLocation(program, "projectionMatrix"), -1);
            EXPECT_NE(glGetUniformLocation(program, "modelViewMatrix"), -1);

            log.clear();
            effect.use();
            effect.setUniform("color", glm::vec3(0.25f, 0.5f, 0.75f));
            effect.setUniform("color", glm::vec3(0.25f, 0.5f, 0.75f));
            effect.unuse();
            const Lines missing(2, "Could not bind uniform color");
            EXPECT_EQ(log.lines(), c.hasColour ? Lines{} : missing) << "setUniform";
        }
    }
    EXPECT_EQ(glIsProgram(program), GL_FALSE) << "the program outlived its Effect";
}

INSTANTIATE_TEST_SUITE_P(Files, EffectLoad, ::testing::ValuesIn(cases), nameOf);

// Death tests here run in a fresh run of the test program (the "threadsafe"
// style), which makes a GL context of its own; a forked copy of this process
// would lack the driver's threads.
class GLDeathTest : public GLTest {
  protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        GLTest::SetUp();
    }

    const OwnTemporaryFolder childrensFolders;
};

// Whatever a made file needs while it is read; released after the load.
using Keep = std::shared_ptr<void>;

// A vertex path that must not be read: what it is, and the reason logged.
struct RefusedCase {
    const char* name;
    std::function<Keep(const TempDir&, const std::string& path)> make;
    const char* reason;
};

void PrintTo(const RefusedCase& c, std::ostream* out)
{
    *out << c.name;
}

Keep linkTo(const std::string& target, const std::string& path)
{
    std::filesystem::create_symlink(target, path);
    return {};
}

// Keeps one file under a path of some 4000 characters mapped a few thousand
// times, so that /proc/self/maps, which says it is empty, reads as more than
// the limit of plain text: a line per mapping, each naming the file. (An
// environment cannot be that large: the kernel caps a process's arguments and
// environment together at 6 MiB whatever its stack limit.)
class ManyMappings {
  public:
    explicit ManyMappings(const std::string& dir)
    {
        std::string path = dir;
        const std::string folder(200, 'm');
        while (path.size() + 1 + folder.size() + 1 + folder.size() < 4000) {
            path += "/" + folder;
            std::filesystem::create_directory(path);
        }
        path += "/" + folder;
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            throw std::system_error(errno, std::generic_category(), "creating the mapped file");
        // Every mapping starts at offset 0, so neighbours never merge into one
        // line; each line is longer than the path, so these are past the limit.
        for (size_t bytes = 0; bytes <= shaderFileLimit + shaderFileLimit / 16;
             bytes += path.size()) {
            void* const at = mmap(nullptr, pageSize, PROT_READ, MAP_PRIVATE, fd, 0);
            if (at == MAP_FAILED) {
                const int error = errno;
                close(fd);
                throw std::system_error(error, std::generic_category(), "mapping the file");
            }
            mappings.push_back(at);
        }
        close(fd);
    }
    ~ManyMappings()
    {
        for (void* at : mappings)
            munmap(at, pageSize);
    }
    ManyMappings(const ManyMappings&) = delete;
    ManyMappings& operator=(const ManyMappings&) = delete;

  private:
    const size_t pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::vector<void*> mappings;
};

const RefusedCase refusedCases[] = {
    {"OneByteOverTheLimit",
     [](const TempDir& dir, const std::string&) {
         dir.write("vertex.glsl", paddedTo(vertexSource, shaderFileLimit + 1));
         return Keep{};
     },
     "larger than 16 MiB"},
    // Says it is 16 GiB long and holds nothing: refused on what it says.
    {"SparseAndHuge",
     [](const TempDir& dir, const std::string& path) {
         dir.write("vertex.glsl", "");
         std::filesystem::resize_file(path, std::uintmax_t{16} << 30);
         return Keep{};
     },
     "larger than 16 MiB"},
    // A regular file that says it is empty and reads without end: refused
    // once it has given more than the limit.
    {"EndlessBehindASizeOfZero",
     [](const TempDir&, const std::string& path) { return linkTo("/proc/self/pagemap", path); },
     "larger than 16 MiB"},
    // The same with text rather than NUL bytes, which would compile to a log
    // of its own if what was read before the limit were kept.
    {"TextPastTheLimitBehindASizeOfZero",
     [](const TempDir& dir, const std::string& path) {
         Keep mappings = std::make_shared<ManyMappings>(dir.path());
         linkTo("/proc/self/maps", path);
         return mappings;
     },
     "larger than 16 MiB"},
    {"LinkToDevZero",
     [](const TempDir&, const std::string& path) { return linkTo("/dev/zero", path); },
     "not a regular file"},
    // Opening a FIFO waits for a writer that never comes.
    {"Fifo",
     [](const TempDir&, const std::string& path) {
         mkfifo(path.c_str(), 0600);
         return Keep{};
     },
     "not a regular file"},
    {"Folder",
     [](const TempDir&, const std::string& path) {
         std::filesystem::create_directory(path);
         return Keep{};
     },
     "not a regular file"},
};

// A refusal that stopped working would read on until the memory is gone, or
// wait in open for ever: each case runs in a process of its own that is
// ended, failing the case, far before either.
constexpr Bounds refusedCaseBounds{1024 * 1024, 5.0};

// The lines, each cut short: a wrongly kept file would otherwise be shown whole.
std::string shown(const Lines& lines)
{
    constexpr size_t most = 160;
    std::string out;
    for (const std::string& line : lines)
        if (line.size() <= most)
            out += "  \"" + line + "\"\n";
        else
            out += "  \"" + line.substr(0, most) + "\" ... (" + std::to_string(line.size()) +
                   " bytes)\n";
    return out;
}

// Makes the case's files in `dir` and loads them; what went other than it
// should, or nothing.
std::string refusalMismatch(const RefusedCase& c, const TempDir& dir)
{
    const Keep keep = c.make(dir, dir.path() + "/vertex.glsl");
    dir.write("frag.glsl", fragmentSource);
    const WorkingDirectory inDir(dir.path());

    LogCapture log;
    Effect effect;
    effect.load("vertex.glsl", "frag.glsl");
    const Lines expected =
        Lines{std::string("Could not read shader file vertex.glsl: ") + c.reason} +
        compileLines(GL_VERTEX_SHADER, "");
    std::string mismatch;
    if (log.lines() != expected)
        mismatch += "load logged\n" + shown(log.lines()) + "instead of\n" + shown(expected);
    if (effect.getFirstFailure() != expected.front())
        mismatch += "the first failure kept is \"" + effect.getFirstFailure() + "\"\n";
    effect.validate();
    if (effect.isValid())
        mismatch += "the program is valid\n";
    return mismatch;
}

class EffectRefusesFile : public GLDeathTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(EffectRefusesFile, LogsWhyAndCompilesTheEmptyText)
{
    const RefusedCase& c = GetParam();
    EXPECT_EXIT(
        {
            const TempDir dir;
            exitWithinBounds(
                refusedCaseBounds, [&] { return refusalMismatch(c, dir); },
                [&] {
                    std::error_code ignored;
                    std::filesystem::remove_all(dir.path(), ignored);
                });
        },
        ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Files, EffectRefusesFile, ::testing::ValuesIn(refusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

class EffectDeathTest : public GLDeathTest {};

TEST_F(EffectDeathTest, LoadingTwiceIsAProgrammingError)
{
    TempDir dir;
    const WorkingDirectory inDir(dir.path());
    const LogCapture log;
    EXPECT_DEATH(
        {
            Effect effect;
            effect.load("vertex.glsl", "frag.glsl");
            effect.load("vertex.glsl", "frag.glsl");
        },
        "id == 0");
}

TEST_F(EffectDeathTest, ValidateOrUseBeforeLoadIsAProgrammingError)
{
    EXPECT_DEATH(Effect().validate(), "id != 0");
    EXPECT_DEATH(Effect().use(), "id != 0");
}

} // namespace
