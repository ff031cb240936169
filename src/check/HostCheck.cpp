#include "HostCheck.h"

#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>

#include "AccessClock.h"
#include "CheckProbe.h"
#include "Exception.h"
#include "LatencyHistogram.h"
#include "PortAccess.h"
#include "RoleClaim.h"
#include "TurnTimer.h"
#include "WaitObserver.h"

namespace portlink {

namespace {

enum class Kind { PdWrite, PdRead, PsWrite, PsRead, PcWrite, PcRead };

struct KindInfo {
  const char* name;
  RegisterAccess access;
};
constexpr KindInfo kKinds[] = {
    {"pd-write", {kDataRegister, true}},    {"pd-read", {kDataRegister, false}},
    {"ps-write", {kStatusRegister, true}},  {"ps-read", {kStatusRegister, false}},
    {"pc-write", {kControlRegister, true}}, {"pc-read", {kControlRegister, false}}};
constexpr int kKindCount = 6;

const KindInfo& InfoOf(Kind kind) { return kKinds[static_cast<int>(kind)]; }

// What a read leaves in ReadValue before it wakes the host, in turn: two reads of one
// register that both come back with their marks were answered with no value written.
constexpr std::uint8_t kMarks[2] = {0xA5, 0x5A};
// Written values never equal a mark, so that no correct host's answer looks like one.
std::uint8_t WrittenValue(std::int64_t access) {
  return static_cast<std::uint8_t>(1 + access % 0x4F);
}

constexpr std::int64_t kMainAccesses = 20000;
constexpr std::int64_t kRunLength = 1000;
constexpr std::int64_t kInterleavedAccesses = 6000;
constexpr std::int64_t kReopenAccesses = 1000;
// Quiet times with no access waiting, in which no answer may come: before the first
// access, after every kQuietEvery-th one of the main series, and after the last.
constexpr DWORD kQuietAtStartMs = 100;
constexpr std::int64_t kQuietEvery = 2000;
constexpr DWORD kQuietBetweenMs = 20;
constexpr DWORD kQuietAtEndMs = 300;
// How long a read that came back with its mark waits for an answer still to come: long
// beside a host that answers the access before twice and this one after it, on a busy
// machine too; a healthy host never brings this wait.
constexpr DWORD kLateAnswerMs = 100;
constexpr const char* kOneAhead = "from then on every answer belonged to the access before";

std::string Hex(std::uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

std::string HexAddress(std::uint16_t address) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%03X", address);
  return text;
}

// Where an access went unanswered: it ends the series.
struct Unanswered {
  std::string detail;
};

// What one series of accesses found, each the first time it was seen.
struct Findings {
  std::optional<std::string> twice;
  std::optional<std::string> changed;
  std::optional<std::string> unasked;

  std::optional<std::string> First() const {
    if (twice) return twice;
    if (changed) return changed;
    return unasked;
  }
};

// What the waits of the accesses learnt of the host, for telling an absent host from one
// that does not answer; handed on to the check's own observer.
class HostSeen final : public WaitObserver {
 public:
  explicit HostSeen(WaitObserver* next) : next_(next) {}
  void StillWaiting(const HostWait& wait) noexcept override {
    seen_ = seen_ || wait.hostClaimed || wait.accessTaken;
    if (next_ != nullptr) next_->StillWaiting(wait);
  }
  bool Seen() const { return seen_; }

 private:
  WaitObserver* next_;
  bool seen_ = false;
};

// The series the check runs in order, and after which each check is decided.
enum class Series { Opening, Main, AllRegisters, Reopen, Done };

// One check as the series left it: failed with `failure` if one was found; when the
// series it is decided after (`decidedAfter`) did not end, failed by the access left
// unanswered in it if `unansweredFailsIt`, otherwise not run; warned with `warning`;
// otherwise passed.
struct CheckRule {
  const char* name;
  Series decidedAfter;
  bool unansweredFailsIt;
  std::optional<std::string> failure;
  std::optional<std::string> warning;
  std::string passed;
};

// The request's fields that an answer leaves as the program sent them, by name.
struct RequestField {
  const char* name;
  std::int64_t (*of)(const PortExchange&);
  std::string (*text)(std::int64_t);
};

std::string Decimal(std::int64_t value) { return std::to_string(value); }
std::string HexByte(std::int64_t value) { return Hex(static_cast<std::uint8_t>(value)); }

constexpr RequestField kRequestFields[] = {
    {"Direction", [](const PortExchange& r) -> std::int64_t { return r.Direction; }, Decimal},
    {"PortIndex", [](const PortExchange& r) -> std::int64_t { return r.PortIndex; }, Decimal},
    {"WriteValue", [](const PortExchange& r) -> std::int64_t { return r.WriteValue; }, HexByte},
    {"Span", [](const PortExchange& r) -> std::int64_t { return r.Span; }, Decimal}};

}  // namespace

class Checker {
 public:
  explicit Checker(const HostCheckOptions& options)
      : options_(options), hostSeen_(options.waitObserver), probe_(&hostSeen_) {
    probe_.ObserveTurns(&timer_);
  }
  Checker(const Checker&) = delete;
  Checker& operator=(const Checker&) = delete;

  bool Open();
  DWORD EventError() const { return probe_.EventError(); }
  std::vector<CheckResult> Run();

 private:
  void OpenAgain();
  std::uint8_t Access(Kind kind, Findings& findings);
  std::uint8_t TimedAccess(const KindInfo& info, std::uint8_t written, std::uint8_t mark,
                           const std::string& what);
  void NoteAnswerBefore(Findings& findings);
  void NoteChangedRequest(const KindInfo& info, std::uint8_t written, std::uint8_t writeFieldBefore,
                          const std::string& what, Findings& findings);
  std::uint8_t NoteAnswerAfter(const KindInfo& info, std::uint8_t answer, std::uint8_t mark,
                               const std::string& what, Findings& findings);
  void ExpectQuiet(DWORD waitMs, const std::string& where, Findings& findings);
  void CheckModel(Kind kind, std::uint8_t value, const std::string& what);
  void MainSeries();
  void AllRegisters();
  void Reopen();
  std::string Describe(Kind kind, std::uint8_t value) const;
  std::vector<CheckRule> Rules() const;
  CheckResult Verdict(const CheckRule& rule) const;
  std::vector<CheckResult> Results() const;

  const HostCheckOptions options_;
  HostSeen hostSeen_;
  CheckProbe probe_;
  std::int64_t accesses_ = 0;
  std::string previous_;  // the last access, described; empty before the first
  // The access being made is the last before a quiet time.
  bool quietFollows_ = false;
  // The quiet time that has just ended, until the next access has begun.
  struct QuietTime {
    std::string where;
    Findings* findings;  // of the series it was in
  };
  std::optional<QuietTime> quietJustEnded_;
  std::uint64_t readMark_ = 0;
  const AccessClock clock_;
  LatencyHistogram latency_;
  TurnTimer timer_{clock_, latency_};

  bool hostClaims_ = false;
  Findings main_;
  std::optional<std::string> readValueFailure_;
  std::optional<std::string> readValueWarning_;
  Findings allRegisters_;
  Findings reopen_;
  // The model's knowledge: what was last written to data and control, what status reads.
  std::optional<std::uint8_t> lastWritten_[PortRegister::kCount];
  std::optional<std::uint8_t> status_;
  std::optional<std::string> modelFailure_;

  Series running_ = Series::Main;
  std::optional<std::string> unanswered_;
  // The first access went unanswered, and no host ever claimed its role or took it.
  bool noHost_ = false;
};

std::string Checker::Describe(Kind kind, std::uint8_t value) const {
  const KindInfo& info = InfoOf(kind);
  std::string text = "access " + std::to_string(accesses_) + " (" + info.name + ", " +
                     HexAddress(info.access.target.Address());
  if (info.access.isWrite) text += " <- " + Hex(value);
  return text + ")";
}

bool Checker::Open() { return probe_.Open(options_.prefix, options_.timeoutMs); }

void Checker::OpenAgain() {
  if (!Open()) {
    throw Exception(
        WithErrorCode("Could not open or create the events of " + options_.prefix, EventError()),
        EventError());
  }
}

std::uint8_t Checker::Access(Kind kind, Findings& findings) {
  ++accesses_;
  const KindInfo& info = InfoOf(kind);
  const std::uint8_t written = WrittenValue(accesses_);
  const std::uint8_t mark = kMarks[readMark_++ % 2];
  const std::uint8_t writeFieldBefore = probe_.Record().WriteValue;
  const std::string what = Describe(kind, written);
  NoteAnswerBefore(findings);
  std::uint8_t answer = TimedAccess(info, written, mark, what);
  // A host started after the check has claimed its role by the time it answers.
  if (accesses_ == 1 && !hostClaims_) hostClaims_ = IsRoleClaimed(options_.prefix, LinkRole::Host);
  NoteChangedRequest(info, written, writeFieldBefore, what, findings);
  answer = NoteAnswerAfter(info, answer, mark, what, findings);
  previous_ = what;
  if (options_.modelRegisters) CheckModel(kind, info.access.isWrite ? written : answer, what);
  return answer;
}

// An answer there before this access woke the host: the last one was answered twice, or,
// after a quiet time, one came unasked in it or after it.
void Checker::NoteAnswerBefore(Findings& findings) {
  const std::optional<QuietTime> quietBefore = std::exchange(quietJustEnded_, std::nullopt);
  if (!probe_.AnswerArrivesUnasked(0)) return;
  if (quietBefore) {
    if (!quietBefore->findings->unasked) {
      quietBefore->findings->unasked =
          "an answer came with no access waiting for one, " + quietBefore->where;
    }
  } else if (previous_.empty()) {
    if (!findings.unasked) {
      findings.unasked = "an answer came with no access waiting for one, before the first";
    }
  } else if (!findings.twice) {
    findings.twice = previous_ + " was answered twice: the second answer came after it, " +
                     "before the next access; " + kOneAhead;
  }
}

std::uint8_t Checker::TimedAccess(const KindInfo& info, std::uint8_t written, std::uint8_t mark,
                                  const std::string& what) {
  std::uint8_t answer = 0;
  try {
    if (info.access.isWrite) {
      probe_.Write(info.access.target.Address(), written);
    } else {
      answer = probe_.Read(info.access.target.Address(), mark);
    }
    // Timed alone: what comes between two accesses is the check's, not the host's.
    timer_.EndSpan();
  } catch (const Exception& error) {
    throw Unanswered{what +
                     (error.Code() == WAIT_TIMEOUT
                          ? " was not answered within " + std::to_string(options_.timeoutMs) + " ms"
                          : " got no answer: " + error.Message())};
  }
  return answer;
}

void Checker::NoteChangedRequest(const KindInfo& info, std::uint8_t written,
                                 std::uint8_t writeFieldBefore, const std::string& what,
                                 Findings& findings) {
  if (findings.changed) return;
  PortExchange sent{};
  sent.Direction = info.access.isWrite ? kDirectionWrite : kDirectionRead;
  sent.PortIndex = info.access.target.Index();
  sent.WriteValue = info.access.isWrite ? written : writeFieldBefore;
  sent.Span = kSpan;
  const PortExchange& answered = probe_.Record();
  for (const RequestField& field : kRequestFields) {
    if (field.of(answered) != field.of(sent)) {
      findings.changed = what + ": the answer changed " + field.name + " from " +
                         field.text(field.of(sent)) + " to " + field.text(field.of(answered));
      return;
    }
  }
}

// A read that came back with its mark, followed by an answer after all: the answer it
// took was the one before's second, and this one's own came late. Asked first: a program
// slow to be woken finds that late answer there already, which is no second answer of
// this access. Hands back the access's own answer.
std::uint8_t Checker::NoteAnswerAfter(const KindInfo& info, std::uint8_t answer, std::uint8_t mark,
                                      const std::string& what, Findings& findings) {
  if (!info.access.isWrite && answer == mark && !readValueFailure_ && !previous_.empty() &&
      probe_.AnswerArrivesUnasked(kLateAnswerMs)) {
    if (!findings.twice) {
      findings.twice = previous_ + " was answered twice: " + what +
                       " took the second answer for its own; " + kOneAhead;
    }
    // Its own answer, which has come now.
    return probe_.Record().ReadValue;
  }
  // Before a quiet time, which begins here: an answer right behind is one with no access
  // waiting, and the quiet time takes it.
  if (!quietFollows_ && probe_.AnswerArrivesUnasked(0) && !findings.twice) {
    // A second answer right behind the first: taken here, so the next access is in step.
    findings.twice = what + " was answered twice; " + kOneAhead;
  }
  return answer;
}

void Checker::CheckModel(Kind kind, std::uint8_t value, const std::string& what) {
  const KindInfo& info = InfoOf(kind);
  const int index = info.access.target.Index();
  const bool isStatus = index == kStatusRegister.Index();
  if (info.access.isWrite) {
    if (!isStatus) lastWritten_[index] = value;
    return;
  }
  if (modelFailure_) return;
  if (isStatus) {
    if (!status_) status_ = value;
    if (value != *status_) {
      modelFailure_ = what + " read " + Hex(value) + ", but status read " + Hex(*status_) +
                      " before: status is to stay constant";
    }
  } else if (lastWritten_[index] && value != *lastWritten_[index]) {
    modelFailure_ =
        what + " read " + Hex(value) + ", but " + Hex(*lastWritten_[index]) + " was written last";
  }
}

void Checker::ExpectQuiet(DWORD waitMs, const std::string& where, Findings& findings) {
  if (probe_.AnswerArrivesUnasked(waitMs)) {
    if (!findings.unasked)
      findings.unasked = "an answer came with no access waiting for one, " + where;
    return;
  }
  // Until the next access wakes the host, an answer is still one that came unasked here.
  quietJustEnded_ = QuietTime{where, &findings};
}

void Checker::MainSeries() {
  // Each read of a register is followed by another of it, with the other mark, before the
  // register is written again.
  constexpr Kind kPattern[] = {Kind::PdWrite, Kind::PdRead, Kind::PdRead, Kind::PcWrite,
                               Kind::PcRead,  Kind::PsRead, Kind::PsRead, Kind::PcRead};
  constexpr int kPatternLength = 8;
  ExpectQuiet(kQuietAtStartMs, "before the first access", main_);
  // The first read of each register's pair: whether it came back with its mark, and which.
  std::optional<std::uint8_t> markReturned[PortRegister::kCount];
  std::string firstOfPair[PortRegister::kCount];
  for (std::int64_t i = 0; i < kMainAccesses; ++i) {
    if (i > 0 && i % kQuietEvery == 0) {
      ExpectQuiet(kQuietBetweenMs, "after access " + std::to_string(accesses_), main_);
    }
    const Kind kind = kPattern[i % kPatternLength];
    const KindInfo& info = InfoOf(kind);
    const int index = info.access.target.Index();
    const std::uint8_t mark = kMarks[readMark_ % 2];
    quietFollows_ = (i + 1) % kQuietEvery == 0;
    const std::uint8_t answer = Access(kind, main_);
    quietFollows_ = false;
    if (info.access.isWrite) continue;
    const std::string read = Describe(kind, 0);  // a read's description has no value
    const std::optional<std::uint8_t> returned =
        answer == mark ? std::optional<std::uint8_t>(mark) : std::nullopt;
    if (firstOfPair[index].empty()) {
      markReturned[index] = returned;
      firstOfPair[index] = read;
      continue;
    }
    if (markReturned[index] && returned && !readValueFailure_) {
      readValueFailure_ =
          firstOfPair[index] + " and the next read of " + HexAddress(info.access.target.Address()) +
          " came back with the marks the program left in ReadValue (" + Hex(*markReturned[index]) +
          ", " + Hex(*returned) + "): the host did not write the read value";
    } else if ((markReturned[index] || returned) && !readValueWarning_) {
      readValueWarning_ = (markReturned[index] ? firstOfPair[index] : read) +
                          " came back with the mark the program left in ReadValue (" +
                          Hex(markReturned[index] ? *markReturned[index] : *returned) +
                          "); a device may read so, but check that the host writes it";
    }
    firstOfPair[index].clear();
  }
  ExpectQuiet(kQuietAtEndMs, "after the last access", main_);
}

void Checker::AllRegisters() {
  for (int kind = 0; kind < kKindCount; ++kind) {
    for (std::int64_t i = 0; i < kRunLength; ++i) Access(static_cast<Kind>(kind), allRegisters_);
  }
  // A fixed order that visits every kind after every other.
  std::uint32_t state = 12345;
  for (std::int64_t i = 0; i < kInterleavedAccesses; ++i) {
    state = state * 1103515245u + 12345u;
    Access(static_cast<Kind>((state >> 16) % kKindCount), allRegisters_);
  }
  ExpectQuiet(kQuietBetweenMs, "after the last access of all-registers", allRegisters_);
}

void Checker::Reopen() {
  probe_.Close();
  // Opening takes what a closed link was left, as a program after another does.
  quietJustEnded_.reset();
  OpenAgain();
  previous_.clear();
  for (std::int64_t i = 0; i < kReopenAccesses; ++i) {
    Access(static_cast<Kind>(i % kKindCount), reopen_);
  }
  ExpectQuiet(kQuietBetweenMs, "after the last access once opened again", reopen_);
}

std::vector<CheckResult> Checker::Run() {
  hostClaims_ = IsRoleClaimed(options_.prefix, LinkRole::Host);
  try {
    MainSeries();
    running_ = Series::AllRegisters;
    AllRegisters();
    running_ = Series::Reopen;
    Reopen();
    running_ = Series::Done;
  } catch (const Unanswered& unanswered) {
    unanswered_ = unanswered.detail;
    hostClaims_ = hostClaims_ || IsRoleClaimed(options_.prefix, LinkRole::Host);
    noHost_ = accesses_ == 1 && !hostClaims_ && !hostSeen_.Seen();
  }
  probe_.Close();
  return Results();
}

std::vector<CheckRule> Checker::Rules() const {
  std::vector<CheckRule> rules = {
      {"claims-role", Series::Opening, false, std::nullopt,
       hostClaims_ ? std::nullopt
                   : std::optional<std::string>("the host does not claim its role; a second host "
                                                "on this link would not be refused"),
       "the host holds its role's claim; a second host on this link is refused"},
      {"answers-in-time", Series::Opening, false, unanswered_, std::nullopt,
       std::to_string(accesses_) + " accesses, each answered within " +
           std::to_string(options_.timeoutMs) + " ms"},
      {"answers-once", Series::Main, false, main_.twice, std::nullopt,
       std::to_string(kMainAccesses) + " accesses, no second answer"},
      {"no-unasked-answer", Series::Main, false, main_.unasked, std::nullopt,
       "no answer came with no access waiting, before, between and after the accesses"},
      {"request-unchanged", Series::Main, false, main_.changed, std::nullopt,
       std::to_string(kMainAccesses) +
           " answers, each with the request's Direction, PortIndex, WriteValue and Span "
           "as sent"},
      {"read-value-written", Series::Main, false, readValueFailure_, readValueWarning_,
       "every read answered with a value of the host's, none with the mark left in ReadValue"},
      {"all-registers", Series::AllRegisters, true, allRegisters_.First(), std::nullopt,
       "the three registers both ways, " + std::to_string(kRunLength) + " of each in a row and " +
           std::to_string(kInterleavedAccesses) +
           " interleaved, each answered once with its request intact"},
      {"reopen", Series::Reopen, true, reopen_.First(), std::nullopt,
       "the link closed and opened again: " + std::to_string(kReopenAccesses) +
           " accesses served again, in step"}};

  const double p50 = static_cast<double>(latency_.ValueAtPercentileNs(50.0)) / 1000.0;
  const double p99 = static_cast<double>(latency_.ValueAtPercentileNs(99.0)) / 1000.0;
  char figures[96];
  std::snprintf(figures, sizeof figures, "p50 %.2f us, p99 %.2f us", p50, p99);
  const double bound = options_.maxLatencyUs.value_or(kSlowHostUs);
  char bounds[64];
  std::snprintf(bounds, sizeof bounds, " (bound %.2f us)", bound);
  // Above the bound fails when the bound was asked for, and warns otherwise; only once the
  // main series has given the figures.
  std::optional<std::string> slow;
  if (running_ != Series::Main && p99 > bound) {
    slow = figures + std::string(" is above") + bounds +
           ": the host answers much slower than it could";
  }
  rules.push_back({"latency", Series::Main, false, options_.maxLatencyUs ? slow : std::nullopt,
                   options_.maxLatencyUs ? std::nullopt : slow, figures + std::string(bounds)});
  if (options_.modelRegisters) {
    rules.push_back(
        {"model-registers", Series::Reopen, false, modelFailure_, std::nullopt,
         "data and control read back what was last written, status read the same throughout"});
  }
  return rules;
}

CheckResult Checker::Verdict(const CheckRule& rule) const {
  if (rule.failure) return {rule.name, CheckSeverity::Fail, *rule.failure};
  if (running_ <= rule.decidedAfter) {
    if (rule.unansweredFailsIt && running_ == rule.decidedAfter && unanswered_) {
      return {rule.name, CheckSeverity::Fail, *unanswered_};
    }
    return {rule.name, CheckSeverity::NotRun,
            "not run: the series ended when an access went unanswered (see answers-in-time)"};
  }
  if (rule.warning) return {rule.name, CheckSeverity::Warn, *rule.warning};
  return {rule.name, CheckSeverity::Pass, rule.passed};
}

std::vector<CheckResult> Checker::Results() const {
  if (noHost_) {
    return {{"host-present", CheckSeverity::Fail,
             "no host on the link " + options_.prefix + ": none has opened it or answered within " +
                 std::to_string(options_.timeoutMs) + " ms; start one (port-host --prefix " +
                 options_.prefix + ") and check again"}};
  }
  std::vector<CheckResult> results;
  for (const CheckRule& rule : Rules()) results.push_back(Verdict(rule));
  return results;
}

HostCheck::HostCheck(const HostCheckOptions& options)
    : checker_(std::make_unique<Checker>(options)) {}

HostCheck::~HostCheck() = default;

bool HostCheck::Open() { return checker_->Open(); }

DWORD HostCheck::EventError() const { return checker_->EventError(); }

std::vector<CheckResult> HostCheck::Run() { return checker_->Run(); }

namespace {

// Each severity as every output spells it, in the enumeration's order. A check the series
// ended before is NotRun: "SKIP" on its line, "not-run" in the JSON, "not run" in the
// summary, each as users and their scripts read it.
struct SeveritySpelling {
  const char* word;     // the check's line
  const char* name;     // the JSON
  const char* counted;  // the summary line's count
};
constexpr SeveritySpelling kSpellings[] = {{"PASS", "pass", "passed"},
                                           {"WARN", "warn", "warned"},
                                           {"FAIL", "fail", "failed"},
                                           {"SKIP", "not-run", "not run"}};
static_assert(std::size(kSpellings) == kSeverityCount);

const SeveritySpelling& SpellingOf(CheckSeverity severity) {
  return kSpellings[static_cast<std::size_t>(severity)];
}

}  // namespace

const char* SeverityWord(CheckSeverity severity) { return SpellingOf(severity).word; }

const char* SeverityName(CheckSeverity severity) { return SpellingOf(severity).name; }

const char* SeverityCounted(CheckSeverity severity) { return SpellingOf(severity).counted; }

}  // namespace portlink
