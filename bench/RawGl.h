#pragma once
// Building blocks of the raw GL references the engine benchmarks are compared
// with: what a hand-written OpenGL 3.2 program needs for full-screen passes
// and nothing more. Made and destroyed with the context current, main thread.
#include <epoxy/gl.h>

#include <stdexcept>
#include <string>

namespace raw_gl {

// A full-screen pass: texture coordinates 0-1 from bottom left, or from top
// left when `flipY` (pictures whose rows are stored top first).
inline std::string passVertex(bool flipY)
{
    return std::string("#version 150\n"
                       "in vec2 position;\n"
                       "out vec2 texCoord;\n"
                       "void main() {\n"
                       "    texCoord = position * 0.5 + 0.5;\n") +
           (flipY ? "    texCoord.y = 1.0 - texCoord.y;\n" : "") +
           "    gl_Position = vec4(position, 0.0, 1.0);\n"
           "}\n";
}

// A track blended into its output at an opacity, as the compositor's additive mix.
inline constexpr const char* mixFragment = "#version 150\n"
                                           "uniform sampler2D tex0;\n"
                                           "uniform float opacity;\n"
                                           "in vec2 texCoord;\n"
                                           "out vec4 outColor;\n"
                                           "void main() { outColor = texture(tex0, texCoord) * opacity; }\n";

inline GLuint compile(GLenum stage, const std::string& source)
{
    const GLuint shader = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof log - 1, nullptr, log);
        glDeleteShader(shader);
        throw std::runtime_error(std::string("shader: ") + log);
    }
    return shader;
}

// The vertex array's attribute 0 is "position".
struct Program {
    GLuint id = 0;

    Program(const std::string& vertex, const std::string& fragment)
    {
        const GLuint vs = compile(GL_VERTEX_SHADER, vertex), fs = compile(GL_FRAGMENT_SHADER, fragment);
        id = glCreateProgram();
        glAttachShader(id, vs);
        glAttachShader(id, fs);
        glBindAttribLocation(id, 0, "position");
        glLinkProgram(id);
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint ok = 0;
        glGetProgramiv(id, GL_LINK_STATUS, &ok);
        if (!ok)
            throw std::runtime_error("program did not link");
        // Samplers read unit 0 unless set otherwise.
        glUseProgram(id);
        glUniform1i(glGetUniformLocation(id, "tex0"), 0);
    }
    ~Program() { glDeleteProgram(id); }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    GLint uniform(const char* name) const { return glGetUniformLocation(id, name); }
};

// Two triangles covering the target; bound once, drawn by every pass.
struct Quad {
    GLuint array = 0, buffer = 0;

    Quad()
    {
        const float corners[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
        glGenVertexArrays(1, &array);
        glBindVertexArray(array);
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    }
    ~Quad()
    {
        glDeleteBuffers(1, &buffer);
        glDeleteVertexArrays(1, &array);
    }
    Quad(const Quad&) = delete;
    Quad& operator=(const Quad&) = delete;

    static void draw() { glDrawArrays(GL_TRIANGLE_STRIP, 0, 4); }
};

// An RGBA8 texture, or with `compressedBytes` one of that compressed format.
inline GLuint makeTexture(GLenum internalFormat, int width, int height, int compressedBytes = 0)
{
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    if (compressedBytes > 0)
        glCompressedTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, compressedBytes, nullptr);
    else
        glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    return texture;
}

// An 8-bit render target and the texture it draws into, made transparent black.
struct Target {
    GLuint texture = 0, framebuffer = 0;

    Target(int width, int height) : texture(makeTexture(GL_RGBA8, width, height))
    {
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            throw std::runtime_error("render target incomplete");
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    ~Target()
    {
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &texture);
    }
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;
};

} // namespace raw_gl
