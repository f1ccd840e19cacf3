// SPDX-License-Identifier: GPL-3.0-or-later
// GIF files made on the spot with the GIF writer, and a stand-in PC in a fresh directory with
// the GIF open as GifFile.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app/startup.h"
#include "frontend/scripted.h"
#include "gif/gifheader.h"
#include "gifwrite/gif_writer.h"
#include "machine/machine.h"
#include "state/state.h"
#include "tests/support/memory_filesystem.h"

namespace mode13::giftest {

using namespace mode13::gifwrite;

// A fresh directory to work in, current while the object lives.
class ScratchDir {
 public:
  ScratchDir() : previous_(std::filesystem::current_path()) {
    std::string templ = (std::filesystem::temp_directory_path() / "mode13-gif-XXXXXX").string();
    path_ = mkdtemp(templ.data());
    std::filesystem::current_path(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// A stand-in PC with its work buffers, working in a scratch directory, or on a file system in
// memory when given one (which must outlive it). A new machine's memory is all zeros, as
// start-up leaves the buffers.
struct GifPc {
  explicit GifPc(MemoryFileSystem* in_memory = nullptr)
      : memory(in_memory),
        machine(fe, std::make_unique<VirtualClock>(),
                in_memory ? static_cast<FileSystem&>(*in_memory) : PosixFileSystem::Host()),
        s(machine) {
    ObtainBuffers(s);
    PublishBufferAddresses(s);
  }

  // Writes the file as "in.gif" and opens it as GifFile.
  void Open(const Bytes& gif) {
    if (memory) {
      memory->WriteFile("in.gif", gif);
    } else {
      WriteFile("in.gif", gif);
    }
    s.pc.files.OpenRead(kGifFile, "in.gif");
  }
  // The header as the run reads it; its message.
  std::string Header() {
    return ReadGifHeader(s, s.ImageWidth, s.ImageHeight, s.ColourCount, s.PaletteBuffer);
  }
  // Ready for another file, as if new: files closed, buffers and directory emptied.
  void Reuse() {
    s.pc.files.CloseAll();
    s.pc.dos.CloseAll();
    std::memset(Far(s, s.WorkBuffer), 0, kWorkBufferBytes);
    std::memset(Table(), 0, kPictureBufferBytes);
    std::memset(Palette(), 0, kPaletteBufferBytes);
    s.ImageWidth = s.ImageHeight = s.ColourCount = 0;
    s.MessageText.clear();
    if (memory) {
      memory->Clear();
      return;
    }
    std::filesystem::current_path(dir.path());
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      std::filesystem::remove_all(entry.path());
    }
  }
  uint8_t* Palette() { return Far(s, s.PaletteBuffer); }
  uint8_t* Table() { return Far(s, s.PictureBuffer); }
  Bytes TempRaw() {
    return memory ? memory->ReadFile("temp.raw").value_or("") : ReadFile(dir.path() / "temp.raw");
  }
  // The work file's length; 0 when there is none.
  uintmax_t TempRawSize() {
    if (memory) {
      HostStatus st;
      return memory->Status("temp.raw", true, &st) == 0 ? static_cast<uintmax_t>(st.size) : 0;
    }
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(dir.path() / "temp.raw", ec);
    return ec ? 0 : size;
  }

  ScratchDir dir;
  MemoryFileSystem* memory;
  ScriptedFrontend fe;
  Machine machine;
  State s;
};

}  // namespace mode13::giftest
