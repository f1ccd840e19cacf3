// SPDX-License-Identifier: GPL-3.0-or-later
// Time as the machine sees it: a monotonic clock that paces the display, and the time of day.
#pragma once

namespace mode13 {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds on a monotonic scale; the display's retrace follows it.
  virtual double Seconds() = 0;
  // Seconds on a monotonic scale for measuring how long work takes.
  virtual double Elapsed() { return Seconds(); }
  // Seconds since midnight, in steps of 1/100 s.
  virtual double TimeOfDay() = 0;
  // The program read a hardware port; a virtual clock moves on a little so that a loop
  // that waits for the port to change ends.
  virtual void PortRead() {}
  // Whether nobody watches the display at all: its status port then need not follow the
  // clock (Machine::In). A clock gives the same answer for its whole life.
  virtual bool Unwatched() const { return false; }
};

class RealClock : public Clock {
 public:
  double Seconds() override;
  double TimeOfDay() override;
};

// Time passes only when the program reads a port or a test advances it.
class VirtualClock : public Clock {
 public:
  static constexpr double kPortReadCost = 4e-6;
  double Seconds() override { return now_; }
  double TimeOfDay() override;
  void PortRead() override { now_ += kPortReadCost; }
  void Advance(double seconds) { now_ += seconds; }
  void SetTimeOfDay(double seconds) { day_start_ = seconds - now_; }

 private:
  double now_ = 0;
  double day_start_ = 12 * 3600.0;
};

// For a display nobody watches (piped output): the retrace follows a virtual clock, so screen
// writes cost nothing, while work is timed and the time of day read for real.
class UnpacedClock : public VirtualClock {
 public:
  double Elapsed() override { return real_.Seconds(); }
  double TimeOfDay() override { return real_.TimeOfDay(); }

 private:
  RealClock real_;
};

// The same, for a display that nobody watches at all (piped or batch output): a loop that
// waits for the retrace, or for its end, ends at its first port read.
class UnwatchedClock : public UnpacedClock {
 public:
  bool Unwatched() const override { return true; }
};

}  // namespace mode13
