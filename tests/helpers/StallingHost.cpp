// stalling-host PREFIX MS [ANSWERS]: a port host with the bundled host's registers that,
// in its answers to marked turns numbered in ANSWERS (a comma-separated list counted from
// 1; the first alone by default), stalls MS milliseconds between the answer's word and
// its wake-up, as a host descheduled there would, and says "stalled" as each stall begins.
// It says "ready" once it holds the link's objects, and ends when its input ends.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "HelperHost.h"
#include "RegisterModel.h"

namespace portlink {
namespace {

class AnswerStalls : public AnswerObserver {
 public:
  AnswerStalls(std::chrono::milliseconds stall, std::set<long> stalledAnswers)
      : stall_(stall), stalledAnswers_(std::move(stalledAnswers)) {}

  void AnswerMarked() override {
    if (!stalledAnswers_.contains(++answers_)) return;
    std::cout << "stalled" << std::endl;
    std::this_thread::sleep_for(stall_);
  }

 private:
  std::chrono::milliseconds stall_;
  std::set<long> stalledAnswers_;
  long answers_ = 0;
};

std::set<long> AnswerList(const std::string& text) {
  std::set<long> answers;
  std::istringstream items(text);
  for (std::string item; std::getline(items, item, ',');) answers.insert(std::atol(item.c_str()));
  return answers;
}

int RunProgram(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 2;
  RegisterModel registers;
  AnswerStalls stalls{std::chrono::milliseconds(std::atol(argv[2])),
                      AnswerList(argc == 4 ? argv[3] : "1")};
  ServeUntilEndOfInput(
      argv[1], [&](const PortAccess& access) { return registers.Serve(access); }, &stalls);
  return 0;
}

}  // namespace
}  // namespace portlink

int main(int argc, char** argv) { return portlink::RunProgram(argc, argv); }
