/*
 * Turns a path into checked text or a reason for refusal, and offers a background thread to do it
 * on. The file is opened once, and the type test, the size test and the reads use that one
 * descriptor, so they judge the same file even if the path is replaced meanwhile. The content is
 * tested last, on the bytes actually read. Jobs pass through a queue whose mutex also guards the
 * stop flag.
 */
#include "isf/ShaderFileReader.h"

#include "platform/text/Utf8.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace isf_files {

namespace {

ShaderFileText refused(const std::string& path, const std::string& reason)
{
    return {false, {}, "ISF file " + path + " " + reason};
}

class Worker {
public:
    ~Worker()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
            jobs.clear();
        }
        wake.notify_all();
        if (thread.joinable())
            thread.join();
    }

    void add(std::function<void()> job)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopping)
            return;
        jobs.push_back(std::move(job));
        // Started with the first job and under the lock: the new thread blocks in run() until
        // add() lets go, and then finds the job already queued.
        if (!thread.joinable())
            thread = std::thread([this] { run(); });
        wake.notify_one();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (true) {
            wake.wait(lock, [this] { return stopping || !jobs.empty(); });
            if (stopping)
                return;
            auto job = std::move(jobs.front());
            jobs.pop_front();
            // A job runs unlocked, so that add() does not wait for it and a job may queue another
            // without deadlock.
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    std::thread thread;
};

} // namespace

ShaderFileText readShaderFile(const std::string& path)
{
    // Non-blocking: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return refused(path, std::string("cannot be opened: ") + std::strerror(errno));
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return refused(path, "is not a regular file");
    }
    if (size_t(status.st_size) > largestShaderFile) {
        ::close(fd);
        return refused(path, "is too large (" + std::to_string(status.st_size) + " bytes, at most "
                                 + std::to_string(largestShaderFile) + ")");
    }
    // One byte past the bound tells a file that grew meanwhile.
    std::string bytes(largestShaderFile + 1, '\0');
    size_t done = 0;
    // read may return less than asked, so it repeats until the end of the file or a full buffer;
    // an interrupted call is tried again.
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += size_t(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            // Copied before close, which may change errno.
            const std::string reason = std::strerror(errno);
            ::close(fd);
            return refused(path, "cannot be read: " + reason);
        }
    }
    ::close(fd);
    bytes.resize(done);
    if (done > largestShaderFile)
        return refused(path, "is too large (more than " + std::to_string(largestShaderFile) + " bytes)");
    // A NUL byte is valid UTF-8, so it needs its own test.
    if (bytes.find('\0') != std::string::npos || !platform::isValidUtf8(bytes))
        return refused(path, "is not a text file");
    return {true, std::move(bytes), {}};
}

void readOnWorker(std::function<void()> job)
{
    static Worker worker;
    worker.add(std::move(job));
}

} // namespace isf_files
