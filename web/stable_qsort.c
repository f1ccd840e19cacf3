// SPDX-License-Identifier: GPL-3.0-or-later
// qsort for libimagequant in the page, stable as the GNU C library's is (a merge sort):
// libimagequant sorts colours of equal popularity, and the order such ties come out in is
// part of the palette it returns, so the page must break them as the native build does.
// Emscripten's own qsort is not stable.
#include <stdlib.h>
#include <string.h>

static void merge_sort(char* base, char* spare, size_t count, size_t size,
                       int (*compare)(const void*, const void*)) {
  if (count < 2) return;
  const size_t left = count / 2, right = count - left;
  char* middle = base + left * size;
  merge_sort(base, spare, left, size, compare);
  merge_sort(middle, spare, right, size, compare);
  char *a = base, *b = middle, *out = spare;
  char* const a_end = middle;
  char* const b_end = base + count * size;
  while (a < a_end && b < b_end) {
    if (compare(a, b) <= 0) {
      memcpy(out, a, size);
      a += size;
    } else {
      memcpy(out, b, size);
      b += size;
    }
    out += size;
  }
  memcpy(out, a, (size_t)(a_end - a));
  out += a_end - a;
  memcpy(out, b, (size_t)(b_end - b));
  memcpy(base, spare, count * size);
}

void mode13_stable_qsort(void* base, size_t count, size_t size,
                         int (*compare)(const void*, const void*)) {
  if (count < 2 || size == 0) return;
  char* spare = malloc(count * size);
  if (spare) {
    merge_sort(base, spare, count, size, compare);
    free(spare);
    return;
  }
  // No memory for the merge: insertion, which is stable too, one element's room at a time.
  char one[256];
  char* const bytes = base;
  for (size_t i = 1; i < count; ++i) {
    for (size_t j = i; j > 0 && compare(bytes + (j - 1) * size, bytes + j * size) > 0; --j) {
      if (size <= sizeof one) {
        memcpy(one, bytes + j * size, size);
        memcpy(bytes + j * size, bytes + (j - 1) * size, size);
        memcpy(bytes + (j - 1) * size, one, size);
      } else {
        for (size_t k = 0; k < size; ++k) {
          const char t = bytes[j * size + k];
          bytes[j * size + k] = bytes[(j - 1) * size + k];
          bytes[(j - 1) * size + k] = t;
        }
      }
    }
  }
}
