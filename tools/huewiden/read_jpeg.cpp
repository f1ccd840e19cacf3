// SPDX-License-Identifier: GPL-3.0-or-later
// JPEG through libjpeg-turbo: baseline or progressive, RGB, grey or CMYK. A photo too large
// to hold is decoded at 1/2, 1/4 or 1/8 of its size, which libjpeg does in the transform.
#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE before it.
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>

#include "read.h"

namespace huewiden {
namespace {

// A progressive (or multi-scan) JPEG is held whole as coefficients, 128 bytes for each 8 x 8
// block of each component, at its full size whatever the scale it is decoded at, and its
// scans can say "nothing here" for any number of blocks in a few bytes. So the memory those
// buffers take is bounded apart: at most this, and in proportion to the file above a floor
// that holds any photo up to about 6,000 x 4,000.
constexpr uint64_t kMaxCoefficientBytes = uint64_t{256} << 20;
constexpr uint64_t kCoefficientFloor = uint64_t{64} << 20;
constexpr uint64_t kCoefficientBytesPerFileByte = 4096;
// A file decoded in one pass spends at least two bits on each 8 x 8 block (the shortest code
// for "no change" and for "nothing more"), so a byte holds at most 256 pixels; libjpeg fills
// what is missing with grey, and only says so once the rows run out.
constexpr double kPixelsPerByte = 256;
constexpr uint64_t kPixelAllowance = uint64_t{1} << 20;

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  bool truncated = false;
  char message[JMSG_LENGTH_MAX] = "";
};

void JpegExit(j_common_ptr common) {
  auto* error = reinterpret_cast<JpegError*>(common->err);
  common->err->format_message(common, error->message);
  std::longjmp(error->jump, 1);
}

// Warnings are let pass, except those that say the data ended early: libjpeg would fill the
// rest with grey and call the picture whole.
void JpegMessage(j_common_ptr common, int level) {
  auto* error = reinterpret_cast<JpegError*>(common->err);
  if (level < 0) {
    const int code = common->err->msg_code;
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER) {
      if (!error->truncated) common->err->format_message(common, error->message);
      error->truncated = true;
    }
  }
}

// The bytes of the whole-image coefficient buffers libjpeg makes for this file, or 0 when it
// decodes in one pass without them.
uint64_t CoefficientBytes(jpeg_decompress_struct* jpeg) {
  if (!jpeg_has_multiple_scans(jpeg)) return 0;
  uint64_t bytes = 0;
  for (int c = 0; c < jpeg->num_components; ++c) {
    const jpeg_component_info& component = jpeg->comp_info[c];
    const uint64_t h = static_cast<uint64_t>(component.h_samp_factor);
    const uint64_t v = static_cast<uint64_t>(component.v_samp_factor);
    const uint64_t across = (component.width_in_blocks + h - 1) / h * h;
    const uint64_t down = (component.height_in_blocks + v - 1) / v * v;
    bytes += across * down * DCTSIZE2 * sizeof(JCOEF);
  }
  return bytes;
}

// The scale that brings the picture within kMaxPixels, then the checks of what that takes.
void PlanDecoding(jpeg_decompress_struct* jpeg, uint64_t size) {
  const uint64_t pixels = uint64_t{jpeg->image_width} * jpeg->image_height;
  jpeg->scale_num = 1;
  jpeg->scale_denom = 1;
  while (jpeg->scale_denom < 8 && pixels / (jpeg->scale_denom * jpeg->scale_denom) > kMaxPixels) {
    jpeg->scale_denom *= 2;
  }
  jpeg_calc_output_dimensions(jpeg);
  CheckDeclaredSize(jpeg->output_width, jpeg->output_height);
  if (!jpeg_has_multiple_scans(jpeg)) {
    CheckDeclaredData(jpeg->image_width, jpeg->image_height, size, kPixelsPerByte, kPixelAllowance,
                      "the JPEG");
  }
  const uint64_t coefficients = CoefficientBytes(jpeg);
  const uint64_t allowed = std::min(
      kMaxCoefficientBytes, std::max(kCoefficientFloor, size * kCoefficientBytesPerFileByte));
  if (coefficients > allowed) {
    throw Refusal("declares a progressive picture of " + std::to_string(jpeg->image_width) + " x " +
                  std::to_string(jpeg->image_height) + " pixels, whose " +
                  std::to_string(coefficients >> 20) + " MiB of coefficients its " +
                  std::to_string(size) + " bytes do not justify; refused before they are made");
  }
}

// The rows are added as they are decoded, so that a file that stops early has taken memory
// only for the rows it held. libjpeg's errors jump back over this frame, which therefore
// owns nothing: the row buffer is the caller's.
bool ReadJpegInto(jpeg_decompress_struct* jpeg, JpegError* error, uint64_t size, Picture* picture,
                  std::vector<JSAMPLE>* row, bool* cmyk_inverted, std::string* refusal) {
  if (setjmp(error->jump)) return false;
  jpeg_read_header(jpeg, TRUE);
  try {
    PlanDecoding(jpeg, size);
  } catch (const Refusal& thrown) {
    *refusal = thrown.what();
    return false;
  }
  const bool cmyk = jpeg->jpeg_color_space == JCS_CMYK || jpeg->jpeg_color_space == JCS_YCCK;
  jpeg->out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  *cmyk_inverted = cmyk && jpeg->saw_Adobe_marker;
  // A backstop under the check above: libjpeg refuses, instead of taking, more than this.
  jpeg->mem->max_memory_to_use = static_cast<long>(kMaxCoefficientBytes + (uint64_t{64} << 20));
  jpeg_start_decompress(jpeg);
  const size_t channels = static_cast<size_t>(jpeg->output_components);
  picture->width = static_cast<int>(jpeg->output_width);
  picture->height = static_cast<int>(jpeg->output_height);
  row->resize(size_t{jpeg->output_width} * channels);
  while (jpeg->output_scanline < jpeg->output_height && !error->truncated) {
    JSAMPROW into = row->data();
    if (jpeg_read_scanlines(jpeg, &into, 1) != 1) break;
    picture->pixels.insert(picture->pixels.end(), row->begin(), row->end());
  }
  if (error->truncated || jpeg->output_scanline < jpeg->output_height) {
    error->truncated = true;
    return false;
  }
  jpeg_finish_decompress(jpeg);
  return !error->truncated;
}

// Ink to light: Adobe's files store the four inks inverted, others as they are.
void CmykToRgb(Picture* picture, bool inverted) {
  const size_t count = picture->PixelCount();
  uint8_t* in = picture->pixels.data();
  uint8_t* out = picture->pixels.data();
  for (size_t i = 0; i < count; ++i, in += 4, out += 3) {
    const int k = inverted ? in[3] : 255 - in[3];
    for (int c = 0; c < 3; ++c) {
      const int ink = inverted ? in[c] : 255 - in[c];
      out[c] = static_cast<uint8_t>((ink * k + 127) / 255);
    }
  }
  picture->pixels.resize(count * 3);
}

}  // namespace

Picture ReadJpeg(std::FILE* file, uint64_t size, const ReadOptions&) {
  jpeg_decompress_struct jpeg{};
  JpegError error;
  jpeg.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JpegExit;
  error.manager.emit_message = JpegMessage;
  jpeg_create_decompress(&jpeg);
  jpeg_stdio_src(&jpeg, file);
  Picture picture;
  std::vector<JSAMPLE> row;
  bool inverted = false;
  std::string refusal;
  const bool read = ReadJpegInto(&jpeg, &error, size, &picture, &row, &inverted, &refusal);
  const bool cmyk = jpeg.out_color_space == JCS_CMYK;
  jpeg_destroy_decompress(&jpeg);
  if (!refusal.empty()) throw Refusal(refusal);
  if (!read) {
    throw Refusal(std::string(error.truncated ? "truncated JPEG: " : "damaged JPEG: ") +
                  (error.message[0] ? error.message : "the data ends early"));
  }
  if (cmyk) CmykToRgb(&picture, inverted);
  return picture;
}

}  // namespace huewiden
