// SPDX-License-Identifier: GPL-3.0-or-later
// The graphics screen in a terminal. libchafa knows the terminals (its database reads TERM,
// COLORTERM, TERM_PROGRAM and their like) and turns a frame of RGB pixels into kitty or
// iTerm2 images or coloured symbols. Sixels are encoded by libsixel straight from the
// screen's palette indices with the DAC's 256 colours as the sixel palette: nothing is
// quantised again, so every pixel shows exactly its colour, and a frame costs only the
// encoding. This file decides what to ask of them, and where the result goes on the
// terminal.
#include "frontend/terminal_graphics.h"
#include "rules/screen.h"

#include <chafa.h>
#include <sixel.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <numeric>
#include <string_view>
#include <thread>
#include <utility>

namespace mode13 {

namespace {

constexpr int kDefaultCellWidth = 8;
constexpr int kDefaultCellHeight = 16;
// Worker threads libchafa may use for one frame.
constexpr unsigned kMostThreads = 4;
// Sixel images are drawn in bands of six pixel rows.
constexpr int kSixelBand = 6;

// Rows of cells a worker thread is given at the least: about three milliseconds of libchafa's
// search, against some tens of microseconds to wake the thread.
constexpr int kRowsPerThread = 4;
// Rows of cells in a chunk of the changed cells that the threads take one at a time.
constexpr int kChunkRows = 2;

// Has libchafa split a canvas of `rows` rows of cells between as many threads as are worth
// waking for it. Past four they only wait for each other, and on a busy machine they take
// turns with everything else: a frame of symbols for a large terminal took four times as long
// with fifteen; a few rows of cells, the edges of a moving box, are worked out by one.
unsigned Threads() {
  static const unsigned most = std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads);
  return most;
}
void UseThreadsFor(int rows) {
  const unsigned most = Threads();
  const unsigned wanted =
      static_cast<unsigned>(std::max(1, (rows + kRowsPerThread - 1) / kRowsPerThread));
  chafa_set_n_threads(static_cast<gint>(std::min(wanted, most)));
}

// The value of NAME in "NAME=value" strings, or null.
const char* Lookup(const std::vector<std::string>& environment, std::string_view name) {
  for (const std::string& entry : environment) {
    if (entry.size() > name.size() && entry[name.size()] == '=' &&
        std::string_view(entry).substr(0, name.size()) == name) {
      return entry.c_str() + name.size() + 1;
    }
  }
  return nullptr;
}

bool Set(const char* value) {
  return value && *value;
}

bool StartsWith(const char* text, std::string_view prefix) {
  return text && std::string_view(text).substr(0, prefix.size()) == prefix;
}

// libchafa's view of the terminal, released when the pointer goes.
struct TermInfoDeleter {
  void operator()(ChafaTermInfo* info) const { chafa_term_info_unref(info); }
};
using TermInfo = std::unique_ptr<ChafaTermInfo, TermInfoDeleter>;

TermInfo Detect(const std::vector<std::string>& environment) {
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  return TermInfo(chafa_term_db_detect(chafa_term_db_get_default(), envp.data()));
}

bool Has(ChafaTermInfo* info, ChafaTermSeq seq) {
  return chafa_term_info_have_seq(info, seq);
}

SymbolColours ColoursOf(ChafaTermInfo* info) {
  if (Has(info, CHAFA_TERM_SEQ_SET_COLOR_FG_DIRECT)) return SymbolColours::kDirect;
  if (Has(info, CHAFA_TERM_SEQ_SET_COLOR_FG_256)) return SymbolColours::k256;
  if (Has(info, CHAFA_TERM_SEQ_SET_COLOR_FG_16)) return SymbolColours::k16;
  return SymbolColours::k8;
}

constexpr struct {
  PictureKind kind;
  const char* name;
} kKindNames[] = {
    {PictureKind::kNone, "none"},   {PictureKind::kSymbols, "symbols"},
    {PictureKind::kSixel, "sixel"}, {PictureKind::kKitty, "kitty"},
    {PictureKind::kIterm, "iterm"},
};

}  // namespace

const char* PictureKindName(PictureKind kind) {
  for (const auto& k : kKindNames) {
    if (k.kind == kind) return k.name;
  }
  return "none";
}

PictureChoice ChoosePicture(const std::vector<std::string>& environment) {
  PictureChoice choice;
  const TermInfo info = Detect(environment);
  choice.colours = ColoursOf(info.get());

  const char* chosen = Lookup(environment, "MODE13_GRAPHICS");
  if (Set(chosen)) {
    for (const auto& k : kKindNames) {
      if (std::strcmp(chosen, k.name) == 0) {
        choice.kind = k.kind;
        return choice;
      }
    }
    choice.error = std::string("MODE13_GRAPHICS is \"") + chosen +
                   "\"; it takes sixel, kitty, iterm, symbols or none.";
    return choice;
  }

  const char* term = Lookup(environment, "TERM");
  if (Set(Lookup(environment, "NO_COLOR")) || !Set(term) || std::strcmp(term, "dumb") == 0) {
    return choice;
  }
  // tmux and screen keep a screen of cells of their own: images never reach the terminal
  // outside, whatever that terminal is.
  const bool multiplexer = Set(Lookup(environment, "TMUX")) || Set(Lookup(environment, "STY")) ||
                           StartsWith(term, "screen") || StartsWith(term, "tmux");
  if (multiplexer) {
    choice.kind = PictureKind::kSymbols;
  } else if (Has(info.get(), CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1)) {
    choice.kind = PictureKind::kKitty;
  } else if (Has(info.get(), CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE)) {
    choice.kind = PictureKind::kIterm;
  } else if (Has(info.get(), CHAFA_TERM_SEQ_BEGIN_SIXELS)) {
    choice.kind = PictureKind::kSixel;
  } else {
    choice.kind = PictureKind::kSymbols;
  }
  return choice;
}

PictureArea FitPicture(PictureKind kind, int columns, int rows, int cell_width, int cell_height) {
  PictureArea area;
  if (cell_width <= 0 || cell_height <= 0) {
    cell_width = kDefaultCellWidth;
    cell_height = kDefaultCellHeight;
    area.cell_size_taken = true;
  }
  if (columns <= 0 || rows <= 0) return area;
  const long width = static_cast<long>(columns) * cell_width;
  const long height = static_cast<long>(rows) * cell_height;
  if (width * 3 > height * 4) {
    // As high as the terminal; the width in whole cells nearest to 4:3.
    area.rows = rows;
    const long wanted = height * 4 / 3;
    area.columns =
        static_cast<int>(std::clamp<long>((wanted + cell_width / 2) / cell_width, 1, columns));
  } else {
    area.columns = columns;
    const long wanted = width * 3 / 4;
    area.rows =
        static_cast<int>(std::clamp<long>((wanted + cell_height / 2) / cell_height, 1, rows));
  }
  area.left = (columns - area.columns) / 2;
  area.top = (rows - area.rows) / 2;
  area.cell_width = cell_width;
  area.cell_height = cell_height;
  area.pixel_width = area.columns * cell_width;
  area.pixel_height = area.rows * cell_height;
  if (kind == PictureKind::kSixel) {
    area.pixel_height = std::max(kSixelBand, area.pixel_height / kSixelBand * kSixelBand);
  }
  return area;
}

struct TerminalPicture::Chafa {
  TermInfo info;
  ChafaCanvas* canvas = nullptr;
  ChafaCanvasConfig* config = nullptr;  // the canvas's, for canvases of other sizes
  // Canvases the width of the picture that work out the cells that changed, by their rows:
  // the few last used.
  std::vector<std::pair<int, ChafaCanvas*>> work;
  // A canvas of kChunkRows rows for each thread working out chunks.
  std::vector<ChafaCanvas*> chunks;
  ~Chafa() { DropCanvases(); }
  void DropCanvases() {
    for (ChafaCanvas* chunk : chunks) chafa_canvas_unref(chunk);
    chunks.clear();
    if (canvas) chafa_canvas_unref(canvas);
    canvas = nullptr;
    if (config) chafa_canvas_config_unref(config);
    config = nullptr;
    for (const auto& [rows, work_canvas] : work) chafa_canvas_unref(work_canvas);
    work.clear();
  }
  // The canvas of thread `worker` for chunks.
  ChafaCanvas* Chunk(size_t worker) {
    while (chunks.size() <= worker) chunks.push_back(Sized(kChunkRows));
    return chunks[worker];
  }
  // A canvas as configured as the picture's, of the picture's width and the given rows.
  ChafaCanvas* Sized(int rows) const {
    ChafaCanvasConfig* sized = chafa_canvas_config_copy(config);
    int columns = 0, unused = 0;
    chafa_canvas_config_get_geometry(config, &columns, &unused);
    chafa_canvas_config_set_geometry(sized, columns, rows);
    ChafaCanvas* made = chafa_canvas_new(sized);
    chafa_canvas_config_unref(sized);
    return made;
  }
  // Such a canvas of the given rows, one of the few last used.
  ChafaCanvas* Work(int rows) {
    constexpr size_t kKept = 3;
    for (size_t i = 0; i < work.size(); ++i) {
      if (work[i].first == rows) {
        std::rotate(work.begin(), work.begin() + static_cast<std::ptrdiff_t>(i),
                    work.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        return work.front().second;
      }
    }
    if (work.size() == kKept) {
      chafa_canvas_unref(work.back().second);
      work.pop_back();
    }
    work.insert(work.begin(), {rows, Sized(rows)});
    return work.front().second;
  }
};

std::string TerminalPicture::Erase() const {
  if (kind_ == PictureKind::kKitty) return "\033_Ga=d\033\\";
  return {};
}

namespace {

// A sixel tile's size in pixels: at least this many rows and columns, in whole cells, and
// its rows in whole six-row bands. Smaller tiles have fewer colours each and less to send
// again when a little changes, but every tile repeats its palette; at this size a whole
// frame of the sunset is 12 % larger than one image and the box's move a third of it.
constexpr int kTileRows = 48;
constexpr int kTileColumns = 120;

int TileSize(int least, int cell, int whole_of) {
  if (cell <= 0) return 0;
  const int whole = std::lcm(whole_of, cell);
  return (least + whole - 1) / whole * whole;
}

}  // namespace

// One tile of a sixel frame: its own palette of the colours it uses, its pixels as indices
// into that palette.
struct TerminalPicture::SixelTile {
  int left = 0;  // the tile's first column and row of pixels in the frame
  int top = 0;
  int width = 0;
  int height = 0;
  int colours = 0;
  std::array<uint8_t, 256 * 3> palette{};
  std::vector<uint8_t> indices;
  std::string sixels;  // the tile's image, when it is to be sent
  // What the terminal was last sent for this tile, to leave alone a tile that has not changed.
  int shown_colours = -1;
  std::array<uint8_t, 256 * 3> shown_palette{};
  std::vector<uint8_t> shown_indices;
};

// libsixel's encoder as the tiles use it: its output and its palettes.
class TerminalPicture::SixelCoder {
 public:
  SixelCoder() {
    if (SIXEL_FAILED(sixel_output_new(&output_, &Write, this, nullptr))) {
      output_ = nullptr;
      return;
    }
    sixel_output_set_palette_type(output_, SIXEL_PALETTETYPE_RGB);
    sixel_output_set_encode_policy(output_, SIXEL_ENCODEPOLICY_FAST);
  }
  ~SixelCoder() {
    for (sixel_dither_t* dither : dithers_) {
      if (dither) sixel_dither_unref(dither);
    }
    if (output_) sixel_output_unref(output_);
  }
  SixelCoder(const SixelCoder&) = delete;
  SixelCoder& operator=(const SixelCoder&) = delete;

  // The tile's image into tile.sixels; false when libsixel could not make it.
  bool Encode(SixelTile& tile) {
    tile.sixels.clear();
    if (!output_) return false;
    sixel_dither_t*& dither = dithers_[static_cast<size_t>(tile.colours)];
    if (!dither) {
      if (SIXEL_FAILED(sixel_dither_new(&dither, tile.colours, nullptr))) {
        dither = nullptr;
        return false;
      }
      sixel_dither_set_pixelformat(dither, SIXEL_PIXELFORMAT_PAL8);
    }
    sixel_dither_set_palette(dither, tile.palette.data());
    sixels_ = &tile.sixels;
    const SIXELSTATUS status =
        sixel_encode(tile.indices.data(), tile.width, tile.height, 8, dither, output_);
    sixels_ = nullptr;
    if (SIXEL_FAILED(status)) tile.sixels.clear();
    return !tile.sixels.empty();
  }

 private:
  static int Write(char* data, int size, void* self) {
    static_cast<SixelCoder*>(self)->sixels_->append(data, static_cast<size_t>(size));
    return size;
  }
  sixel_output_t* output_ = nullptr;
  // Palettes of each size from one colour to 256, made when first needed: a tile's palette
  // holds the DAC's colours of the indices it shows, as they are.
  std::array<sixel_dither_t*, 257> dithers_{};
  std::string* sixels_ = nullptr;  // where the output writes, set for each tile
};

TerminalPicture::TerminalPicture(const PictureChoice& choice,
                                 const std::vector<std::string>& environment)
    : kind_(choice.kind), colours_(choice.colours), chafa_(std::make_unique<Chafa>()) {
  chafa_->info = Detect(environment);
  // libchafa starts its worker threads afresh for every canvas it draws, from glib's pool of
  // threads left over; glib keeps two there, and the others ended and started again at every
  // frame (their stacks unmapped and mapped again, which stops every processor the program
  // runs on). All of them are kept instead.
  if (g_thread_pool_get_max_unused_threads() < static_cast<gint>(kMostThreads))
    g_thread_pool_set_max_unused_threads(static_cast<gint>(kMostThreads));
  // A kind chosen by hand may be one the database does not know this terminal for: its
  // sequences come from libchafa's fallback, which has them all.
  const TermInfo fallback(chafa_term_db_get_fallback_info(chafa_term_db_get_default()));
  chafa_term_info_supplement(chafa_->info.get(), fallback.get());
}

void TerminalPicture::Forget() {
  for (SixelTile& tile : tiles_) tile.shown_colours = -1;
  shown_rows_.clear();
}

void TerminalPicture::DrawSixels(const uint8_t* pixels, const Video::Dac& dac,
                                 const PictureArea& area, std::string* out) {
  std::array<uint8_t, 256 * 3> palette;
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c)
      palette[static_cast<size_t>(i * 3 + c)] = rules::WidenComponent(dac[i][c]);
  }

  // libsixel's encoder looks at every colour of the palette for every band of six rows, so a
  // frame goes out as tiles of whole cells, each an image with only the colours it uses: a
  // tile of a photograph has a fifth of the picture's colours or fewer. Each tile lands on
  // the cells it covers, so a tile that shows what it showed in the last frame is not sent
  // again: the zoom's box moving over a still picture changes a few of them.
  const int width = area.pixel_width;
  const int height = area.pixel_height;
  int tile_rows = TileSize(kTileRows, area.cell_height, kSixelBand);
  int tile_columns = TileSize(kTileColumns, area.cell_width, 1);
  if (area.cell_size_taken) {
    // Cells of a size only taken would put the tiles a little off where the terminal's cells
    // are, with gaps between them: the frame goes out as one image.
    tile_rows = height;
    tile_columns = width;
  }
  if (tile_rows <= 0 || tile_rows > height) tile_rows = height;
  if (tile_columns <= 0 || tile_columns > width) tile_columns = width;
  const int down = (height + tile_rows - 1) / tile_rows;
  const int across = (width + tile_columns - 1) / tile_columns;
  if (!(area == sixel_area_) || tiles_.size() != static_cast<size_t>(down * across)) {
    tiles_.assign(static_cast<size_t>(down * across), SixelTile{});
    for (int k = 0; k < down * across; ++k) {
      SixelTile& tile = tiles_[static_cast<size_t>(k)];
      tile.top = k / across * tile_rows;
      tile.left = k % across * tile_columns;
      tile.height = std::min(tile_rows, height - tile.top);
      tile.width = std::min(tile_columns, width - tile.left);
    }
    sixel_area_ = area;
  }

  // The frame enlarged by repeating pixels, as the window does.
  column_source_.resize(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x)
    column_source_[static_cast<size_t>(x)] = x * kPictureWidth / width;
  for (SixelTile& tile : tiles_) {
    std::array<int16_t, 256> own;  // the tile's palette index for each of the screen's
    own.fill(-1);
    tile.colours = 0;
    const int w = tile.width;
    tile.indices.resize(static_cast<size_t>(w) * static_cast<size_t>(tile.height));
    uint8_t* to = tile.indices.data();
    const int* columns = column_source_.data() + tile.left;
    int last_source = -1;
    for (int y = tile.top; y < tile.top + tile.height; ++y) {
      const int source = y * kPictureHeight / height;
      if (source == last_source) {
        std::memcpy(to, to - w, static_cast<size_t>(w));  // the same source row again
      } else {
        const uint8_t* row = pixels + static_cast<size_t>(source) * kPictureWidth;
        for (int x = 0; x < w; ++x) {
          const uint8_t index = row[columns[x]];
          if (own[index] < 0) {
            own[index] = static_cast<int16_t>(tile.colours);
            std::memcpy(&tile.palette[static_cast<size_t>(tile.colours) * 3],
                        &palette[static_cast<size_t>(index) * 3], 3);
            ++tile.colours;
          }
          to[x] = static_cast<uint8_t>(own[index]);
        }
      }
      last_source = source;
      to += w;
    }
  }

  std::vector<SixelTile*> changed;
  for (SixelTile& tile : tiles_) {
    const size_t palette_bytes = static_cast<size_t>(tile.colours) * 3;
    if (tile.colours != tile.shown_colours ||
        std::memcmp(tile.palette.data(), tile.shown_palette.data(), palette_bytes) != 0 ||
        tile.indices != tile.shown_indices) {
      changed.push_back(&tile);
    }
  }
  // One thread encodes them: on a busy machine, helper threads waited for their turn longer
  // than they saved.
  if (!coder_) coder_ = std::make_unique<SixelCoder>();
  for (SixelTile* tile : changed) coder_->Encode(*tile);

  *out += "\0337";  // the cursor and attributes are put back afterwards
  const size_t start = out->size();
  for (SixelTile* tile : changed) {
    if (tile->sixels.empty()) {
      tile->shown_colours = -1;  // not sent: sent again next time
      continue;
    }
    const int row = area.top + tile->top / area.cell_height;
    const int column = area.left + tile->left / area.cell_width;
    *out += "\033[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
    *out += tile->sixels;
    tile->shown_colours = tile->colours;
    std::memcpy(tile->shown_palette.data(), tile->palette.data(),
                static_cast<size_t>(tile->colours) * 3);
    std::swap(tile->shown_indices, tile->indices);  // the next frame fills indices afresh
  }
  if (out->size() == start) {
    out->resize(start - 2);  // no tile changed: nothing to send
    return;
  }
  *out += "\0338";
}

namespace {

constexpr int kCellPoints = CHAFA_SYMBOL_WIDTH_PIXELS;  // as high as wide: 8 x 8
static_assert(CHAFA_SYMBOL_HEIGHT_PIXELS == kCellPoints);
constexpr size_t kCellRowBytes = kCellPoints * 3;
constexpr size_t kPictureBytes = size_t{kPictureWidth} * kPictureHeight;
// Cells remembered at the least, a generation: a box's edges moving over a small picture for a
// few hundred frames.
constexpr size_t kRememberedCells = 8192;
// (At least two frames' cells are remembered a generation, so that the picture stays while a
// frame of the zoom comes and goes.)

// A hash of a cell's 8 x 8 points of RGB, from its first point in a frame `stride` bytes a
// row.
uint64_t HashCell(const uint8_t* first, size_t stride) {
  uint64_t hash = 0xcbf29ce484222325u;
  for (int y = 0; y < kCellPoints; ++y, first += stride) {
    for (size_t i = 0; i < kCellRowBytes; i += 8) {
      uint64_t word;
      std::memcpy(&word, first + i, 8);
      hash = (hash ^ word) * 0x100000001b3u;
      hash ^= hash >> 29;
    }
  }
  return hash;
}

// Whether two cells, each in a frame of its own stride, have the same points.
bool SameCell(const uint8_t* a, size_t a_stride, const uint8_t* b, size_t b_stride) {
  for (int y = 0; y < kCellPoints; ++y, a += a_stride, b += b_stride) {
    if (std::memcmp(a, b, kCellRowBytes) != 0) return false;
  }
  return true;
}

// What libchafa made of a cell: the symbol and its two colours as the canvas holds them.
struct CellLook {
  gunichar symbol = ' ';
  gint fg = 0;
  gint bg = 0;
};

}  // namespace

// The cells worked out lately, by their 8 x 8 points: libchafa makes of a cell the same
// whatever is around it and whenever it is asked, so a cell met again needs no new search.
// Two generations: a cell looked up and found in the old one is taken into the young one,
// and the young one, once it has no room left for a whole frame, becomes the old one. The
// last frame's cells and every cell met since it stay; what has not been met for longer goes.
class TerminalPicture::CellMemory {
 public:
  // At most `capacity` cells a generation, at least a frame's; the room is taken as cells
  // come.
  explicit CellMemory(size_t capacity) : capacity_(capacity) {
    young_.Reset(capacity_);
    old_.Reset(capacity_);
  }

  // Before `cells` cells of a frame are looked up: room for every one of them.
  void Begin(size_t cells) {
    if (young_.count + cells <= capacity_) return;
    std::swap(young_, old_);
    young_.Reset(capacity_);
  }

  // The entry for the cell whose first point is at `cell`, its rows `stride` bytes apart:
  // found, or made with the points alone, its look still to be worked out (*made).
  int Find(uint64_t hash, const uint8_t* cell, size_t stride, bool* made) {
    *made = false;
    size_t free_at = 0;
    const int young = young_.Lookup(hash, cell, stride, &free_at);
    if (young >= 0) return young;
    size_t unused = 0;
    const int old = old_.Lookup(hash, cell, stride, &unused);
    const int entry = young_.Insert(free_at, hash, cell, stride);
    if (old >= 0) {
      young_.looks[static_cast<size_t>(entry)] = old_.looks[static_cast<size_t>(old)];
    } else {
      *made = true;
    }
    return entry;
  }

  // An entry's points, kCellRowBytes a row.
  const uint8_t* Points(int entry) const {
    return young_.points.data() + static_cast<size_t>(entry) * kCellBytes;
  }
  CellLook& Look(int entry) { return young_.looks[static_cast<size_t>(entry)]; }

 private:
  static constexpr size_t kCellBytes = kCellRowBytes * kCellPoints;
  struct Generation {
    std::vector<uint8_t> points;  // entry e's at e * kCellBytes
    std::vector<CellLook> looks;
    std::vector<std::pair<uint64_t, int>> table;  // a cell's hash and entry (-1: free)
    size_t count = 0;

    void Reset(size_t capacity) {
      size_t size = 64;
      while (size < 2 * capacity) size *= 2;
      table.assign(size, {0, -1});
      points.clear();
      looks.clear();
      count = 0;
    }
    // The cell's entry, or -1 with *free_at where it would go.
    int Lookup(uint64_t hash, const uint8_t* cell, size_t stride, size_t* free_at) const {
      const size_t mask = table.size() - 1;
      for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const auto& [entry_hash, entry] = table[i];
        if (entry < 0) {
          *free_at = i;
          return -1;
        }
        if (entry_hash == hash &&
            SameCell(cell, stride, points.data() + static_cast<size_t>(entry) * kCellBytes,
                     kCellRowBytes)) {
          return entry;
        }
      }
    }
    int Insert(size_t at, uint64_t hash, const uint8_t* cell, size_t stride) {
      const int entry = static_cast<int>(count++);
      table[at] = {hash, entry};
      points.resize(count * kCellBytes);
      looks.resize(count);
      uint8_t* into = points.data() + static_cast<size_t>(entry) * kCellBytes;
      for (int y = 0; y < kCellPoints; ++y, into += kCellRowBytes, cell += stride)
        std::memcpy(into, cell, kCellRowBytes);
      return entry;
    }
  };
  size_t capacity_;
  Generation young_;
  Generation old_;
};

// Threads that work out a frame's changed cells with the one that draws, a chunk of a few
// rows at a time, each taking the next chunk left when done with one. libchafa's own threads
// split a canvas in as many parts as there are threads, so on a busy machine a frame waits
// for the thread that was made to wait longest; here that thread holds up one chunk.
class TerminalPicture::Workers {
 public:
  // With `helpers` threads besides the caller, started when first needed.
  explicit Workers(unsigned helpers) : helpers_(helpers) {}
  ~Workers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  size_t threads() const { return helpers_ + 1; }

  // job(chunk, worker) for every chunk below `chunks`, worker 0 being the calling thread;
  // returns when all are done.
  void Run(int chunks, const std::function<void(int, size_t)>& job) {
    if (threads_.empty()) {
      for (size_t w = 1; w <= helpers_; ++w) threads_.emplace_back([this, w] { Serve(w); });
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job_ = &job;
      chunks_ = chunks;
      next_.store(0);
      busy_ = helpers_;
      ++round_;
    }
    wake_.notify_all();
    Take(0);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return busy_ == 0; });
    job_ = nullptr;
  }

 private:
  void Take(size_t worker) {
    for (int chunk = next_.fetch_add(1); chunk < chunks_; chunk = next_.fetch_add(1))
      (*job_)(chunk, worker);
  }
  void Serve(size_t worker) {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || round_ != seen; });
      if (stop_) return;
      seen = round_;
      lock.unlock();
      Take(worker);
      lock.lock();
      if (--busy_ == 0) done_.notify_one();
    }
  }

  const size_t helpers_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  bool stop_ = false;
  uint64_t round_ = 0;
  size_t busy_ = 0;
  const std::function<void(int, size_t)>* job_ = nullptr;
  int chunks_ = 0;
  std::atomic<int> next_{0};
};

TerminalPicture::~TerminalPicture() = default;

void TerminalPicture::Draw(const uint8_t* pixels, const Video::Dac& dac, const PictureArea& area,
                           std::string* out) {
  if (kind_ == PictureKind::kNone || area.columns <= 0 || area.rows <= 0) return;
  if (kind_ == PictureKind::kSixel) {
    DrawSixels(pixels, dac, area, out);
    return;
  }
  const bool symbols = kind_ == PictureKind::kSymbols;

  if (!chafa_->canvas || !(area == canvas_area_)) {
    chafa_->DropCanvases();
    Forget();
    cells_shown_ = false;
    // At least a frame's cells a generation, and for a small picture as many as a large one
    // has: the picture under a box moving for a while stays remembered.
    memory_ = std::make_unique<CellMemory>(std::max<size_t>(
        2 * static_cast<size_t>(area.columns) * static_cast<size_t>(area.rows), kRememberedCells));
    ChafaCanvasConfig* config = chafa_canvas_config_new();
    chafa_canvas_config_set_geometry(config, area.columns, area.rows);
    // The palette's colours as they are: no dithering, no contrast stretching.
    chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
    chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
    if (symbols) {
      static constexpr ChafaCanvasMode kModes[] = {
          CHAFA_CANVAS_MODE_TRUECOLOR, CHAFA_CANVAS_MODE_INDEXED_240, CHAFA_CANVAS_MODE_INDEXED_16,
          CHAFA_CANVAS_MODE_INDEXED_8};
      chafa_canvas_config_set_canvas_mode(config, kModes[static_cast<int>(colours_)]);
      // Blocks in halves, quarters and eighths, and of the box-drawing set the straight lines,
      // whole, half and dashed: a one-pixel line (the capture box) keeps to a thin symbol
      // instead of colouring a whole cell. The set's corners, crossings and double lines
      // fit hardly a cell of a picture and were not missed when left out, while every symbol
      // more is one more for libchafa to weigh in every cell: without them a frame takes a
      // twentieth less, and comes out as near to every symbol's best as before.
      ChafaSymbolMap* map = chafa_symbol_map_new();
      chafa_symbol_map_add_by_tags(
          map, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SPACE));
      chafa_symbol_map_add_by_range(map, 0x2500, 0x250B);  // lines ─━│┃, dashed ┄┅┆┇┈┉┊┋
      chafa_symbol_map_add_by_range(map, 0x254C, 0x254F);  // dashed ╌╍╎╏
      chafa_symbol_map_add_by_range(map, 0x2574, 0x257F);  // halves ╴╵╶╷╸╹╺╻╼╽╾╿
      chafa_symbol_map_remove_by_tags(map, CHAFA_SYMBOL_TAG_WIDE);
      chafa_canvas_config_set_symbol_map(config, map);
      chafa_symbol_map_unref(map);
      // At a lower work factor libchafa tries too few symbols per cell, and a dotted edge
      // in dark colours over a dark sky comes out as a row of cells a shade darker; at the
      // highest it spends ten times as long.
      chafa_canvas_config_set_work_factor(config, 0.5f);
    } else {
      static constexpr ChafaPixelMode kPixelModes[] = {
          CHAFA_PIXEL_MODE_SYMBOLS, CHAFA_PIXEL_MODE_SYMBOLS, CHAFA_PIXEL_MODE_SIXELS,
          CHAFA_PIXEL_MODE_KITTY, CHAFA_PIXEL_MODE_ITERM2};
      chafa_canvas_config_set_pixel_mode(config, kPixelModes[static_cast<int>(kind_)]);
      chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
      chafa_canvas_config_set_cell_geometry(config, area.cell_width, area.cell_height);
    }
    chafa_->canvas = chafa_canvas_new(config);
    chafa_->config = config;
    canvas_area_ = area;
  }

  std::array<std::array<uint8_t, 3>, 256> colours;
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) colours[i][c] = rules::WidenComponent(dac[i][c]);
  }
  // The frame enlarged by repeating pixels, as the window does: to the image's size, or to
  // libchafa's eight by eight points per symbol. libchafa then has nothing to blend, and a
  // line one pixel wide (the capture box) stays a sharp line in the colours it has, which
  // the thin symbols can follow. Only a picture of fewer points than the frame is left to
  // libchafa to average, so that no row or column of the frame is dropped.
  int width = area.pixel_width;
  int height = area.pixel_height;
  if (symbols) {
    width = area.columns * kCellPoints;
    height = area.rows * kCellPoints;
    if (width < kPictureWidth || height < kPictureHeight) {
      width = kPictureWidth;
      height = kPictureHeight;
    }
  }
  const size_t stride = static_cast<size_t>(width) * 3;
  rgb_.resize(stride * static_cast<size_t>(height));
  const bool by_cells =
      symbols && width == area.columns * kCellPoints && height == area.rows * kCellPoints;
  // A row of the screen that the frame the canvas shows had too, in the same colours, gives
  // the points it gave then: the zoom's box changes a few rows of the screen at a time.
  const bool as_shown = by_cells && cells_shown_ && shown_rgb_.size() == rgb_.size() &&
                        shown_pixels_.size() == kPictureBytes && colours == shown_colours_;
  column_source_.resize(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x)
    column_source_[static_cast<size_t>(x)] = x * kPictureWidth / width;
  uint8_t* to = rgb_.data();
  for (int y = 0; y < height; ++y, to += stride) {
    const int source = y * kPictureHeight / height;
    if (y > 0 && source == (y - 1) * kPictureHeight / height) {
      std::memcpy(to, to - stride, stride);  // the same source row again
      continue;
    }
    const size_t row_at = static_cast<size_t>(source) * kPictureWidth;
    const uint8_t* row = pixels + row_at;
    if (as_shown && std::memcmp(row, shown_pixels_.data() + row_at, kPictureWidth) == 0) {
      std::memcpy(to, shown_rgb_.data() + static_cast<size_t>(y) * stride, stride);
      continue;
    }
    for (int x = 0; x < width; ++x) {
      const uint8_t* colour = colours[row[column_source_[static_cast<size_t>(x)]]].data();
      to[x * 3] = colour[0];
      to[x * 3 + 1] = colour[1];
      to[x * 3 + 2] = colour[2];
    }
  }

  if (by_cells) {
    shown_pixels_.assign(pixels, pixels + kPictureBytes);
    shown_colours_ = colours;
    DrawChangedCells(area);
  } else {
    UseThreadsFor(area.rows);
    chafa_canvas_draw_all_pixels(chafa_->canvas, CHAFA_PIXEL_RGB8, rgb_.data(), width, height,
                                 static_cast<gint>(stride));
  }
  GString* printed = chafa_canvas_print(chafa_->canvas, chafa_->info.get());

  const auto locate = [out](int row, int column) {
    *out += "\033[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
  };
  if (symbols) {
    // One line of symbols per row of cells, each setting its own colours; a row the
    // terminal shows already is not sent again.
    std::string_view text(printed->str, printed->len);
    shown_rows_.resize(static_cast<size_t>(area.rows));
    const size_t start = out->size();
    *out += "\0337";  // the cursor and attributes are put back afterwards
    for (int row = 0; row < area.rows && !text.empty(); ++row) {
      const size_t end = text.find('\n');
      const std::string_view line = text.substr(0, end);
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
      std::string& shown = shown_rows_[static_cast<size_t>(row)];
      if (shown == line) continue;
      shown.assign(line);
      locate(area.top + row, area.left);
      out->append(line);
    }
    if (out->size() == start + 2) {
      out->resize(start);
    } else {
      *out += "\033[0m\0338";
    }
  } else {
    *out += "\0337";
    *out += Erase();  // kitty: the new image replaces the old, not stacked on it
    locate(area.top, area.left);
    out->append(printed->str, printed->len);
    *out += "\0338";
  }
  g_string_free(printed, TRUE);
}

// libchafa works each cell out from its own 8 x 8 points alone, so the cells whose points
// have changed since the last frame and were not met lately are packed side by side into a
// canvas of their own, each different cell once, worked out there in one go, and copied into
// the picture's canvas: the zoom's box moving over a still picture costs its edges' cells
// where it comes, nothing where it leaves the picture as it was, and even a whole new frame
// has a quarter fewer cells to work out in a photograph.
void TerminalPicture::DrawChangedCells(const PictureArea& area) {
  const size_t stride = static_cast<size_t>(area.columns) * kCellPoints * 3;
  const size_t row_bytes = stride * kCellPoints;
  const int cells = area.columns * area.rows;
  shown_rgb_.swap(rgb_);  // rgb_ is made afresh from the next frame
  const std::vector<uint8_t>& frame = shown_rgb_;
  if (!cells_shown_) {
    // A new canvas shows nothing until libchafa has drawn it whole once; its cells are
    // remembered from it.
    UseThreadsFor(area.rows);
    chafa_canvas_draw_all_pixels(chafa_->canvas, CHAFA_PIXEL_RGB8, frame.data(),
                                 area.columns * kCellPoints, area.rows * kCellPoints,
                                 static_cast<gint>(stride));
    cells_shown_ = true;
    cells_worked_out_ = cells;
    memory_->Begin(static_cast<size_t>(cells));
    for (int cy = 0; cy < area.rows; ++cy) {
      for (int cx = 0; cx < area.columns; ++cx) {
        const uint8_t* cell = frame.data() + static_cast<size_t>(cy) * row_bytes +
                              static_cast<size_t>(cx) * kCellRowBytes;
        bool made = false;
        const int entry = memory_->Find(HashCell(cell, stride), cell, stride, &made);
        if (!made) continue;
        CellLook& look = memory_->Look(entry);
        look.symbol = chafa_canvas_get_char_at(chafa_->canvas, cx, cy);
        chafa_canvas_get_raw_colors_at(chafa_->canvas, cx, cy, &look.fg, &look.bg);
      }
    }
    return;
  }
  const std::vector<uint8_t>& before = rgb_;
  // The cells that changed, then their entries.
  cell_entry_.assign(static_cast<size_t>(cells), -1);
  changed_.clear();
  for (int cy = 0; cy < area.rows; ++cy) {
    const size_t row_at = static_cast<size_t>(cy) * row_bytes;
    if (std::memcmp(frame.data() + row_at, before.data() + row_at, row_bytes) == 0) continue;
    for (int cx = 0; cx < area.columns; ++cx) {
      const size_t at = row_at + static_cast<size_t>(cx) * kCellRowBytes;
      if (!SameCell(frame.data() + at, stride, before.data() + at, stride))
        changed_.push_back(cy * area.columns + cx);
    }
  }
  memory_->Begin(changed_.size());
  to_work_out_.clear();
  for (const int index : changed_) {
    const uint8_t* cell = frame.data() + static_cast<size_t>(index / area.columns) * row_bytes +
                          static_cast<size_t>(index % area.columns) * kCellRowBytes;
    bool made = false;
    const int entry = memory_->Find(HashCell(cell, stride), cell, stride, &made);
    if (made) to_work_out_.push_back(entry);
    cell_entry_[static_cast<size_t>(index)] = entry;
  }
  cells_worked_out_ = static_cast<int>(to_work_out_.size());

  if (!to_work_out_.empty()) {
    // The cells to work out go into a frame of the picture's width, slot s at cell column
    // s % columns of cell row s / columns; libchafa works out the rows of slots in use, and
    // what it makes of the last row's unused slots is not looked at.
    const int slots = static_cast<int>(to_work_out_.size());
    const int work_rows = (slots + area.columns - 1) / area.columns;
    work_rgb_.resize(row_bytes * static_cast<size_t>(work_rows));
    for (int slot = 0; slot < slots; ++slot) {
      uint8_t* into = work_rgb_.data() + static_cast<size_t>(slot / area.columns) * row_bytes +
                      static_cast<size_t>(slot % area.columns) * kCellRowBytes;
      const uint8_t* points = memory_->Points(to_work_out_[static_cast<size_t>(slot)]);
      for (int y = 0; y < kCellPoints; ++y)
        std::memcpy(into + y * stride, points + y * kCellRowBytes, kCellRowBytes);
    }
    // The slots of the rows from `first`, `rows` of them, worked out on `canvas`.
    const auto work_out = [&](ChafaCanvas* canvas, int first, int rows) {
      chafa_canvas_draw_all_pixels(
          canvas, CHAFA_PIXEL_RGB8, work_rgb_.data() + static_cast<size_t>(first) * row_bytes,
          area.columns * kCellPoints, rows * kCellPoints, static_cast<gint>(stride));
      const int last = std::min(slots, (first + rows) * area.columns);
      for (int slot = first * area.columns; slot < last; ++slot) {
        const int sx = slot % area.columns;
        const int sy = slot / area.columns - first;
        CellLook& look = memory_->Look(to_work_out_[static_cast<size_t>(slot)]);
        look.symbol = chafa_canvas_get_char_at(canvas, sx, sy);
        chafa_canvas_get_raw_colors_at(canvas, sx, sy, &look.fg, &look.bg);
      }
    };
    chafa_set_n_threads(1);
    if (!workers_) workers_ = std::make_unique<Workers>(Threads() - 1);
    if (work_rows <= kChunkRows || workers_->threads() == 1) {
      work_out(chafa_->Work(work_rows), 0, work_rows);
    } else {
      const int chunks = (work_rows + kChunkRows - 1) / kChunkRows;
      work_rgb_.resize(row_bytes * static_cast<size_t>(chunks * kChunkRows));
      for (size_t w = 0; w < workers_->threads(); ++w) chafa_->Chunk(w);
      workers_->Run(chunks, [&](int chunk, size_t worker) {
        work_out(chafa_->chunks[worker], chunk * kChunkRows, kChunkRows);
      });
    }
  }
  for (int cy = 0; cy < area.rows; ++cy) {
    for (int cx = 0; cx < area.columns; ++cx) {
      const int entry = cell_entry_[static_cast<size_t>(cy * area.columns + cx)];
      if (entry < 0) continue;
      const CellLook& look = memory_->Look(entry);
      chafa_canvas_set_char_at(chafa_->canvas, cx, cy, look.symbol);
      chafa_canvas_set_raw_colors_at(chafa_->canvas, cx, cy, look.fg, look.bg);
    }
  }
}

}  // namespace mode13
