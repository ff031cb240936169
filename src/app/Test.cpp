#include "Test.h"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "Console.h"
#include "Port_SMDef.h"
#include "RateLine.h"
#include "SystemPlus.h"

namespace {

constexpr int kIterationsPerPhase = 100000;
constexpr int kProgressInterval = 2048;

// The written values run 1, 2, ..., 255, 0, 1, ...: the low byte of the iteration.
void WriteControl(int i) { WritePort(kControlPort, static_cast<std::uint8_t>(i)); }
void WriteData(int i) { WritePort(kDataPort, static_cast<std::uint8_t>(i)); }
void ReadData(int) { static_cast<void>(ReadPort(kDataPort)); }
void AllThree(int i) {
  WriteControl(i);
  WriteData(i);
  ReadData(i);
}

struct Phase {
  const char* label;
  void (*iteration)(int i);
  int accessesPerIteration;
};

constexpr Phase kPhases[] = {
    {"Testing PC write ...", WriteControl, 1},
    {"Testing PD write ...", WriteData, 1},
    {"Testing PD read ...", ReadData, 1},
    {"Testing all ...", AllThree, 3},
};

void WriteProgressOf(int i) {
  char text[32];
  char* end = std::to_chars(text, text + sizeof text, i).ptr;
  constexpr std::string_view kOfTotal = " of 100000";
  end = std::copy(kOfTotal.begin(), kOfTotal.end(), end);
  WriteProgress(std::string_view(text, static_cast<std::size_t>(end - text)));
}

void RunPhase(const Phase& phase) {
  WriteLine(phase.label);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 1; i <= kIterationsPerPhase; ++i) {
    if (i % kProgressInterval == 0) WriteProgressOf(i);
    phase.iteration(i);
  }
  const double seconds = ElapsedSeconds(std::chrono::steady_clock::now() - start);
  const double accesses = static_cast<double>(kIterationsPerPhase) * phase.accessesPerIteration;
  WriteLine(FormatRateLine(accesses / seconds));
}

}  // namespace

int RunBenchmark() {
  StartConsoleOutput();
  if (!InitPort()) {
    WriteLine("Could not init port...");
    ReadLine(stdin);
    return 0;
  }
  WriteLine("Init");
  for (const Phase& phase : kPhases) RunPhase(phase);
  ClosePort();
  WriteLine("Close");
  ReadLine(stdin);
  return 0;
}
