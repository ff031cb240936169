// event-pingpong [ROUND_TRIPS]: the bare Windows ping-pong that port-bench.exe is measured
// against under the same Wine: two auto-reset events between this program and a copy of
// itself, one SetEvent and one WaitForSingleObject a side per round trip. Prints round
// trips per second.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "WindowsApi.h"

namespace portlink {

namespace {

constexpr const char* kPing = "EventPingPong_ping";
constexpr const char* kPong = "EventPingPong_pong";

int Serve(long trips) {
  HANDLE ping = CreateEventA(nullptr, FALSE, FALSE, kPing);
  HANDLE pong = CreateEventA(nullptr, FALSE, FALSE, kPong);
  for (long trip = 0; trip < trips; ++trip) {
    if (WaitForSingleObject(ping, 10000) != WAIT_OBJECT_0) return 1;
    SetEvent(pong);
  }
  CloseHandle(ping);
  CloseHandle(pong);
  return 0;
}

}  // namespace

int RunProgram(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "serve") return Serve(std::atol(argv[2]));
  const long trips = argc > 1 ? std::atol(argv[1]) : 100000;
  HANDLE ping = CreateEventA(nullptr, FALSE, FALSE, kPing);
  HANDLE pong = CreateEventA(nullptr, FALSE, FALSE, kPong);
  // Appended piece by piece: GCC 12 warns wrongly (-Wrestrict) about the chained +.
  std::string command = "\"";
  command.append(argv[0]).append("\" serve ").append(std::to_string(trips));
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION server{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &server)) {
    return 1;
  }
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  for (long trip = 0; trip < trips; ++trip) {
    SetEvent(ping);
    if (WaitForSingleObject(pong, 10000) != WAIT_OBJECT_0) return 1;
  }
  QueryPerformanceCounter(&end);
  WaitForSingleObject(server.hProcess, 10000);
  const double seconds =
      static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
  std::printf("%.1f round trips per second (%.1f us each)\n", static_cast<double>(trips) / seconds,
              seconds / static_cast<double>(trips) * 1e6);
  CloseHandle(server.hProcess);
  CloseHandle(server.hThread);
  CloseHandle(ping);
  CloseHandle(pong);
  return 0;
}

}  // namespace portlink

int main(int argc, char** argv) { return portlink::RunProgram(argc, argv); }
