/*
 * The displaced action is kept in replaced so the handler can chain to it; the flag, once raised,
 * stays raised.
 */
#include "platform/desktop/InterruptSignal.h"

#include <csignal>

namespace platform {
namespace {

volatile std::sig_atomic_t interrupted = 0;
struct sigaction replaced {};

void onInterrupt(int signal)
{
    interrupted = 1;
    // SA_SIGINFO handlers take three arguments, and SIG_DFL and SIG_IGN are markers rather than
    // functions to call.
    if ((replaced.sa_flags & SA_SIGINFO) == 0 && replaced.sa_handler != SIG_DFL && replaced.sa_handler != SIG_IGN)
        replaced.sa_handler(signal);
}

} // namespace

void watchInterrupts()
{
    static bool installed = false;
    if (installed)
        return;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    installed = sigaction(SIGINT, &action, &replaced) == 0;
}

bool interruptRequested() { return interrupted != 0; }

} // namespace platform
