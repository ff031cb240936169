// Runs one mechanism between two real processes and measures it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "PingPong.h"

namespace portlink {

enum class Placement { TwoCpus, OneCpu, Unpinned };
const char* PlacementName(Placement placement);

struct SideFigures {
  double cpuMicrosPerTrip = 0;
  std::optional<double> syscallsPerTrip;
};

struct RowFigures {
  bool complete = false;
  double medianMicros = 0;
  double p99Micros = 0;
  double p999Micros = 0;
  double totalSeconds = 0;  // for all the measured round trips
  SideFigures driver;
  SideFigures server;
};

struct RowPlan {
  Placement placement;
  long warmupTrips;
  long trips;
  std::chrono::nanoseconds serverWork{0};
  std::chrono::seconds limit{20};  // a row that takes longer is given up
  // Count each side's system calls. The counter costs every system call and context switch
  // of the side it counts, so a run that counts is not one to time.
  bool countSyscalls = false;
};

RowFigures MeasureRow(PingPong& pingPong, const RowPlan& plan);

}  // namespace portlink
