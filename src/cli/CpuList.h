// The CPUs a process runs on (--cpu LIST of both programs), in taskset's list form:
// "0-3,6", "0-10:2".
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace portlink {

// The CPUs `list` names, in ascending order without repeats; nullopt when it is not a list.
std::optional<std::vector<unsigned>> ParseCpuList(const std::string& list);

// The CPUs of `cpus` in list form, ranges joined: {0, 1, 2, 5} is "0-2,5".
std::string CpuListText(const std::vector<unsigned>& cpus);

// Holds the calling thread, and the threads it starts from now on, to `cpus`; false with
// errno's text in `error` when the system refuses.
bool RunOnCpus(const std::vector<unsigned>& cpus, std::string& error);

// The CPUs the calling thread may run on now.
std::vector<unsigned> AllowedCpus();

}  // namespace portlink
