// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up: display detection, the graphics trial, the work buffers and the start-up screen.
#pragma once

#include <cstdint>
#include <string>

#include "state/state.h"

namespace mode13 {

// Sizes of the five work buffers, in bytes (all are arrays of 16-bit words).
constexpr uint32_t kWorkBufferBytes = 64010;
constexpr uint32_t kPictureBufferBytes = 64010;
constexpr uint32_t kSourceRowBytes = 6144;
constexpr uint32_t kPaletteBufferBytes = 778;
constexpr uint32_t kColumnMapBytes = 642;

// A 16-bit word read as an unsigned number 0..65535.
double WordToUnsigned(int16_t word);
// A value 0..65535 stored back into a word: above 32767 as value - 65536, else its integer part.
int16_t UnsignedToWord(double value);
// Rewrites a segment:offset pair so that the offset is 0..15.
void NormalizeAddress(int16_t& segment, int16_t& offset);

// Takes the five buffers from conventional memory, in order (error 7 when there is no room).
void ObtainBuffers(State& s);
// Zero-fills the five buffers, every word of each.
void ClearBuffers(State& s);
// Publishes each buffer's normalised address pair.
void PublishBufferAddresses(State& s);

// The program: start-up, then the main dialogue under the main error trap. Returns the exit
// status when the program ends; an error that no trap catches leaves as RuntimeError.
// Tests may put another step in the dialogue's place.
using Step = void (*)(State&);
int RunConverter(State& s, Step dialogue = nullptr);

// How a run of the program ended, for its entry to report.
struct RunEnd {
  int status = exit_status::kNormal;
  // A signal stopped the program: status 128 + its number.
  bool interrupted = false;
  // The keys ran out while the program waited for one: status 3.
  bool input_ended = false;
  // A run-time error that no trap caught (status 2): "run-time error N: its name".
  std::string untrapped_error;
};

// RunConverter, with each way the program can end turned into its status: its own end, a
// run-time error that no trap caught, keys that ran out, a signal that stopped it.
RunEnd RunToStatus(State& s, Step dialogue = nullptr);

}  // namespace mode13
