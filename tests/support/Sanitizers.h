#pragma once

// Whether this build runs under AddressSanitizer or ThreadSanitizer. Their shadow memory,
// redzones and quarantine grow a process by an amount that differs from machine to machine,
// so a memory bound means something there only against a baseline run in the same build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KP_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KP_TEST_SANITIZED 1
#endif
#endif

namespace kp::testsupport {

#ifdef KP_TEST_SANITIZED
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

} // namespace kp::testsupport
