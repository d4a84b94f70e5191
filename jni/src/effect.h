#pragma once

#include <GL/glew.h>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <string>

// The one shader program the scene is drawn with. A program that fails to
// load or validate is logged and left invalid; the scene then draws nothing.
class Effect {
  public:
    Effect() = default;
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;
    ~Effect();

    void load(const std::string& vertexFile, const std::string& fragmentFile);
    void validate();
    bool isValid() const { return valid; }
    // The first message that told why the program is not valid, as it was
    // logged; empty while nothing failed, or when only a validation with an
    // empty log did.
    const std::string& getFirstFailure() const { return firstFailure; }

    void use();
    void setProjectionMatrix(const glm::mat4& m);
    void setModelViewMatrix(const glm::mat4& m);
    void setUniform(const std::string& name, const glm::vec3& value);
    void unuse();

    GLuint getId() const { return id; }

  private:
    std::string readFile(const std::string& fileName);
    GLint compileShader(const std::string& source, GLenum type, GLuint& shader);
    void logProgramInfo(const std::string& title);
    // Logs a message that says why the program cannot be valid, and keeps it
    // if it is the first.
    void logFailure(const std::string& message);

    GLuint id = 0;
    GLint projectionLocation = -1;
    GLint modelViewLocation = -1;
    bool valid = false;
    std::string firstFailure;
};
