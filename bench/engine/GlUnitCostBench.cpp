// What one piece of a frame costs on this machine's GL at 1920x1080, to price
// the differences between the engine's frames and the raw GL references
// (CompositorBench.cpp, ClipPlaybackBench.cpp): a clear, a full-screen pass
// from an RGBA8 texture or from DXT1 blocks, a pass after a clear of its
// target, an upload of BGRA rows or of DXT1 blocks, and a track's pass and
// its mix into the master with the master bound once for all tracks or bound
// again after each track's pass. For decoded pictures: BGRA rows into a
// texture stored as BGRA (as the engine's frame texture pool makes them; the
// RGBA8 texture above converts each pixel), from memory or from a
// pixel-unpack buffer (does the copy leave the calling thread?), and the
// 4:2:0 planes with the pass that turns them into RGBA. An iteration does its piece once on each of
// 8 targets and waits for the GPU; the counters are per piece.
#include "bench/Interleaved.h"
#include "bench/RawGl.h"
#include "bench/ThreadCpu.h"
#include "platform/gl/EglHeadlessContext.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kPieces = 8;
constexpr int kDxt1Bytes = kWidth * kHeight / 2;

enum class Piece {
    Clear,
    Pass,
    PassBlendedOverNothing,
    ClearThenPass,
    PassFromDxt1,
    UploadBgra,
    UploadBgraStoredBgra,
    UploadBgraStoredBgraFromBuffer,
    UploadDxt1,
    UploadYuvPlanes,
    PassFromYuvPlanes,
    MixBoundOnce,
    MixBoundPerTrack
};

void context()
{
    // Kept until exit: Mesa's teardown at exit is not worth racing.
    static auto* made = new platform::EglHeadlessContext();
    (void)made;
}

struct Scene {
    raw_gl::Quad quad;
    raw_gl::Program copy{raw_gl::passVertex(false), "#version 150\n"
                                                     "uniform sampler2D tex0;\n"
                                                     "in vec2 texCoord;\n"
                                                     "out vec4 outColor;\n"
                                                     "void main() { outColor = texture(tex0, texCoord); }\n"};
    // BT.709, video range, as the scaler converts H.264 pictures.
    raw_gl::Program yuv{raw_gl::passVertex(false),
                        "#version 150\n"
                        "uniform sampler2D tex0, tex1, tex2;\n"
                        "in vec2 texCoord;\n"
                        "out vec4 outColor;\n"
                        "void main() {\n"
                        "    float y = 1.1644 * (texture(tex0, texCoord).r - 0.0627);\n"
                        "    float u = texture(tex1, texCoord).r - 0.5, v = texture(tex2, texCoord).r - 0.5;\n"
                        "    outColor = vec4(y + 1.7927 * v, y - 0.2132 * u - 0.5329 * v, y + 2.1124 * u, 1.0);\n"
                        "}\n"};
    raw_gl::Target master{kWidth, kHeight}, source{kWidth, kHeight};
    std::vector<std::unique_ptr<raw_gl::Target>> targets;
    std::vector<GLuint> bgra, storedBgra, dxt1, unpack, planes; // planes: Y, U, V per piece
    std::vector<uint8_t> rows = std::vector<uint8_t>(size_t(kWidth) * kHeight * 4, 0x80);
    std::vector<uint8_t> blocks = std::vector<uint8_t>(size_t(kDxt1Bytes), 0x55);

    Scene()
    {
        for (int i = 0; i < kPieces; ++i) {
            targets.push_back(std::make_unique<raw_gl::Target>(kWidth, kHeight));
            bgra.push_back(raw_gl::makeTexture(GL_RGBA8, kWidth, kHeight));
            dxt1.push_back(raw_gl::makeTexture(GL_COMPRESSED_RGB_S3TC_DXT1_EXT, kWidth, kHeight, kDxt1Bytes));
            // An unsized RGBA texture made from BGRA rows is stored as BGRA on Mesa.
            storedBgra.push_back(raw_gl::makeTexture(GL_RGBA, kWidth, kHeight));
            GLuint buffer = 0;
            glGenBuffers(1, &buffer);
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
            glBufferData(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(rows.size()), rows.data(), GL_STREAM_DRAW);
            unpack.push_back(buffer);
            for (int plane = 0; plane < 3; ++plane)
                planes.push_back(raw_gl::makeTexture(GL_R8, plane ? kWidth / 2 : kWidth, plane ? kHeight / 2 : kHeight));
        }
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glUseProgram(yuv.id);
        for (int unit = 0; unit < 3; ++unit)
            glUniform1i(glGetUniformLocation(yuv.id, ("tex" + std::to_string(unit)).c_str()), unit);
        glViewport(0, 0, kWidth, kHeight);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_BLEND);
        glActiveTexture(GL_TEXTURE0);
        glBindVertexArray(quad.array);
        glUseProgram(copy.id);
        glClearColor(0, 0, 0, 0);
        glBlendFunc(GL_ONE, GL_ONE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }
    ~Scene()
    {
        glDeleteTextures(kPieces, bgra.data());
        glDeleteTextures(kPieces, dxt1.data());
        glDeleteTextures(kPieces, storedBgra.data());
        glDeleteBuffers(kPieces, unpack.data());
        glDeleteTextures(GLsizei(planes.size()), planes.data());
    }

    void pass(int i, GLuint from)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, targets[size_t(i)]->framebuffer);
        glBindTexture(GL_TEXTURE_2D, from);
        raw_gl::Quad::draw();
    }
    void mix(int i)
    {
        glEnable(GL_BLEND);
        glBindTexture(GL_TEXTURE_2D, targets[size_t(i)]->texture);
        raw_gl::Quad::draw();
        glDisable(GL_BLEND);
    }

    void run(Piece piece)
    {
        if (piece == Piece::MixBoundOnce) {
            for (int i = 0; i < kPieces; ++i)
                pass(i, source.texture);
            glBindFramebuffer(GL_FRAMEBUFFER, master.framebuffer);
            for (int i = 0; i < kPieces; ++i)
                mix(i);
            return;
        }
        for (int i = 0; i < kPieces; ++i) {
            switch (piece) {
            case Piece::Clear:
                glBindFramebuffer(GL_FRAMEBUFFER, targets[size_t(i)]->framebuffer);
                glClear(GL_COLOR_BUFFER_BIT);
                break;
            case Piece::Pass: pass(i, source.texture); break;
            case Piece::PassBlendedOverNothing:
                // As a copy over its whole target draws: blending on, nothing kept of the target.
                glEnable(GL_BLEND);
                glBlendFuncSeparate(GL_SRC_ALPHA, GL_ZERO, GL_SRC_ALPHA, GL_ZERO);
                pass(i, source.texture);
                glBlendFunc(GL_ONE, GL_ONE);
                glDisable(GL_BLEND);
                break;
            case Piece::ClearThenPass:
                glBindFramebuffer(GL_FRAMEBUFFER, targets[size_t(i)]->framebuffer);
                glClear(GL_COLOR_BUFFER_BIT);
                pass(i, source.texture);
                break;
            case Piece::PassFromDxt1: pass(i, dxt1[size_t(i)]); break;
            case Piece::UploadBgra:
                glBindTexture(GL_TEXTURE_2D, bgra[size_t(i)]);
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
                break;
            case Piece::UploadBgraStoredBgra:
                glBindTexture(GL_TEXTURE_2D, storedBgra[size_t(i)]);
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
                break;
            case Piece::UploadBgraStoredBgraFromBuffer:
                glBindBuffer(GL_PIXEL_UNPACK_BUFFER, unpack[size_t(i)]);
                glBindTexture(GL_TEXTURE_2D, storedBgra[size_t(i)]);
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
                glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
                break;
            case Piece::UploadYuvPlanes:
                glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
                for (int plane = 0; plane < 3; ++plane) {
                    const int w = plane ? kWidth / 2 : kWidth, h = plane ? kHeight / 2 : kHeight;
                    glBindTexture(GL_TEXTURE_2D, planes[size_t(i * 3 + plane)]);
                    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RED, GL_UNSIGNED_BYTE, rows.data());
                }
                glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
                break;
            case Piece::PassFromYuvPlanes:
                glUseProgram(yuv.id);
                for (int plane = 2; plane >= 0; --plane) {
                    glActiveTexture(GLenum(GL_TEXTURE0 + plane));
                    glBindTexture(GL_TEXTURE_2D, planes[size_t(i * 3 + plane)]);
                }
                glBindFramebuffer(GL_FRAMEBUFFER, targets[size_t(i)]->framebuffer);
                raw_gl::Quad::draw();
                glUseProgram(copy.id);
                break;
            case Piece::UploadDxt1:
                glBindTexture(GL_TEXTURE_2D, dxt1[size_t(i)]);
                glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_COMPRESSED_RGB_S3TC_DXT1_EXT,
                                          kDxt1Bytes, blocks.data());
                break;
            case Piece::MixBoundPerTrack:
                pass(i, source.texture);
                glBindFramebuffer(GL_FRAMEBUFFER, master.framebuffer);
                mix(i);
                break;
            case Piece::MixBoundOnce: break;
            }
        }
    }
};

void BM_GlPiece(benchmark::State& state, Piece piece)
{
    context();
    Scene scene;
    scene.run(piece);
    glFinish();
    const ThreadCpu cpu = ThreadCpu::now();
    for (auto _ : state) {
        scene.run(piece);
        glFinish();
    }
    ThreadCpu::now().reportSince(cpu, state, int64_t(state.iterations()) * kPieces);
    state.counters["time_per_piece"] = benchmark::Counter(
        kPieces, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

#define LW_PIECE(name) \
    BENCHMARK_CAPTURE(BM_GlPiece, name, Piece::name)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0)
LW_PIECE(Clear);
LW_PIECE(Pass);
LW_PIECE(PassBlendedOverNothing);
LW_PIECE(ClearThenPass);
LW_PIECE(PassFromDxt1);
LW_PIECE(UploadBgra);
LW_PIECE(UploadBgraStoredBgra);
LW_PIECE(UploadBgraStoredBgraFromBuffer);
LW_PIECE(UploadDxt1);
LW_PIECE(UploadYuvPlanes);
LW_PIECE(PassFromYuvPlanes);
LW_PIECE(MixBoundOnce);
LW_PIECE(MixBoundPerTrack);

} // namespace

LW_BENCHMARK_MAIN()
