// SPDX-License-Identifier: GPL-3.0-or-later
// The heap count behind HeapBound. Without the address sanitizer the process's malloc
// family is replaced by one that counts and hands each call to the C library's own
// allocator; under the sanitizer, whose allocator owns those names, its allocation hooks
// count instead.
#include "fuzz/peak.h"

#include <malloc.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define MODE13_FUZZ_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MODE13_FUZZ_SANITIZED_HEAP 1
#endif
#endif

namespace {

// The heap the calling thread has taken less what it gave back, and the most that reached.
// Each input runs on one thread; libFuzzer's own threads keep counts of their own. A block
// freed by another thread than the one that took it stays in the first one's count, which
// can only make a later peak look smaller, never larger.
thread_local int64_t t_held = 0;
thread_local int64_t t_most = 0;

inline void Took(size_t bytes) {
  t_held += static_cast<int64_t>(bytes);
  if (t_held > t_most) t_most = t_held;
}

inline void Gave(size_t bytes) {
  t_held -= static_cast<int64_t>(bytes);
}

}  // namespace

#if defined(MODE13_FUZZ_SANITIZED_HEAP)

extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
int __sanitizer_get_ownership(const volatile void* p);
size_t __sanitizer_get_allocated_size(const volatile void* p);
}

namespace {

void MallocHook(const volatile void*, size_t size) {
  Took(size);
}

// The hook runs before the sanitizer checks the free: a pointer it does not own (a double
// or wild free, which it then reports) has no size to give back.
void FreeHook(const volatile void* p) {
  if (p && __sanitizer_get_ownership(p)) Gave(__sanitizer_get_allocated_size(p));
}

const bool kHooked = __sanitizer_install_malloc_and_free_hooks(MallocHook, FreeHook) != 0;

}  // namespace

bool mode13::fuzz::HeapCounted() {
  return kHooked;
}

#else

// The C library's allocator under the names it gives it besides the standard ones.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);
}

namespace {

inline void* Counted(void* p) {
  if (p) Took(malloc_usable_size(p));
  return p;
}

}  // namespace

extern "C" {

void* malloc(size_t size) noexcept {
  return Counted(__libc_malloc(size));
}

void* calloc(size_t count, size_t size) noexcept {
  return Counted(__libc_calloc(count, size));
}

void free(void* p) noexcept {
  if (p) Gave(malloc_usable_size(p));
  __libc_free(p);
}

void* realloc(void* p, size_t size) noexcept {
  const size_t before = p ? malloc_usable_size(p) : 0;
  void* moved = __libc_realloc(p, size);
  if (moved) {
    Gave(before);
    Took(malloc_usable_size(moved));
  } else if (p && size == 0) {
    Gave(before);  // the C library frees the block and returns nothing
  }
  return moved;
}

void* reallocarray(void* p, size_t count, size_t size) noexcept {
  size_t bytes;
  if (__builtin_mul_overflow(count, size, &bytes)) {
    errno = ENOMEM;
    return nullptr;
  }
  return realloc(p, bytes);
}

void* memalign(size_t alignment, size_t size) noexcept {
  return Counted(__libc_memalign(alignment, size));
}

void* aligned_alloc(size_t alignment, size_t size) noexcept {
  return Counted(__libc_memalign(alignment, size));
}

int posix_memalign(void** p, size_t alignment, size_t size) noexcept {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0 || alignment == 0) {
    return EINVAL;
  }
  void* block = Counted(__libc_memalign(alignment, size));
  if (!block) return ENOMEM;
  *p = block;
  return 0;
}

void* valloc(size_t size) noexcept {
  return Counted(__libc_valloc(size));
}

void* pvalloc(size_t size) noexcept {
  return Counted(__libc_pvalloc(size));
}

}  // extern "C"

bool mode13::fuzz::HeapCounted() {
  return true;
}

#endif

namespace mode13::fuzz {

namespace {

// With MODE13_FUZZ_PEAKS set, the run ends by telling how close its inputs came to their
// bounds: a bound far above every peak is a bound that finds little.
struct Closest {
  double share = 0;
  uint64_t peak = 0, most = 0;
  const char* what = nullptr;
  ~Closest() {
    if (what && std::getenv("MODE13_FUZZ_PEAKS")) {
      std::fprintf(stderr, "heap: the input closest to its bound held %ju KiB of the %ju KiB %s allows\n",
                   static_cast<uintmax_t>(peak >> 10), static_cast<uintmax_t>(most >> 10), what);
    }
  }
} g_closest;

}  // namespace

HeapBound::HeapBound(uint64_t most, const char* what) : most_(most), what_(what), start_(t_held) {
  t_most = t_held;
}

uint64_t HeapBound::Peak() const {
  return t_most > start_ ? static_cast<uint64_t>(t_most - start_) : 0;
}

HeapBound::~HeapBound() {
  const uint64_t peak = Peak();
  const double share = static_cast<double>(peak) / static_cast<double>(most_ ? most_ : 1);
  if (share >= g_closest.share) {
    g_closest.share = share;
    g_closest.peak = peak;
    g_closest.most = most_;
    g_closest.what = what_;
  }
  if (peak > most_) {
    std::fprintf(stderr,
                 "this input made the process hold %ju KiB of heap at once, more than the %ju "
                 "KiB %s allows it\n",
                 static_cast<uintmax_t>(peak >> 10), static_cast<uintmax_t>(most_ >> 10), what_);
    std::abort();
  }
}

}  // namespace mode13::fuzz
