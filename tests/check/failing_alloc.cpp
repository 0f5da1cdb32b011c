// An allocator preloaded into pathplot-check by the allocation-failure test. It counts the
// allocations made from the start of main on (or, with PATHPLOT_ALLOC_FROM_START, from the first
// one, the start-up's included) and makes the one numbered PATHPLOT_FAIL_AT fail (1 is the first),
// or with PATHPLOT_FAIL_FROM that one and every later one. At exit it writes the count to the file
// PATHPLOT_ALLOC_COUNT names.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* memory, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

using Main = int (*)(int, char**, char**);

// The process is single-threaded: plain variables do.
Main realMain = nullptr;
bool counting = false;
unsigned long counted = 0;
unsigned long failAt = 0; // 0: none fails
bool failLater = false;

// Takes the allocation to fail from the environment, and begins counting.
void BeginCounting() {
  if (const char* at = std::getenv("PATHPLOT_FAIL_AT"))
    failAt = std::strtoul(at, nullptr, 10);
  if (const char* from = std::getenv("PATHPLOT_FAIL_FROM")) {
    failAt = std::strtoul(from, nullptr, 10);
    failLater = true;
  }
  counting = true;
}

// Reads the request once, at the first allocation: with PATHPLOT_ALLOC_FROM_START, counting begins
// there, before any static object of the program is made.
void Start() {
  static bool started = false;
  if (started)
    return;
  started = true;
  if (std::getenv("PATHPLOT_ALLOC_FROM_START") != nullptr)
    BeginCounting();
}

// Counts one allocation; true when it is to fail.
bool Fails() {
  Start();
  if (!counting)
    return false;
  ++counted;
  const bool fails = failAt != 0 && (counted == failAt || (failLater && counted > failAt));
  if (fails)
    errno = ENOMEM;
  return fails;
}

int CountingMain(int argc, char** argv, char** env) {
  if (!counting) // else from the start
    BeginCounting();
  return realMain(argc, argv, env);
}

[[gnu::destructor]] void ReportCount() {
  counting = false;
  const char* name = std::getenv("PATHPLOT_ALLOC_COUNT");
  if (name == nullptr)
    return;
  char text[32];
  const int length = std::snprintf(text, sizeof text, "%lu\n", counted);
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd >= 0) {
    if (length > 0)
      (void)!::write(fd, text, static_cast<std::size_t>(length));
    ::close(fd);
  }
}

} // namespace

extern "C" {

// The C start-up calls this with the program's main: counting begins there.
int __libc_start_main(Main main, int argc, char** argv, void (*init)(), void (*fini)(),
                      void (*rtldFini)(), void* stackEnd) {
  using Start = int (*)(Main, int, char**, void (*)(), void (*)(), void (*)(), void*);
  const auto start = reinterpret_cast<Start>(::dlsym(RTLD_NEXT, "__libc_start_main"));
  realMain = main;
  return start(CountingMain, argc, argv, init, fini, rtldFini, stackEnd);
}

void* malloc(std::size_t size) noexcept {
  return Fails() ? nullptr : __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) noexcept {
  return Fails() ? nullptr : __libc_calloc(count, size);
}

void* realloc(void* memory, std::size_t size) noexcept {
  // realloc(p, 0) frees: nothing to fail.
  return size != 0 && Fails() ? nullptr : __libc_realloc(memory, size);
}

void* memalign(std::size_t alignment, std::size_t size) noexcept {
  return Fails() ? nullptr : __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  return Fails() ? nullptr : __libc_memalign(alignment, size);
}

int posix_memalign(void** memory, std::size_t alignment, std::size_t size) noexcept {
  if (Fails())
    return ENOMEM;
  *memory = __libc_memalign(alignment, size);
  return *memory == nullptr ? ENOMEM : 0;
}

} // extern "C"
