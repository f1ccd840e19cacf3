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
  return Hundredths(std::fmod(day_start_ + now_, 86400.0));
}

}  // namespace mode13
