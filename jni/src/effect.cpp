#include "effect.h"

#include <SDL.h>
#include <glm/gtc/type_ptr.hpp>

#include <cassert>
#include <vector>

namespace {

constexpr size_t readChunkSize = 256;
constexpr GLsizei linkLogSize = 1024;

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
        SDL_Log("Error linking shader program: '%s'\n", log.data());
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
    SDL_RWops* const file = SDL_RWFromFile(fileName.c_str(), "r");
    if (file == nullptr) {
        SDL_Log("Could not open shader file %s", fileName.c_str());
        return {};
    }
    std::string text;
    char chunk[readChunkSize];
    size_t count = 0;
    while ((count = SDL_RWread(file, chunk, 1, sizeof chunk)) > 0)
        text.append(chunk, count);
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
    if (logLength > 0) {
        std::vector<char> log(static_cast<size_t>(logLength));
        glGetShaderInfoLog(shader, logLength, &logLength, log.data());
        SDL_Log("Shader compile log:\n%s", log.data());
    }

    GLint status = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == 0)
        SDL_Log("Failed to compile shader: %s\n", source.c_str());
    return status;
}

void Effect::logProgramInfo(const std::string& title)
{
    GLint length = 0;
    glGetProgramiv(id, GL_INFO_LOG_LENGTH, &length);
    if (length > 0) {
        std::vector<char> log(static_cast<size_t>(length));
        glGetProgramInfoLog(id, length, &length, log.data());
        SDL_Log("%s:\n%s", title.c_str(), log.data());
    }
}
