// One way of making a round trip between two processes: the driver asks, the server
// answers. The harness forks the server off and times the driver's round trips.
#pragma once

#include <chrono>

namespace portlink {

class PingPong {
 public:
  virtual ~PingPong() = default;
  virtual const char* Name() const = 0;
  // In the parent, before the fork: what both sides inherit.
  virtual void Prepare() {}
  virtual void StartServer() {}
  // False when the driver's side cannot be had; the row is then given up.
  virtual bool StartDriver() { return true; }
  // Answers one request, after `work` of busy work on it.
  virtual void ServeOne(std::chrono::nanoseconds work) = 0;
  virtual void RoundTrip() = 0;
  // In the server, after its last answer: let go of what StartServer took.
  virtual void FinishServer() {}
  // In the parent, after the server has ended.
  virtual void Finish() {}
  // Whether it can make progress with both sides on one CPU.
  virtual bool NeedsTwoCpus() const { return false; }
};

}  // namespace portlink
