// SPDX-License-Identifier: GPL-3.0-or-later
#include "wuffs_gif.h"

#include <stdlib.h>
#include <string.h>

#define WUFFS_IMPLEMENTATION
#define WUFFS_CONFIG__MODULES
#define WUFFS_CONFIG__MODULE__BASE
#define WUFFS_CONFIG__MODULE__GIF
#define WUFFS_CONFIG__MODULE__LZW
#include "third_party/wuffs/wuffs-v0.4.c"

// The decoder and its image configuration, read from the start of the data.
static wuffs_gif__decoder* Open(const uint8_t* data, size_t size, wuffs_base__io_buffer* src,
                                wuffs_base__image_config* config) {
  // On success the caller owns the returned decoder and must free it; every failure returns NULL
  // with nothing left to release.
  wuffs_gif__decoder* decoder = malloc(sizeof__wuffs_gif__decoder());
  if (decoder == NULL) return NULL;
  wuffs_base__status status =
      wuffs_gif__decoder__initialize(decoder, sizeof__wuffs_gif__decoder(), WUFFS_VERSION,
                                     WUFFS_INITIALIZE__LEAVE_INTERNAL_BUFFERS_UNINITIALIZED);
  *src = wuffs_base__ptr_u8__reader((uint8_t*)data, size, true);
  // A null repr means success, so one check below covers both calls. Reading the configuration
  // moves src past the header, and a later frame decode must carry on with the same src.
  if (status.repr == NULL) status = wuffs_gif__decoder__decode_image_config(decoder, config, src);
  if (status.repr != NULL) {
    free(decoder);
    return NULL;
  }
  return decoder;
}

// Returns 1 on success and 0 on failure, when width and height are left unwritten.
int WuffsGifSize(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height) {
  wuffs_base__io_buffer src;
  wuffs_base__image_config config;
  wuffs_gif__decoder* decoder = Open(data, size, &src, &config);
  if (decoder == NULL) return 0;
  *width = wuffs_base__pixel_config__width(&config.pixcfg);
  *height = wuffs_base__pixel_config__height(&config.pixcfg);
  free(decoder);
  return 1;
}

// Returns 0 on success and -1 on failure, unlike WuffsGifSize. Decodes one frame as a palette
// index per byte, rows packed without padding.
int WuffsGifDecode(const uint8_t* data, size_t size, uint8_t* pixels, size_t pixels_size) {
  wuffs_base__io_buffer src;
  wuffs_base__image_config config;
  wuffs_gif__decoder* decoder = Open(data, size, &src, &config);
  if (decoder == NULL) return -1;
  const uint32_t width = wuffs_base__pixel_config__width(&config.pixcfg);
  const uint32_t height = wuffs_base__pixel_config__height(&config.pixcfg);
  int result = -1;
  uint8_t palette[WUFFS_BASE__PIXEL_FORMAT__INDEXED__PALETTE_BYTE_LENGTH];
  const uint64_t work_size = wuffs_gif__decoder__workbuf_len(decoder).max_incl;
  // malloc(0) may return NULL, which would look like a failed allocation, so at least one byte is
  // requested.
  uint8_t* work = malloc(work_size ? work_size : 1);
  // The product is taken in 64 bits so that it cannot wrap; a 320 x 200 picture needs pixels_size
  // of at least 64,000.
  if ((uint64_t)width * height <= pixels_size && work != NULL) {
    // Asks for indices instead of colours; the palette goes to the local array and is dropped on
    // return.
    wuffs_base__pixel_config__set(&config.pixcfg, WUFFS_BASE__PIXEL_FORMAT__INDEXED__BGRA_BINARY,
                                  WUFFS_BASE__PIXEL_SUBSAMPLING__NONE, width, height);
    wuffs_base__pixel_buffer buffer;
    wuffs_base__status status = wuffs_base__pixel_buffer__set_interleaved(
        &buffer, &config.pixcfg, wuffs_base__make_table_u8(pixels, width, height, width),
        wuffs_base__make_slice_u8(palette, sizeof palette));
    if (status.repr == NULL) {
      status = wuffs_gif__decoder__decode_frame(decoder, &buffer, &src,
                                                WUFFS_BASE__PIXEL_BLEND__SRC,
                                                wuffs_base__make_slice_u8(work, work_size), NULL);
    }
    if (status.repr == NULL) result = 0;
  }
  // work may be NULL here, which free accepts.
  free(work);
  free(decoder);
  return result;
}
