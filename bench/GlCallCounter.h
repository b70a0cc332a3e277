#pragma once
// Counts the OpenGL calls of the whole process while a GlCallCounter lives:
// libepoxy's function pointers, through which every caller reaches GL, are
// pointed at counting stand-ins and put back afterwards. It tells what a frame
// costs in clears, framebuffer changes, passes, copies, uploads and texture
// creations. A counted call costs a few nanoseconds more, some microseconds
// in a frame of tens of milliseconds: the timed frames themselves are counted.
// Calls from every thread count (the upload threads' too); calls and uploads
// made on the thread that made the counter (the frame loop) are also counted
// apart, so that a program uploading on another thread can be compared with
// one uploading on its frame loop both as a whole and loop against loop; the
// frame loop's CPU time inside uploads is summed as well. Made on the frame
// loop's thread, the context current; one counter at a time.
#include <benchmark/benchmark.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <ctime>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

struct GlCallCounts {
    using Count = std::atomic<uint64_t>; // other threads call GL too
    Count calls{0};              // of the functions counted here
    Count loopCalls{0};          // of those, made on the counting thread
    Count clears{0};
    Count framebufferChanges{0}; // binds that change the draw target
    Count draws{0};
    Count blits{0};
    Count programChanges{0};
    Count uploads{0};            // texture images filled, compressed or not, on any thread (a picture given in bands once)
    Count loopUploads{0};        // of those, made on the counting thread
    Count uploadBytes{0};
    Count textureCreations{0};   // texture names made
    Count loopUploadNanoseconds{0}; // the counting thread's CPU time inside texture uploads

    void reset()
    {
        for (Count* count : {&calls, &loopCalls, &clears, &framebufferChanges, &draws, &blits, &programChanges, &uploads,
                             &loopUploads, &uploadBytes, &textureCreations, &loopUploadNanoseconds})
            count->store(0);
    }

    // Per frame, as benchmark counters.
    void report(benchmark::State& state, int frames) const
    {
        const double n = frames;
        state.counters["gl_calls"] = double(calls) / n;
        state.counters["gl_calls_loop"] = double(loopCalls) / n;
        state.counters["gl_calls_other"] = double(calls - loopCalls) / n;
        state.counters["clears"] = double(clears) / n;
        state.counters["fb_changes"] = double(framebufferChanges) / n;
        state.counters["draws"] = double(draws) / n;
        state.counters["blits"] = double(blits) / n;
        state.counters["program_changes"] = double(programChanges) / n;
        state.counters["uploads"] = double(uploads) / n;
        state.counters["upload_MB"] = double(uploadBytes) / n / 1e6;
        state.counters["tex_creations"] = double(textureCreations) / n;
        // What the frame loop's uploads cost it: on a software renderer the
        // copy into the texture runs inside the call.
        state.counters["upload_cpu_ms_loop"] = double(loopUploadNanoseconds) / 1e6 / n;
    }
};

namespace gl_count {

inline GlCallCounts tally;
inline std::thread::id loop;
inline GLuint drawTarget = 0;
inline GLuint program = 0;
inline std::vector<std::pair<void**, void*>> restore; // slot, what it held
// Calls by function on the counting thread and on every thread, printed when
// LW_GL_CALLS_BY_NAME is set.
struct NamedCounts {
    const char* name;
    std::atomic<uint64_t>* loop;
    std::atomic<uint64_t>* all;
};
inline std::vector<NamedCounts> byName;

template <auto* Slot, auto Extra, typename F = std::remove_pointer_t<decltype(Slot)>>
struct Hook;

template <auto* Slot, auto Extra, typename R, typename... A>
struct Hook<Slot, Extra, R (*)(A...)> {
    static inline R (*real)(A...) = nullptr;
    static inline std::atomic<uint64_t> loopCount{0};
    static inline std::atomic<uint64_t> allCount{0};

    static R call(A... args)
    {
        ++tally.calls;
        ++allCount;
        if (std::this_thread::get_id() == loop) {
            ++tally.loopCalls;
            ++loopCount;
        }
        if constexpr (!std::is_same_v<decltype(Extra), std::nullptr_t>)
            Extra(args...);
        return real(args...);
    }

    // The real function comes from EGL: libepoxy's pointer may still hold its
    // resolver, which would call back into the stand-in.
    static void install(const char* name)
    {
        real = reinterpret_cast<R (*)(A...)>(eglGetProcAddress(name));
        if (!real)
            return;
        restore.emplace_back(reinterpret_cast<void**>(Slot), reinterpret_cast<void*>(*Slot));
        *Slot = &call;
        loopCount = 0;
        allCount = 0;
        byName.push_back({name, &loopCount, &allCount});
    }
};

inline uint64_t threadCpuNanoseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

// An upload function whose CPU time on the counting thread is summed too.
template <auto* Slot, typename F = std::remove_pointer_t<decltype(Slot)>>
struct TimedUpload;

template <auto* Slot, typename... A>
struct TimedUpload<Slot, void (*)(A...)> {
    static inline void (*counted)(A...) = nullptr; // the counting stand-in Hook installed

    static void call(A... args)
    {
        if (std::this_thread::get_id() != loop) {
            counted(args...);
            return;
        }
        const uint64_t start = threadCpuNanoseconds();
        counted(args...);
        tally.loopUploadNanoseconds += threadCpuNanoseconds() - start;
    }

    // After Hook's install of the same slot: wraps its stand-in.
    static void install()
    {
        counted = *Slot;
        restore.emplace_back(reinterpret_cast<void**>(Slot), reinterpret_cast<void*>(*Slot));
        *Slot = &call;
    }
};

// `picture`: false for the later bands of a picture given in bands of rows,
// which are part of one upload.
inline void countUpload(uint64_t bytes, bool picture = true)
{
    tally.uploadBytes += bytes;
    if (!picture)
        return;
    ++tally.uploads;
    if (std::this_thread::get_id() == loop)
        ++tally.loopUploads;
}

inline void onClear(GLbitfield) { ++tally.clears; }
inline void onBindFramebuffer(GLenum target, GLuint framebuffer)
{
    if (target != GL_READ_FRAMEBUFFER && framebuffer != drawTarget) {
        ++tally.framebufferChanges;
        drawTarget = framebuffer;
    }
}
inline void onDrawArrays(GLenum, GLint, GLsizei) { ++tally.draws; }
inline void onDrawElements(GLenum, GLsizei, GLenum, const void*) { ++tally.draws; }
inline void onBlit(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum) { ++tally.blits; }
inline void onUseProgram(GLuint name)
{
    if (name != program) {
        ++tally.programChanges;
        program = name;
    }
}
inline void onGenTextures(GLsizei n, GLuint*) { tally.textureCreations += uint64_t(n); }
inline uint64_t bytesOf(GLsizei width, GLsizei height, GLenum type)
{
    return uint64_t(width) * uint64_t(height) * (type == GL_FLOAT ? 16 : 4);
}
inline void onTexImage2D(GLenum, GLint, GLint, GLsizei width, GLsizei height, GLint, GLenum, GLenum type,
                         const void* pixels)
{
    if (pixels)
        countUpload(bytesOf(width, height, type));
}
inline void onTexSubImage2D(GLenum, GLint, GLint, GLint yoffset, GLsizei width, GLsizei height, GLenum, GLenum type,
                            const void*)
{
    countUpload(bytesOf(width, height, type), yoffset == 0);
}
inline void onCompressedTexSubImage2D(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLsizei size, const void*)
{
    countUpload(uint64_t(size));
}

} // namespace gl_count

// The functions the renderer calls per frame; others go uncounted.
#define LW_COUNT(name) gl_count::Hook<&name, nullptr>::install(#name)
#define LW_COUNT_AS(name, extra) gl_count::Hook<&name, extra>::install(#name)

class GlCallCounter {
public:
    GlCallCounter()
    {
        gl_count::tally.reset();
        gl_count::loop = std::this_thread::get_id();
        GLint bound = 0, used = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
        glGetIntegerv(GL_CURRENT_PROGRAM, &used);
        gl_count::drawTarget = GLuint(bound);
        gl_count::program = GLuint(used);
        LW_COUNT_AS(glClear, gl_count::onClear);
        LW_COUNT_AS(glBindFramebuffer, gl_count::onBindFramebuffer);
        LW_COUNT_AS(glDrawArrays, gl_count::onDrawArrays);
        LW_COUNT_AS(glDrawElements, gl_count::onDrawElements);
        LW_COUNT_AS(glBlitFramebuffer, gl_count::onBlit);
        LW_COUNT_AS(glUseProgram, gl_count::onUseProgram);
        LW_COUNT_AS(glGenTextures, gl_count::onGenTextures);
        LW_COUNT_AS(glTexImage2D, gl_count::onTexImage2D);
        LW_COUNT_AS(glTexSubImage2D, gl_count::onTexSubImage2D);
        LW_COUNT_AS(glCompressedTexSubImage2D, gl_count::onCompressedTexSubImage2D);
        gl_count::TimedUpload<&glTexSubImage2D>::install();
        gl_count::TimedUpload<&glCompressedTexSubImage2D>::install();
        LW_COUNT(glActiveTexture);
        LW_COUNT(glBindBuffer);
        LW_COUNT(glBindTexture);
        LW_COUNT(glBindVertexArray);
        LW_COUNT(glBlendEquation);
        LW_COUNT(glBlendFuncSeparate);
        LW_COUNT(glBlendFunc);
        LW_COUNT(glClearColor);
        LW_COUNT(glDeleteTextures);
        LW_COUNT(glDisable);
        LW_COUNT(glEnable);
        LW_COUNT(glGetError);
        LW_COUNT(glGetIntegerv);
        LW_COUNT(glGetTexLevelParameteriv);
        LW_COUNT(glPixelStorei);
        LW_COUNT(glTexParameteri);
        LW_COUNT(glUniform1f);
        LW_COUNT(glUniform1i);
        LW_COUNT(glUniform2f);
        LW_COUNT(glUniform2i);
        LW_COUNT(glUniform3f);
        LW_COUNT(glUniform3i);
        LW_COUNT(glUniform4f);
        LW_COUNT(glUniform4i);
        LW_COUNT(glUniformMatrix4fv);
        LW_COUNT(glViewport);
        LW_COUNT(glScissor);
        LW_COUNT(glBufferData);
        LW_COUNT(glVertexAttribPointer);
        LW_COUNT(glEnableVertexAttribArray);
        LW_COUNT(glFenceSync);
        LW_COUNT(glWaitSync);
        LW_COUNT(glClientWaitSync);
        LW_COUNT(glDeleteSync);
        LW_COUNT(glFlush);
        LW_COUNT(glFinish);
        LW_COUNT(glReadPixels);
        LW_COUNT(glMapBufferRange);
        LW_COUNT(glUnmapBuffer);
    }
    ~GlCallCounter()
    {
        if (std::getenv("LW_GL_CALLS_BY_NAME") != nullptr) {
            std::fprintf(stderr, "function, frame loop, all threads\n");
            for (const auto& named : gl_count::byName)
                if (*named.all != 0)
                    std::fprintf(stderr, "%s %llu %llu\n", named.name, static_cast<unsigned long long>(*named.loop),
                                 static_cast<unsigned long long>(*named.all));
            std::fprintf(stderr, "--\n");
        }
        gl_count::byName.clear();
        for (auto it = gl_count::restore.rbegin(); it != gl_count::restore.rend(); ++it)
            *it->first = it->second;
        gl_count::restore.clear();
    }
    GlCallCounter(const GlCallCounter&) = delete;
    GlCallCounter& operator=(const GlCallCounter&) = delete;

    const GlCallCounts& counts() const { return gl_count::tally; }
};

#undef LW_COUNT
#undef LW_COUNT_AS

