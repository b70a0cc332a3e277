#pragma once
// The clip playback benchmark's frame written directly in OpenGL: per track a
// looping movie (RawClipDecoder), its newest picture uploaded once into a
// texture kept for it (BGRA rows, or Hap's DXT1 blocks sampled as they are),
// drawn into the track's target, then the master cleared once and every track
// added into it at the track's opacity. A track whose picture has not changed
// keeps its target as it is. Main thread, the context current.
#include "bench/RawGl.h"
#include "bench/engine/RawClipDecoder.h"

#include <memory>
#include <string>
#include <vector>

class RawGlClips {
public:
    RawGlClips(int width, int height, const std::vector<std::string>& paths)
        : width(width), height(height),
          // Straight alpha made premultiplied, as the engine draws a clip.
          show(raw_gl::passVertex(true), "#version 150\n"
                                         "uniform sampler2D tex0;\n"
                                         "in vec2 texCoord;\n"
                                         "out vec4 outColor;\n"
                                         "void main() {\n"
                                         "    vec4 c = texture(tex0, texCoord);\n"
                                         "    outColor = vec4(c.rgb * c.a, c.a);\n"
                                         "}\n"),
          mix(raw_gl::passVertex(false), raw_gl::mixFragment),
          master(width, height)
    {
        glUseProgram(mix.id);
        glUniform1f(mix.uniform("opacity"), 1.0f); // a fader at 0 dB
        for (const std::string& path : paths) {
            auto track = std::make_unique<Track>(width, height, path);
            const auto& d = *track->decoder;
            track->texture = d.isHap() ? raw_gl::makeTexture(GL_COMPRESSED_RGB_S3TC_DXT1_EXT, d.pictureWidth(),
                                                             d.pictureHeight(), d.pictureWidth() * d.pictureHeight() / 2)
                                       // Unsized: stored as the BGRA rows come, so no swizzle per upload.
                                       : raw_gl::makeTexture(GL_RGBA, d.pictureWidth(), d.pictureHeight());
            tracks.push_back(std::move(track));
        }
    }
    ~RawGlClips()
    {
        for (const auto& track : tracks)
            glDeleteTextures(1, &track->texture);
    }
    RawGlClips(const RawGlClips&) = delete;
    RawGlClips& operator=(const RawGlClips&) = delete;

    void draw()
    {
        glViewport(0, 0, width, height);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_BLEND);
        glActiveTexture(GL_TEXTURE0);
        glBindVertexArray(quad.array);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glUseProgram(show.id);
        for (const auto& track : tracks) {
            if (!track->decoder->take(track->picture))
                continue;
            const auto& d = *track->decoder;
            const auto& picture = track->picture;
            glBindTexture(GL_TEXTURE_2D, track->texture);
            if (d.isHap()) {
                glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, d.pictureWidth(), d.pictureHeight(),
                                          GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GLsizei(picture.bytes.size()),
                                          picture.bytes.data());
            } else {
                glPixelStorei(GL_UNPACK_ROW_LENGTH, picture.stride / 4);
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, d.pictureWidth(), d.pictureHeight(), GL_BGRA,
                                GL_UNSIGNED_BYTE, picture.bytes.data());
            }
            // The picture covers the target, blending off: nothing to clear first.
            glBindFramebuffer(GL_FRAMEBUFFER, track->target.framebuffer);
            raw_gl::Quad::draw();
        }
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);

        glBindFramebuffer(GL_FRAMEBUFFER, master.framebuffer);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        glBlendFunc(GL_ONE, GL_ONE);
        glUseProgram(mix.id);
        for (const auto& track : tracks) {
            glBindTexture(GL_TEXTURE_2D, track->target.texture);
            raw_gl::Quad::draw();
        }
        glDisable(GL_BLEND);
    }

private:
    struct Track {
        Track(int width, int height, const std::string& path)
            : decoder(std::make_unique<RawClipDecoder>(path)), target(width, height)
        {
        }
        std::unique_ptr<RawClipDecoder> decoder;
        raw_gl::Target target;
        GLuint texture = 0;
        RawClipDecoder::Picture picture;
    };
    int width, height;
    raw_gl::Quad quad;
    raw_gl::Program show, mix;
    raw_gl::Target master;
    std::vector<std::unique_ptr<Track>> tracks;
};
