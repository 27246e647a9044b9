#pragma once

// clang's thread-safety analysis (-Wthread-safety): which mutex guards a
// field, which a function needs held. Other compilers ignore them.

#if defined(__clang__)
#define ANNOSIFT_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ANNOSIFT_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) ANNOSIFT_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY ANNOSIFT_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) ANNOSIFT_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) ANNOSIFT_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) \
  ANNOSIFT_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) ANNOSIFT_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) \
  ANNOSIFT_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) \
  ANNOSIFT_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) ANNOSIFT_THREAD_ANNOTATION(assert_capability(x))
