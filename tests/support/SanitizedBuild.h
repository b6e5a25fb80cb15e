#pragma once

// ZEP_TEST_SANITIZED is 1 in the address, undefined-behaviour and thread sanitizer builds.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ZEP_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZEP_TEST_SANITIZED 1
#endif
#ifndef ZEP_TEST_SANITIZED
#define ZEP_TEST_SANITIZED 0
#endif

namespace zep::test
{
/** True in the sanitizer builds. A slow case whose point there is memory safety rather than numbers
    may play a smaller but still representative input under them; the release build runs it whole.
*/
inline constexpr bool isSanitizedBuild = ZEP_TEST_SANITIZED != 0;
} // namespace zep::test
