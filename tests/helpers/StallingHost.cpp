// stalling-host PREFIX MS: a port host with the bundled host's registers that, in its
// first answer to a marked turn, stalls MS milliseconds between the answer's word and its
// wake-up, as a host descheduled there would, and says "stalled" as the stall begins. It
// says "ready" once it holds the link's objects, and ends when its input ends.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "HelperHost.h"
#include "RegisterModel.h"

namespace portlink {
namespace {

class FirstAnswerStall : public AnswerObserver {
 public:
  explicit FirstAnswerStall(std::chrono::milliseconds stall) : stall_(stall) {}

  void AnswerMarked() override {
    if (stalled_) return;
    stalled_ = true;
    std::cout << "stalled" << std::endl;
    std::this_thread::sleep_for(stall_);
  }

 private:
  std::chrono::milliseconds stall_;
  bool stalled_ = false;
};

int RunProgram(int argc, char** argv) {
  if (argc != 3) return 2;
  RegisterModel registers;
  FirstAnswerStall stall{std::chrono::milliseconds(std::atol(argv[2]))};
  ServeUntilEndOfInput(
      argv[1], [&](const PortAccess& access) { return registers.Serve(access); }, &stall);
  return 0;
}

}  // namespace
}  // namespace portlink

int main(int argc, char** argv) { return portlink::RunProgram(argc, argv); }
