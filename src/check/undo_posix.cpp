// The signal undo on POSIX systems (Linux): what a terminating signal must undo of the one file
// being written, before it ends the process as it would have without.
//
// The life of the undo state, which lives in static storage, the one place a handler reaches:
// - Clear: nothing to undo (no TUndoOnSignal, or one with nothing set).
// - Named: a temporary exists under `name`; a signal removes it. Set in the same blocked window
//   as the file is made, and cleared in the same one as it is removed or becomes OUT.
// - Cut: OUT is written in place; a signal cuts it back to its old size (releasing a
//   reservation), and
// - Written back: from the commit's first write on, first writes its old bytes back.
// Terminating signals are never held for long: TUndoOnSignal's handler undoes and the process
// ends at once. A file size limit's SIGXFSZ is held instead (TSizeLimitHold): its write fails as
// any other does.
#include "check/output.h"
#include "check/writer_posix.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <pthread.h>
#include <unistd.h>

namespace pathplot {

namespace {

// The signals whose default action ends the process and that a program may receive from outside.
constexpr int kTerminating[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE, SIGALRM, SIGTERM,   SIGUSR1,
                                SIGUSR2, SIGPOLL, SIGPROF, SIGPWR,  SIGXCPU, SIGVTALRM, SIGSTKFLT};

// What a terminating signal must undo. A signal handler reaches only static storage: this is the
// one state of the write that lives there. The main line sets it with the terminating signals
// blocked, so that a handler never sees it half-changed; the name is published by a lock-free
// flag once it is whole besides, for while the program reads side by side a signal may come to a
// thread other than the one that changes it.
struct TUndoState {
  char name[PATH_MAX + 1]; // a file to remove, while `named`
  std::atomic<bool> named;
  int fd; // a file to cut back to `size`, when not -1
  off_t size;
  const char* bytes; // the old bytes to write back at its start first, when not null
  std::size_t count;

  void Name(const char* text, std::size_t length) {
    named.store(false, std::memory_order_release);
    std::memcpy(name, text, length);
    name[length] = '\0';
    named.store(true, std::memory_order_release);
  }
  void Clear() {
    named.store(false, std::memory_order_release);
    fd = -1;
    size = 0;
    bytes = nullptr;
    count = 0;
  }
};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler reads it");
TUndoState undoState{{}, {false}, -1, 0, nullptr, 0}; // NOLINT(*-avoid-non-const-global-variables)

} // namespace

sigset_t TerminatingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kTerminating)
    sigaddset(&set, signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
    sigaddset(&set, signal);
  return set;
}

namespace {

// Changes the undo state with the terminating signals blocked: a few stores, never a wait.
template <typename Change> void ChangeUndo(Change change) {
  WithSignalsHeld([&] { change(undoState); });
}

} // namespace

// Cuts the file `fd` back to `size`, when nothing more can be done if that fails too.
void Cut(int fd, off_t size) {
  while (::ftruncate(fd, size) != 0 && errno == EINTR) {
  }
}

namespace {

extern "C" void UndoAndDie(int signal) {
  // Async-signal-safe calls only.
  const int saved = errno;
  if (undoState.named.load(std::memory_order_acquire))
    ::unlink(undoState.name);
  if (undoState.fd >= 0) {
    for (std::size_t at = 0; undoState.bytes != nullptr && at < undoState.count;) {
      const ssize_t n = ::pwrite(undoState.fd, undoState.bytes + at, undoState.count - at,
                                 static_cast<off_t>(at));
      if (n <= 0)
        break;
      at += static_cast<std::size_t>(n);
    }
    Cut(undoState.fd, undoState.size);
  }
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  ::sigaction(signal, &action, nullptr);
  ::raise(signal);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr); // the signal ends the process here
  errno = saved;
}

} // namespace

TSizeLimitHold::TSizeLimitHold() {
  sigset_t size;
  sigemptyset(&size);
  sigaddset(&size, SIGXFSZ);
  ::pthread_sigmask(SIG_BLOCK, &size, &previous_);
}

TSizeLimitHold::~TSizeLimitHold() {
  // A SIGXFSZ has already failed its write.
  sigset_t size;
  sigemptyset(&size);
  sigaddset(&size, SIGXFSZ);
  const timespec none{};
  while (::sigtimedwait(&size, nullptr, &none) > 0) {
  }
  ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

TUndoOnSignal::TUndoOnSignal() {
  Nothing();
  struct sigaction action {};
  action.sa_handler = UndoAndDie;
  action.sa_mask = TerminatingSignals(); // one undo at a time
  const sigset_t all = TerminatingSignals();
  for (int signal = 1; signal <= SIGRTMAX; ++signal) {
    struct sigaction was;
    // A signal the caller chose to ignore stays ignored, and one it handles stays its own.
    if (sigismember(&all, signal) == 1 && ::sigaction(signal, nullptr, &was) == 0 &&
        was.sa_handler == SIG_DFL && ::sigaction(signal, &action, nullptr) == 0)
      installed_.push_back(signal);
  }
}

TUndoOnSignal::~TUndoOnSignal() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  for (const int signal : installed_)
    ::sigaction(signal, &action, nullptr);
  Nothing();
}

void TUndoOnSignal::RemoveName(const char* name) {
  ChangeUndo([&](TUndoState& undo) {
    undo.Name(name, std::min(std::strlen(name), sizeof undo.name - 1));
  });
}

void TUndoOnSignal::Truncate(int fd, off_t size) {
  ChangeUndo([&](TUndoState& undo) {
    undo.fd = fd;
    undo.size = size;
    undo.bytes = nullptr;
  });
}

void TUndoOnSignal::WriteBack(const char* bytes, std::size_t size) {
  ChangeUndo([&](TUndoState& undo) {
    undo.bytes = bytes;
    undo.count = size;
  });
}

void TUndoOnSignal::Nothing() {
  ChangeUndo([](TUndoState& undo) { undo.Clear(); });
}

void TUndoOnSignal::NameGone() {
  ChangeUndo([](TUndoState& undo) { undo.named.store(false, std::memory_order_release); });
}

void EndOnInterruption() {
  // The signals' default actions end the process so already; TOutputFile undoes its half-done
  // work over them while it writes.
}

} // namespace pathplot
