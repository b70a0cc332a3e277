#pragma once
// The compositor benchmark's frame (EightTrackSet.h) written directly in
// OpenGL, as a hand-written program would draw it: per track the instrument's
// fill (a clear of the track's picture), brightness and contrast into the
// track's second target, then the master cleared once and every track added
// into it at the track's opacity. Each target is cleared or drawn over once
// per frame, the master is bound once, and state is set once per frame.
// Main thread, the context current.
#include "bench/RawGl.h"

#include <memory>
#include <vector>

class RawGlCompositor {
public:
    RawGlCompositor(int width, int height, int tracks)
        : width(width), height(height),
          effect(raw_gl::passVertex(false), "#version 150\n"
                                            "uniform sampler2D tex0;\n"
                                            "uniform float contrast;\n"
                                            "uniform float brightness;\n"
                                            "in vec2 texCoord;\n"
                                            "out vec4 outColor;\n"
                                            "void main() {\n"
                                            "    vec4 c = texture(tex0, texCoord);\n"
                                            "    outColor = vec4(mix(vec3(0.62), c.rgb, contrast), c.a) * brightness;\n"
                                            "}\n"),
          mix(raw_gl::passVertex(false), raw_gl::mixFragment),
          master(width, height)
    {
        for (int i = 0; i < tracks; ++i)
            pictures.push_back({std::make_unique<raw_gl::Target>(width, height),
                                std::make_unique<raw_gl::Target>(width, height)});
        glUseProgram(effect.id);
        glUniform1f(effect.uniform("brightness"), 0.9f);
        glUniform1f(effect.uniform("contrast"), 1.1f);
        glUseProgram(mix.id);
        glUniform1f(mix.uniform("opacity"), 1.0f); // a fader at 0 dB
    }

    void draw()
    {
        glViewport(0, 0, width, height);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_BLEND);
        glActiveTexture(GL_TEXTURE0);
        glBindVertexArray(quad.array);
        glUseProgram(effect.id);
        glClearColor(0.1f, 0.05f, 0.02f, 1.0f);
        for (const Track& track : pictures) {
            glBindFramebuffer(GL_FRAMEBUFFER, track.filled->framebuffer);
            glClear(GL_COLOR_BUFFER_BIT);
            // The pass covers its target, blending off: nothing to clear first.
            glBindFramebuffer(GL_FRAMEBUFFER, track.processed->framebuffer);
            glBindTexture(GL_TEXTURE_2D, track.filled->texture);
            raw_gl::Quad::draw();
        }

        glBindFramebuffer(GL_FRAMEBUFFER, master.framebuffer);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        glBlendFunc(GL_ONE, GL_ONE);
        glUseProgram(mix.id);
        for (const Track& track : pictures) {
            glBindTexture(GL_TEXTURE_2D, track.processed->texture);
            raw_gl::Quad::draw();
        }
        glDisable(GL_BLEND);
    }

    GLuint masterTexture() const { return master.texture; }

private:
    struct Track {
        std::unique_ptr<raw_gl::Target> filled, processed;
    };
    int width, height;
    raw_gl::Quad quad;
    raw_gl::Program effect, mix;
    raw_gl::Target master;
    std::vector<Track> pictures;
};
