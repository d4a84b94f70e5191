#include "effect.h"

#include <SDL.h>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cassert>
#include <filesystem>
#include <optional>
#include <vector>

namespace {

constexpr size_t readChunkSize = 256;
constexpr GLsizei linkLogSize = 1024;
// Far above any real shader. A path to something endless (a device, a file
// that grows) or huge must not fill the memory: it is refused instead.
constexpr int shaderFileLimitMiB = 16;
constexpr size_t shaderFileLimit = size_t{shaderFileLimitMiB} * 1024 * 1024;

std::string tooLarge(const std::string& fileName)
{
    return "Could not read shader file " + fileName + ": larger than " +
           std::to_string(shaderFileLimitMiB) + " MiB";
}

// Whether the file may be read, judged before it is opened: opening a FIFO
// would block, and a device would deliver bytes without end. Nothing when it
// is refused, with why in `refusal`; else what it says of its length, 0 when
// it says nothing. A path that is not there passes, so that opening it
// reports it as missing.
std::optional<size_t> readableSize(const std::string& fileName, std::string& refusal)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_type type = fs::status(fileName, error).type();
    if (type == fs::file_type::not_found || type == fs::file_type::none)
        return 0;
    if (type != fs::file_type::regular) {
        refusal = "Could not read shader file " + fileName + ": not a regular file";
        return std::nullopt;
    }
    const std::uintmax_t length = fs::file_size(fileName, error);
    if (error)
        return 0;
    if (length > shaderFileLimit) {
        refusal = tooLarge(fileName);
        return std::nullopt;
    }
    return static_cast<size_t>(length);
}

// Appends a chunk, growing the text as a string would but never past the
// limit, so that a file that turns out longer than it said holds no more.
bool appendWithinLimit(std::string& text, const char* chunk, size_t count)
{
    if (count > shaderFileLimit - text.size())
        return false;
    if (text.size() + count > text.capacity())
        text.reserve(std::min(std::max(2 * text.capacity(), text.size() + count), shaderFileLimit));
    text.append(chunk, count);
    return true;
}

} // namespace

Effect::~Effect()
{
    if (id != 0)
        glDeleteProgram(id);
}

void Effect::load(const std::string& vertexFile, const std::string& fragmentFile)
{
    assert(id == 0);
    id = glCreateProgram();

    // A failed compile leaves the program without shaders: linking, the
    // uniform lookups and validation then all fail and nothing is drawn.
    GLuint vertex = 0;
    if (compileShader(readFile(vertexFile), GL_VERTEX_SHADER, vertex) != GL_TRUE)
        return;
    GLuint fragment = 0;
    if (compileShader(readFile(fragmentFile), GL_FRAGMENT_SHADER, fragment) != GL_TRUE)
        return;

    glAttachShader(id, vertex);
    glAttachShader(id, fragment);
    glBindAttribLocation(id, 0, "position");
    glLinkProgram(id);

    GLint success = 0;
    glGetProgramiv(id, GL_LINK_STATUS, &success);
    if (success == 0) {
        std::vector<char> log(linkLogSize);
        glGetProgramInfoLog(id, linkLogSize, nullptr, log.data());
        logFailure("Error linking shader program: '" + std::string(log.data()) + "'\n");
    }

    projectionLocation = glGetUniformLocation(id, "projectionMatrix");
    modelViewLocation = glGetUniformLocation(id, "modelViewMatrix");
}

void Effect::validate()
{
    assert(id != 0);
    glValidateProgram(id);
    GLint status = 0;
    glGetProgramiv(id, GL_VALIDATE_STATUS, &status);
    if (status == 0)
        logProgramInfo("Programm validation failed");
    valid = (status == GL_TRUE);
}

void Effect::use()
{
    assert(id != 0);
    glUseProgram(id);
}

void Effect::setProjectionMatrix(const glm::mat4& m)
{
    glUniformMatrix4fv(projectionLocation, 1, GL_FALSE, glm::value_ptr(m));
}

void Effect::setModelViewMatrix(const glm::mat4& m)
{
    glUniformMatrix4fv(modelViewLocation, 1, GL_FALSE, glm::value_ptr(m));
}

void Effect::setUniform(const std::string& name, const glm::vec3& value)
{
    const GLint location = glGetUniformLocation(id, name.c_str());
    if (location == -1)
        SDL_Log("Could not bind uniform %s\n", name.c_str());
    glUniform3f(location, value.x, value.y, value.z);
}

void Effect::unuse()
{
    glUseProgram(0);
}

std::string Effect::readFile(const std::string& fileName)
{
    std::string refusal;
    const std::optional<size_t> size = readableSize(fileName, refusal);
    if (!size) {
        logFailure(refusal);
        return {};
    }
    SDL_RWops* const file = SDL_RWFromFile(fileName.c_str(), "r");
    if (file == nullptr) {
        logFailure("Could not open shader file " + fileName);
        return {};
    }
    // The size is a hint, not a promise: a file may grow, and those in /proc
    // say 0 whatever they hold.
    std::string text;
    text.reserve(*size);
    char chunk[readChunkSize];
    size_t count = 0;
    while ((count = SDL_RWread(file, chunk, 1, sizeof chunk)) > 0) {
        if (!appendWithinLimit(text, chunk, count)) {
            logFailure(tooLarge(fileName));
            text = std::string();
            break;
        }
    }
    SDL_RWclose(file);
    return text;
}

GLint Effect::compileShader(const std::string& source, GLenum type, GLuint& shader)
{
    shader = glCreateShader(type);
    const GLchar* const text = source.data();
    const auto length = static_cast<GLint>(source.size());
    glShaderSource(shader, 1, &text, &length);
    glCompileShader(shader);

    GLint logLength = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &logLength);
    std::string compileLog;
    if (logLength > 0) {
        std::vector<char> log(static_cast<size_t>(logLength));
        glGetShaderInfoLog(shader, logLength, &logLength, log.data());
        compileLog = "Shader compile log:\n" + std::string(log.data());
        SDL_Log("%s", compileLog.c_str());
    }

    GLint status = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == 0) {
        // The compiler's words say why, where it gave some: they were
        // logged before it was known that they tell of a failure.
        if (firstFailure.empty())
            firstFailure = compileLog;
        // The source as far as its first NUL, as the log has always shown it.
        logFailure("Failed to compile shader: " + std::string(source.c_str()) + "\n");
    }
    return status;
}

void Effect::logProgramInfo(const std::string& title)
{
    GLint length = 0;
    glGetProgramiv(id, GL_INFO_LOG_LENGTH, &length);
    if (length > 0) {
        std::vector<char> log(static_cast<size_t>(length));
        glGetProgramInfoLog(id, length, &length, log.data());
        logFailure(title + ":\n" + log.data());
    }
}

void Effect::logFailure(const std::string& message)
{
    SDL_Log("%s", message.c_str());
    if (firstFailure.empty())
        firstFailure = message;
}
