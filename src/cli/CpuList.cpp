/*
 * Turns list text into sorted CPU numbers and back. ParseCpuList cuts the text at its commas and
 * hands each item to AddItem, which reads its numbers through NumberAt and appends to one shared
 * vector; one bad item refuses the whole list. CpuListText relies on ascending input without
 * repeats, as ParseCpuList returns it, to find its runs.
 */
#include "CpuList.h"

#include <algorithm>
#include <charconv>

namespace portlink {

namespace {

// More than any system's CPU numbers, so that "0-4000000000" is refused, not allocated.
constexpr unsigned kMaxCpu = 65535;

std::optional<unsigned> NumberAt(std::string_view text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing stops at the first character that is no digit, so "3x" leaves end short of the text
  // and is refused; a sign or a space fails as well.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > kMaxCpu)
    return std::nullopt;
  return value;
}

// One item of the list: N, N-M or N-M:S.
bool AddItem(std::string_view item, std::vector<unsigned>& cpus) {
  const std::size_t dash = item.find('-');
  if (dash == std::string_view::npos) {
    const auto cpu = NumberAt(item);
    if (!cpu) return false;
    cpus.push_back(*cpu);
    return true;
  }
  std::string_view last = item.substr(dash + 1);
  unsigned stride = 1;
  // A stride is looked for only after a dash, so "4:2" reaches NumberAt whole and is refused.
  if (const std::size_t colon = last.find(':'); colon != std::string_view::npos) {
    const auto step = NumberAt(last.substr(colon + 1));
    // A stride of zero would keep the loop below from ever ending.
    if (!step || *step == 0) return false;
    stride = *step;
    last = last.substr(0, colon);
  }
  const auto from = NumberAt(item.substr(0, dash));
  const auto to = NumberAt(last);
  if (!from || !to || *from > *to) return false;
  // "1-6:2" gives 1, 3 and 5.
  for (unsigned cpu = *from; cpu <= *to; cpu += stride) cpus.push_back(cpu);
  return true;
}

}  // namespace

std::optional<std::vector<unsigned>> ParseCpuList(const std::string& list) {
  std::vector<unsigned> cpus;
  std::string_view rest = list;
  for (;;) {
    const std::size_t comma = rest.find(',');
    // Without a comma the item is all that remains. "1,,2" and "1," give an empty item, which
    // NumberAt refuses.
    if (!AddItem(rest.substr(0, comma), cpus)) return std::nullopt;
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  std::sort(cpus.begin(), cpus.end());
  cpus.erase(std::unique(cpus.begin(), cpus.end()), cpus.end());
  return cpus;
}

std::string CpuListText(const std::vector<unsigned>& cpus) {
  std::string text;
  for (std::size_t first = 0; first < cpus.size();) {
    std::size_t last = first;
    while (last + 1 < cpus.size() && cpus[last + 1] == cpus[last] + 1) ++last;
    if (!text.empty()) text += ',';
    text += std::to_string(cpus[first]);
    if (last != first) {
      text += '-';
      text += std::to_string(cpus[last]);
    }
    first = last + 1;
  }
  return text;
}

}  // namespace portlink
