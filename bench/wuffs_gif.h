// SPDX-License-Identifier: GPL-3.0-or-later
// Wuffs' GIF decoder as a yardstick: the first frame of a GIF in memory to palette indices
// in memory.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The frame's size, for sizing the pixels given to WuffsGifDecode; 0 when not a GIF.
int WuffsGifSize(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height);

// Decodes the first frame into pixels (width × height bytes, rows in order, one index
// each). 0 when it was decoded.
int WuffsGifDecode(const uint8_t* data, size_t size, uint8_t* pixels, size_t pixels_size);

#ifdef __cplusplus
}
#endif
