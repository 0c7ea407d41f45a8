// The guard of input maps: a handler of SIGBUS that the rix program
// installs. A file that shrinks while a run reads it in place leaves pages
// of its map that the system can no longer fill, and touching one raises
// SIGBUS, which would end the process. The handler puts a page of zeros
// there (os_mend_map_fault) and the run, which asks whether its map was
// mended before it trusts a window, says "read error" and fails instead.
// The library never installs it by itself: a program that embeds the
// library has signals of its own, and runs there read their inputs.
#include "driver/driver.h"

#include "base/platform.h"

#if defined(_WIN32) || defined(__EMSCRIPTEN__)

bool install_map_guard() { return false; }

#else

#include <signal.h>

#include <atomic>

namespace {

struct sigaction earlier_action;
// Installed once: a second call keeps the first's earlier action, which a
// fault outside the maps is handed to.
std::atomic<bool> installed{false};

void mend_map_fault(int signal_number, siginfo_t* info, void* context) {
  if (os_mend_map_fault(info->si_addr)) return;
  // Not a map's: the handler there was before has it; with none, the
  // signal's own action, at once (a signal sent by another process would
  // not come again).
  if (earlier_action.sa_flags & SA_SIGINFO) {
    if (earlier_action.sa_sigaction != nullptr) {
      earlier_action.sa_sigaction(signal_number, info, context);
      return;
    }
  } else if (earlier_action.sa_handler != SIG_DFL && earlier_action.sa_handler != SIG_IGN) {
    earlier_action.sa_handler(signal_number);
    return;
  }
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

}  // namespace

bool install_map_guard() {
  if (installed.exchange(true)) return true;
  struct sigaction action = {};
  action.sa_sigaction = mend_map_fault;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGBUS, &action, &earlier_action) == 0) return true;
  installed = false;
  return false;
}

#endif
