#pragma once

// Included once per test program, by the file holding its main().
//
// The leak check at exit stays on for every test. gcc 12's sanitizer runtime takes a
// dynamic TLS block (a thread's copy of the thread-local data of a library loaded with
// dlopen, such as Qt's image and platform plugins) that glibc happens to place 16 bytes
// past a page boundary for an old glibc layout, reads the two words before it as that
// block's start and size, and LeakSanitizer's tracer then dies scanning that made-up
// range ("Tracer caught signal 11"), at random, after a passing test. Since glibc 2.25
// those blocks are ordinary heap blocks reached through the thread's DTV, so the leak
// check needs no interception of __tls_get_addr to see into them.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif
