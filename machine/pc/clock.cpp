// SPDX-License-Identifier: GPL-3.0-or-later
#include "machine/pc/clock.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace mode13 {

namespace {
const auto kStart = std::chrono::steady_clock::now();

double Hundredths(double seconds) {
  return std::floor(seconds * 100.0) / 100.0;
}

// fmod(x, y) for a finite x and y > 0, exactly as fmod gives it, without the maths library:
// the largest y * 2^k not above what is left is taken away until less than y is left, each
// step exact (what is left lies between that multiple and twice it).
double Remainder(double x, double y) {
  double left = std::fabs(x);
  while (left >= y) {
    double part = y;
    while (part + part <= left) part += part;
    left -= part;
  }
  return std::copysign(left, x);
}
}  // namespace

double RealClock::Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - kStart).count();
}

double RealClock::TimeOfDay() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
                   static_cast<double>(now.tv_nsec) / 1e9;
  return Hundredths(seconds);
}

double VirtualClock::TimeOfDay() {
  return Hundredths(Remainder(day_start_ + now_, 86400.0));
}

}  // namespace mode13
