#include "Test.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "Console.h"
#include "Phases.h"
#include "Port_SMDef.h"
#include "RateLine.h"
#include "SystemPlus.h"
#include "WindowsApi.h"

namespace {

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
    {kPhaseLabels[0], WriteControl, 1},
    {kPhaseLabels[1], WriteData, 1},
    {kPhaseLabels[2], ReadData, 1},
    {kPhaseLabels[3], AllThree, 3},
};

void WriteProgressOf(int i) {
  // "<i> of <total>": two counts of at most an int's digits each, and " of ".
  constexpr int kIntDigits = std::numeric_limits<int>::digits10 + 1;
  char text[2 * kIntDigits + 4];
  char* end = std::to_chars(text, std::end(text), i).ptr;
  constexpr std::string_view kOf = " of ";
  end = std::copy(kOf.begin(), kOf.end(), end);
  end = std::to_chars(end, std::end(text), kIterationsPerPhase).ptr;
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
  // Stopped by the user (Ctrl+C, SIGTERM, the terminal closing), the program ends the
  // system's way, which lets go of the link's objects.
  SetConsoleCtrlHandler(nullptr, FALSE);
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
