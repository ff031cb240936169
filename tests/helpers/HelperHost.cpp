/*
 * Serves on the calling thread while a second thread drains standard input and requests the stop
 * at its end.
 */
#include "HelperHost.h"

#include <iostream>
#include <string>
#include <thread>

#include "StandardStreams.h"

namespace portlink {

void ServeUntilEndOfInput(const char* prefix, const AccessHandler& handler,
                          AnswerObserver* answers) {
  UseBinaryStandardStreams();
  PortHost host(prefix);
  host.ObserveAnswers(answers);
  std::thread stopAtEndOfInput([&host] {
    for (std::string line; std::getline(std::cin, line);) {}
    host.RequestStop();
  });
  std::cout << "ready" << std::endl;
  host.Serve(handler);
  // Serve returns before the input thread is joined, as `host` must outlive that thread's use of
  // it.
  stopAtEndOfInput.join();
}

}  // namespace portlink
