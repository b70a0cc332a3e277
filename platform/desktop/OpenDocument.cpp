/*
 * Launches xdg-open as a child process for a path or a web address. openDocument and openWebPage
 * each decide whether their argument is acceptable, then hand it to spawnOpener, which starts the
 * child and leaves a detached thread to wait for it and report the outcome. When either returns
 * false, no thread was started and `finished` is not called.
 */
#include "platform/desktop/OpenDocument.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <thread>
#include <vector>

extern char** environ;

namespace platform {

namespace {
bool spawnOpener(std::string argument, OpenerFinished finished)
{
    std::string program = "xdg-open";
    // posix_spawnp takes pointers to writable characters, ended by a null; `argument` is a
    // by-value copy so that its own buffer can be passed.
    std::vector<char*> argv{program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    // The opener hands the argument on and exits; reap it so no zombie is left.
    std::thread([pid, finished = std::move(finished)] {
        int status = 0;
        pid_t reaped = 0;
        while ((reaped = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        // A failed wait or a child ended by a signal counts as failure, just like a non-zero exit
        // code.
        if (finished)
            finished(reaped == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }).detach();
    return true;
}

bool startsWithIgnoringCase(const std::string& text, const std::string& prefix)
{
    // Only `text` is lowered, so `prefix` must be given in lower case. The size test comes first
    // to keep std::equal inside `text`.
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char p, char t) { return std::tolower(static_cast<unsigned char>(t)) == p; });
}
} // namespace

bool openDocument(const std::string& path, OpenerFinished finished)
{
    // A relative path starting with '-' would read as an option.
    if (path.empty() || path.front() != '/')
        return false;
    return spawnOpener(path, std::move(finished));
}

bool openWebPage(const std::string& address, OpenerFinished finished)
{
    const bool web = startsWithIgnoringCase(address, "http://") || startsWithIgnoringCase(address, "https://");
    const bool plain = std::none_of(address.begin(), address.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= ' ' || u == 0x7f;
    });
    const auto hostStart = address.find("//") + 2;
    if (!web || !plain || hostStart >= address.size() || address[hostStart] == '/')
        return false;
    return spawnOpener(address, std::move(finished));
}

} // namespace platform
