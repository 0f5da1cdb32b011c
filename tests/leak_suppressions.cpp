// fontconfig keeps its caches to the end of the process on purpose; LeakSanitizer is told so, so
// that it speaks only of our own leaks.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
