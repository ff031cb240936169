// object-helper: holds and uses named objects on command, one line in, one line out.
//
//   create-event NAME [manual] [set]   open-event NAME     set NAME     wait NAME MS
//   create-mapping NAME SIZE           poke NAME OFFSET VALUE           peek NAME OFFSET
//   pingpong PING PONG MAPPING ROUNDS  close NAME          exit
//   lock-file NAME [exclusive]: holds the object's file the way a holder does, whatever is
//                               in it, or the way a creator does while it sets it up
//   open-file NAME:             has the object's file open without holding it, as a watch
//                               of it does
//
// Started as "object-helper --as-uid UID" it first becomes that user (needs root).
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "HelperPlatform.h"
#include "ObjectCalls.h"
#include "StandardStreams.h"
#include "WindowsApi.h"

namespace portlink {

namespace {

struct Held {
  HANDLE handle = nullptr;
  std::uint8_t* view = nullptr;
};

std::map<std::string, Held> held;

std::string Outcome(bool ok) { return (ok ? "ok " : "fail ") + std::to_string(GetLastError()); }

std::string WaitOutcome(DWORD result) {
  if (result == WAIT_OBJECT_0) return "signalled";
  if (result == WAIT_TIMEOUT) return "timeout";
  return "failed " + std::to_string(GetLastError());
}

void Close(const std::string& name) {
  auto found = held.find(name);
  if (found == held.end()) return;
  if (found->second.view != nullptr) UnmapViewOfFile(found->second.view);
  CloseHandle(found->second.handle);
  held.erase(found);
}

// Answers each ping with the round number it finds in the mapping's first four bytes.
std::string PingPong(const std::string& ping, const std::string& pong, const std::string& mapping,
                     long rounds) {
  HANDLE pingEvent = held[ping].handle;
  HANDLE pongEvent = held[pong].handle;
  auto* counter = reinterpret_cast<volatile std::uint32_t*>(held[mapping].view);
  long mismatches = 0;
  for (long round = 1; round <= rounds; ++round) {
    if (WaitForSingleObject(pingEvent, kTestWaitMs) != WAIT_OBJECT_0) {
      return "lost " + std::to_string(round);
    }
    if (counter[0] != static_cast<std::uint32_t>(round)) ++mismatches;
    counter[1] = counter[0];
    SetEvent(pongEvent);
  }
  return "done " + std::to_string(mismatches);
}

std::string Run(const std::string& line) {
  std::istringstream words(line);
  std::string command, name;
  words >> command >> name;
  if (command == "create-event") {
    bool manual = false, initial = false;
    for (std::string flag; words >> flag;) {
      manual |= flag == "manual";
      initial |= flag == "set";
    }
    HANDLE event = CreateEventA(nullptr, manual, initial, name.c_str());  // of any mode
    std::string outcome = Outcome(event != nullptr);
    if (event != nullptr) held[name].handle = event;
    return outcome;
  }
  if (command == "open-event") {
    HANDLE event = OpenNamedEvent(name.c_str());
    std::string outcome = Outcome(event != nullptr);
    if (event != nullptr) held[name].handle = event;
    return outcome;
  }
  if (command == "create-mapping") {
    DWORD size = 0;
    words >> size;
    HANDLE mapping = MakeMapping(name.c_str(), size);
    if (mapping == nullptr) return Outcome(false);
    std::string outcome = Outcome(true);
    held[name] = {mapping,
                  static_cast<std::uint8_t*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0))};
    return outcome;
  }
  if (command == "set") return Outcome(SetEvent(held[name].handle) != FALSE);
  if (command == "wait") {
    DWORD milliseconds = 0;
    words >> milliseconds;
    return WaitOutcome(WaitForSingleObject(held[name].handle, milliseconds));
  }
  if (command == "poke" || command == "peek") {
    std::size_t offset = 0;
    unsigned value = 0;
    words >> offset >> value;
    std::uint8_t* view = held[name].view;
    if (view == nullptr) return "fail no view";
    if (command == "poke") view[offset] = static_cast<std::uint8_t>(value);
    return std::to_string(view[offset]);
  }
  if (command == "pingpong") {
    std::string pong, mapping;
    long rounds = 0;
    words >> pong >> mapping >> rounds;
    return PingPong(name, pong, mapping, rounds);
  }
  if (command == "lock-file") {
    std::string how;
    words >> how;
    return HoldObjectFile(name, how == "exclusive");
  }
  if (command == "open-file") return OpenObjectFile(name);
  if (command == "close") {
    Close(name);
    return "ok";
  }
  return "fail unknown command";
}

}  // namespace

int RunProgram(int argc, char** argv) {
  UseBinaryStandardStreams();
  if (argc == 3 && std::string(argv[1]) == "--as-uid" && !BecomeUser(std::stoul(argv[2]))) {
    std::puts("fail setuid");
    return 1;
  }
  for (std::string line; std::getline(std::cin, line) && line != "exit";) {
    std::cout << Run(line) << std::endl;
  }
  while (!held.empty()) Close(held.begin()->first);
  return 0;
}

}  // namespace portlink

int main(int argc, char** argv) { return portlink::RunProgram(argc, argv); }
