/*
 * Measures GPU time with a small ring of query objects that are reused once their results are
 * read. begin picks a free query, end marks it pending with a serial number, and collect later
 * reads the pending ones in serial order and frees them. A flag shared by all timers keeps two
 * measurements from overlapping.
 */
#include "renderer/GpuTimer.h"

#include "renderer/ContextLifetime.h"

#include <epoxy/gl.h>

#include <algorithm>

namespace kestrava::lumaweave {

namespace {
bool anyMeasuring = false;
} // namespace

GpuTimer::GpuTimer()
{
    // epoxy gives the version as ten times the major number plus the minor, so 33 is GL 3.3.
    supported = epoxy_gl_version() >= 33 || epoxy_has_gl_extension("GL_ARB_timer_query");
    if (!supported)
        return;
    std::array<GLuint, inFlight> ids{};
    glGenQueries(GLsizei(inFlight), ids.data());
    for (size_t i = 0; i < inFlight; ++i)
        queries[i].id = ids[i];
}

GpuTimer::~GpuTimer()
{
    if (!supported || AbandonGlObjects::active())
        return;
    // A stretch still open is ended first, and the shared flag is cleared so that other timers can
    // measure again.
    if (measuring) {
        glEndQuery(GL_TIME_ELAPSED);
        anyMeasuring = false;
    }
    for (const Query& query : queries)
        glDeleteQueries(1, &query.id);
}

void GpuTimer::begin()
{
    if (!supported || measuring || anyMeasuring)
        return;
    const auto free = std::find_if(queries.begin(), queries.end(), [](const Query& q) { return !q.pending; });
    if (free == queries.end())
        return;
    current = size_t(free - queries.begin());
    glBeginQuery(GL_TIME_ELAPSED, free->id);
    measuring = anyMeasuring = true;
}

void GpuTimer::end()
{
    if (!measuring)
        return;
    glEndQuery(GL_TIME_ELAPSED);
    measuring = anyMeasuring = false;
    Query& query = queries[current];
    query.pending = query.wanted = true;
    // Slots are reused out of order, so their position doesn't tell age. After serials 1 to 4,
    // reusing the first slot leaves 5, 2, 3, 4 in the array, and collect sorts by this number.
    query.serial = ++issued;
}

std::vector<double> GpuTimer::takeFinished()
{
    return collect(false);
}

std::vector<double> GpuTimer::waitForFinished()
{
    return collect(true);
}

std::vector<double> GpuTimer::collect(bool wait)
{
    std::vector<Query*> pending;
    for (Query& query : queries)
        if (query.pending)
            pending.push_back(&query);
    std::sort(pending.begin(), pending.end(), [](const Query* a, const Query* b) { return a->serial < b->serial; });

    // In order of issue, up to the first the GPU has not finished: the GPU
    // finishes them in that order.
    std::vector<double> seconds;
    for (Query* query : pending) {
        GLint available = 0;
        if (!wait)
            glGetQueryObjectiv(query->id, GL_QUERY_RESULT_AVAILABLE, &available);
        if (!wait && available == 0)
            break;
        GLuint64 nanoseconds = 0;
        // Asking for the result blocks until the GPU has it, which is all the waiting that
        // collect(true) does. A result of 2500000 nanoseconds comes out as 0.0025 seconds.
        glGetQueryObjectui64v(query->id, GL_QUERY_RESULT, &nanoseconds);
        query->pending = false;
        if (query->wanted)
            seconds.push_back(double(nanoseconds) * 1e-9);
    }
    return seconds;
}

void GpuTimer::forget()
{
    // pending stays set, so a query still in flight isn't reused before collect has read and
    // dropped its result.
    for (Query& query : queries)
        query.wanted = false;
}

} // namespace kestrava::lumaweave
