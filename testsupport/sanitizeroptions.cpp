// Defaults of the sanitizer runtimes for every test executable: a report fails
// the test, and leaks that belong to Qt, fontconfig or Mesa are suppressed.
#if defined(__SANITIZE_ADDRESS__)
extern "C" {
const char* __asan_default_options() { return "detect_leaks=1:abort_on_error=0:halt_on_error=1"; }
const char* __lsan_default_options() { return "suppressions=" NV_LSAN_SUPPRESSIONS ":print_suppressions=0"; }
const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }
}
#endif
