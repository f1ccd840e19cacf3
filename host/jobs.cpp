// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/jobs.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>

#include "host/private_work.h"
#include "machine/dos/names.h"
#include "rules/signals.h"

namespace mode13::host {

namespace {

// ---- what a worker tells ----

// Each message: its kind, the job's place in the batch, a number (a length, or the status)
// and that many bytes. kIdle: the worker found no job left and waits to be let go.
enum class Told : char { kBegun = 'B', kHostLine = 'H', kSaid = 'S', kEnded = 'E', kIdle = 'I' };
constexpr size_t kHeaderBytes = 1 + 4 + 4;

void PutNumber(std::string* out, uint32_t n) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
}

uint32_t GetNumber(const char* at) {
  uint32_t n = 0;
  for (int i = 0; i < 4; ++i) n |= uint32_t{static_cast<unsigned char>(at[i])} << (8 * i);
  return n;
}

// Writes all of it; false when the other end is gone.
bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<size_t>(wrote);
  }
  return true;
}

class Teller {
 public:
  explicit Teller(int fd) : fd_(fd) {}
  // Held, the message goes with the next one told at once: every write wakes the parent.
  void Tell(Told kind, size_t position, uint32_t number, std::string_view bytes = {},
            bool held = false) {
    pending_.push_back(static_cast<char>(kind));
    PutNumber(&pending_, static_cast<uint32_t>(position));
    PutNumber(&pending_, number);
    pending_.append(bytes);
    if (held) return;
    WriteAll(fd_, pending_);
    pending_.clear();
  }

 private:
  int fd_;
  std::string pending_;
};

// ---- the worker ----

class WorkerPlace : public JobPlace {
 public:
  WorkerPlace(FileSystem& files, const std::string& dir, Teller& teller)
      : files_(files, dir), teller_(teller) {}
  void Begin(size_t position) { position_ = position; }
  PrivateWorkFiles& work() { return files_; }
  FileSystem& files() override { return files_; }
  void HostLine(std::string_view line) override {
    teller_.Tell(Told::kHostLine, position_, static_cast<uint32_t>(line.size()), line);
  }
  void Say(std::string_view line) override {
    teller_.Tell(Told::kSaid, position_, static_cast<uint32_t>(line.size()), line);
  }

 private:
  PrivateWorkFiles files_;
  Teller& teller_;
  size_t position_ = 0;
};

struct Shared {
  std::atomic<uint32_t> next{0};  // the next place in the batch to take
  // Set before the workers are let go when the work file to keep has been taken: each then
  // removes its own private directory. Unset (after a stop), the parent removes them.
  std::atomic<bool> remove_own{false};
};

void RemovePrivateDirectory(const std::string& dir);

// go: the read end of a pipe the parent closes to let the idle workers go.
[[noreturn]] void Work(const std::vector<size_t>& indices, Shared* shared, const std::string& dir,
                       int out, int go, const std::function<int(size_t, JobPlace&)>& job) {
  // The worker's own listings of the directory: the parent's are kept true by a queue of
  // the kernel's that only the parent may read.
  PosixFileSystem host_files;
  host_files.KeepListingsAtOnce();  // a worker converts many INPUTs in one directory
  host_files.CurrentDirectoryFixed();  // and never leaves it
  Teller teller(out);
  ListedNames listed(host_files);
  WorkerPlace place(listed, dir, teller);
  uint32_t position = shared->next.fetch_add(1);
  if (position < indices.size()) teller.Tell(Told::kBegun, position, 0);
  while (position < indices.size()) {
    place.Begin(position);
    const std::optional<FileIdentity> before = place.work().WorkFile();
    const int status = job(indices[position], place);
    const std::optional<FileIdentity> after = place.work().WorkFile();
    const char placed = after && after != before ? 1 : 0;
    // A job's end and the next one's beginning are told in one write.
    const uint32_t next = shared->next.fetch_add(1);
    teller.Tell(Told::kEnded, position, static_cast<uint32_t>(status),
                std::string_view(&placed, 1), next < indices.size());
    if (next < indices.size()) teller.Tell(Told::kBegun, next, 0);
    position = next;
  }
  // No more look-ups: the watch is given up now, so that the kernel's grace period for it
  // runs while this worker waits rather than in its end.
  host_files.ReleaseListings();
  std::fflush(nullptr);
  teller.Tell(Told::kIdle, 0, 0);
  char ignored;
  while (read(go, &ignored, 1) < 0 && errno == EINTR) {
  }
  // The directories are removed side by side, each by its worker, rather than one after
  // another by the parent: removing a work file frees its blocks, which the file system may
  // discard on the device before the call returns.
  if (shared->remove_own.load()) RemovePrivateDirectory(dir);
  // Nothing of the caller's is held from here on: whoever reads the program's output or
  // waits for its end does not wait for this process to be gone as well.
  close(out);
  for (int fd = 0; fd <= 2; ++fd) close(fd);
  _exit(0);
}

// ---- stop signals in the parent ----

volatile sig_atomic_t g_stop_signal = 0;

extern "C" void NoteStop(int signal) {
  if (g_stop_signal == 0) g_stop_signal = signal;
}

// While it lives, the stop signals are noted instead of ending the program, and wait
// (blocked) except while the parent waits for its workers.
class NotedStops {
 public:
  NotedStops() {
    g_stop_signal = 0;
    sigset_t stops;
    sigemptyset(&stops);
    for (int signal : rules::kStopSignals) sigaddset(&stops, signal);
    sigprocmask(SIG_BLOCK, &stops, &original_);
    waiting_ = original_;
    for (int signal : rules::kStopSignals) sigdelset(&waiting_, signal);
    struct sigaction action {};
    action.sa_handler = NoteStop;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(rules::kStopSignals); ++i) {
      sigaction(rules::kStopSignals[i], nullptr, &saved_[i]);
      // One the caller chose to ignore (nohup, a background job) stays ignored.
      if (saved_[i].sa_handler != SIG_IGN) sigaction(rules::kStopSignals[i], &action, nullptr);
    }
  }
  ~NotedStops() {
    // A signal still waiting is noted first, then the handlers are given back.
    RestoreMask();
    Restore();
  }
  NotedStops(const NotedStops&) = delete;
  NotedStops& operator=(const NotedStops&) = delete;

  // The mask under which the parent waits: the stop signals come through.
  const sigset_t& waiting_mask() const { return waiting_; }
  // The handlers and the mask the program had: a worker starts with them.
  void Restore() const {
    for (size_t i = 0; i < std::size(rules::kStopSignals); ++i) {
      sigaction(rules::kStopSignals[i], &saved_[i], nullptr);
    }
  }
  void RestoreMask() const { sigprocmask(SIG_SETMASK, &original_, nullptr); }

 private:
  struct sigaction saved_[std::size(rules::kStopSignals)] {};
  sigset_t original_{}, waiting_{};
};

bool IsStopSignal(int signal) {
  for (int stop : rules::kStopSignals) {
    if (stop == signal) return true;
  }
  return false;
}

// ---- the private directories ----

// A new directory of the worker's own in the current directory (the same file system, so
// its work file takes its place there by a rename); hidden, and only the user's.
bool MakePrivateDirectory(std::string* dir) {
  char name[] = ".mode13-work.XXXXXX";
  if (mkdtemp(name) == nullptr) return false;
  *dir = name;
  return true;
}

// Removes what is in the directory (never following a link: a name is only unlinked), then
// the directory itself.
void RemovePrivateDirectory(const std::string& dir) {
  PosixFileSystem files;
  std::vector<std::string> names;
  if (files.List(dir, &names) == 0) {
    for (const std::string& name : names) files.Remove(dir + "/" + name);
  }
  rmdir(dir.c_str());
}

// The work file and its record of a private directory, put in place in the current
// directory: each under the name the run would have given it there (its existing spelling,
// else the one a new file is made in), replacing the one there.
void TakeWorkFileFrom(const std::string& dir) {
  PosixFileSystem& files = PosixFileSystem::Host();
  const rules::StopSignalsHeld held;
  for (const char* name : {"temp.raw", "tempraw.inf"}) {
    std::string there;
    if (files.FindIgnoringAsciiCase(dir, name, &there) != 0 || there.empty()) continue;
    const ResolvedName target = ResolveDosName(files, name, NamePurpose::kCreate);
    if (target.error != 0) continue;
    files.Rename(dir + "/" + there, target.path);
  }
}

// Whether the directory's own work file and record, if it has them, are files a conversion
// may replace. A work file that is not (a FIFO, a device, a directory, a read-only file)
// refuses every conversion of a batch made one after another, and a directory under the
// record's name keeps every record out, each said on a line: private work files would meet
// neither, so such a batch is left to run one after another.
bool WorkFilesReplaceable() {
  PosixFileSystem& files = PosixFileSystem::Host();
  const ResolvedName raw = ResolveDosName(files, "temp.raw", NamePurpose::kFind);
  const ResolvedName record = ResolveDosName(files, "tempraw.inf", NamePurpose::kFind);
  if (raw.error != 0 || record.error != 0) return false;
  HostStatus st;
  if (files.Status(record.path, false, &st) == 0 && st.kind == HostStatus::Kind::kDirectory) {
    return false;
  }
  if (files.Status(raw.path, true, &st) != 0) return true;  // none, or a link to nothing
  return st.kind == HostStatus::Kind::kRegular && st.writable;
}

// ---- the parent ----

struct Worker {
  pid_t pid = -1;
  int from = -1;  // the read end of its pipe, -1 once it ended
  std::string dir;
  std::string pending;  // bytes of a message not yet whole
  std::optional<size_t> running;  // the place in the batch it works on
  bool idle = false;    // it took every job it could and waits to be let go
  bool reaped = false;  // waited for
};

class Batch {
 public:
  Batch(const std::vector<size_t>& indices,
        const std::function<void(size_t, const JobReport&)>& told)
      : indices_(indices), told_(told), reports_(indices.size()), worker_of_(indices.size(), -1),
        placed_(indices.size(), false) {}

  std::vector<Worker>& workers() { return workers_; }

  // Takes in what a worker wrote.
  void Read(Worker& w) {
    char chunk[65536];
    for (;;) {
      const ssize_t got = read(w.from, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && errno == EAGAIN) return;
      if (got <= 0) {
        Ended(w);
        return;
      }
      w.pending.append(chunk, static_cast<size_t>(got));
      Messages(w);
      if (static_cast<size_t>(got) < sizeof chunk) return;
    }
  }

  // Whether every worker is idle or gone: no job runs and none will begin.
  bool AllIdle() const {
    for (const Worker& w : workers_) {
      if (w.from >= 0 && !w.idle) return false;
    }
    return true;
  }

  // Waits for the workers not yet waited for, without waiting for one still ending.
  void Reap() {
    for (Worker& w : workers_) {
      if (!w.reaped && w.from < 0) w.reaped = waitpid(w.pid, nullptr, WNOHANG) == w.pid;
    }
  }

  // Tells every job that has finished, in order, as far as all before it have.
  void TellFinished() {
    while (told_up_to_ < reports_.size() && reports_[told_up_to_].finished) TellNext();
  }

  // After a stop: every job begun, in order.
  void TellBegun() {
    for (; told_up_to_ < reports_.size(); ++told_up_to_) {
      if (reports_[told_up_to_].started) told_(indices_[told_up_to_], reports_[told_up_to_]);
      reports_[told_up_to_].lines.clear();
    }
  }

  // Jobs no worker took, with every worker gone: each ends as one that could not run.
  void NoneLeftToTake() {
    for (JobReport& report : reports_) {
      if (report.started) continue;
      report.started = report.finished = true;
      report.status = 1;
      report.lines.push_back({false, "no worker was left to convert it"});
    }
  }

  // The worker that made the work file of the last job in order that made one.
  const Worker* LastWorkFile() const {
    for (size_t p = placed_.size(); p-- > 0;) {
      if (placed_[p] && worker_of_[p] >= 0) return &workers_[static_cast<size_t>(worker_of_[p])];
    }
    return nullptr;
  }

  int stopped_by() const { return stopped_by_; }
  void Stop(int signal) {
    if (stopped_by_ != 0) return;
    stopped_by_ = signal;
    for (Worker& w : workers_) {
      if (w.from >= 0) kill(w.pid, signal);
    }
  }

 private:
  void TellNext() {
    told_(indices_[told_up_to_], reports_[told_up_to_]);
    reports_[told_up_to_].lines.clear();
    ++told_up_to_;
  }

  void Messages(Worker& w) {
    size_t at = 0;
    while (w.pending.size() - at >= kHeaderBytes) {
      const Told kind = static_cast<Told>(w.pending[at]);
      const uint32_t position = GetNumber(w.pending.data() + at + 1);
      const uint32_t number = GetNumber(w.pending.data() + at + 5);
      const size_t length = kind == Told::kEnded                               ? 1
                            : kind == Told::kHostLine || kind == Told::kSaid ? number
                                                                               : 0;
      if (w.pending.size() - at - kHeaderBytes < length) break;
      const std::string_view bytes(w.pending.data() + at + kHeaderBytes, length);
      at += kHeaderBytes + length;
      if (kind == Told::kIdle) w.idle = true;
      if (position >= reports_.size() || kind == Told::kIdle) continue;
      JobReport& report = reports_[position];
      switch (kind) {
        case Told::kBegun:
          report.started = true;
          worker_of_[position] = static_cast<int>(&w - workers_.data());
          w.running = position;
          break;
        case Told::kHostLine:
        case Told::kSaid:
          report.lines.push_back({kind == Told::kHostLine, std::string(bytes)});
          break;
        case Told::kEnded:
          report.finished = true;
          report.status = static_cast<int>(number);
          placed_[position] = bytes[0] != 0;
          w.running.reset();
          break;
        case Told::kIdle:
          break;
      }
    }
    w.pending.erase(0, at);
  }

  void Ended(Worker& w) {
    close(w.from);
    w.from = -1;
    if (!w.running) {
      // Between jobs: how it ends tells nothing. Its end is not waited for here: a process
      // that watched a directory ends only a grace period of the kernel's later.
      w.reaped = waitpid(w.pid, nullptr, WNOHANG) == w.pid;
      return;
    }
    int status = 0;
    while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
    }
    w.reaped = true;
    JobReport& report = reports_[*w.running];
    w.running.reset();
    if (WIFSIGNALED(status) && IsStopSignal(WTERMSIG(status))) {
      // Somebody stopped this worker: the batch stops as a single run would have.
      Stop(WTERMSIG(status));
      return;
    }
    if (stopped_by_ != 0) return;
    report.finished = true;
    report.ended_by_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    report.status = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 2;
  }

  const std::vector<size_t>& indices_;
  const std::function<void(size_t, const JobReport&)>& told_;
  std::vector<JobReport> reports_;
  std::vector<int> worker_of_;
  std::vector<bool> placed_;
  std::vector<Worker> workers_;
  size_t told_up_to_ = 0;
  int stopped_by_ = 0;
};

}  // namespace

unsigned AvailableProcessors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

JobsRun RunJobs(const std::vector<size_t>& indices, unsigned workers,
                const std::function<int(size_t, JobPlace&)>& job,
                const std::function<void(size_t, const JobReport&)>& told) {
  JobsRun run;
  if (indices.empty() || workers == 0 || !WorkFilesReplaceable()) return run;
  if (workers > indices.size()) workers = static_cast<unsigned>(indices.size());
  void* memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                      -1, 0);
  if (memory == MAP_FAILED) return run;
  Shared* shared = new (memory) Shared;

  Batch batch(indices, told);
  std::vector<Worker>& all = batch.workers();
  all.reserve(workers);
  std::fflush(nullptr);  // nothing buffered is written twice
  const pid_t parent = getpid();
  // Closed by the parent to let the idle workers go.
  int go[2];
  if (pipe2(go, O_CLOEXEC) != 0) {
    shared->~Shared();
    munmap(memory, sizeof(Shared));
    return run;
  }
  {
    NotedStops stops;
    for (unsigned k = 0; k < workers && g_stop_signal == 0; ++k) {
      Worker w;
      int ends[2];
      if (!MakePrivateDirectory(&w.dir)) break;
      if (pipe2(ends, O_CLOEXEC) != 0) {
        RemovePrivateDirectory(w.dir);
        break;
      }
      w.pid = fork();
      if (w.pid == 0) {
        close(ends[0]);
        close(go[1]);
        for (const Worker& other : all) close(other.from);
#ifdef __linux__
        // A worker whose parent is gone ends as a stopped run does, its files removed.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
        if (getppid() != parent) _exit(128 + SIGTERM);
        stops.Restore();
        stops.RestoreMask();
        Work(indices, shared, w.dir, ends[1], go[0], job);
      }
      close(ends[1]);
      if (w.pid < 0) {
        close(ends[0]);
        RemovePrivateDirectory(w.dir);
        break;
      }
      fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
      w.from = ends[0];
      all.push_back(std::move(w));
    }
    close(go[0]);
    bool let_go = false;
    const auto let_workers_go = [&] {
      if (!let_go) close(go[1]);
      let_go = true;
    };
    bool work_file_taken = false;
    if (!all.empty()) {
      run.ran = true;
      // The parent makes no look-ups while the workers run, and only two at the end.
      PosixFileSystem::Host().ReleaseListings();
      std::vector<pollfd> waiting;
      std::vector<Worker*> whose;
      for (;;) {
        if (g_stop_signal != 0) batch.Stop(g_stop_signal);
        // Stopped, the workers end without removing anything (the parent takes the work
        // file first, then removes their directories); else once every one is idle, the
        // work file to keep is taken and each removes its own directory.
        if (batch.stopped_by() != 0) {
          let_workers_go();
        } else if (!let_go && batch.AllIdle()) {
          if (const Worker* last = batch.LastWorkFile()) TakeWorkFileFrom(last->dir);
          work_file_taken = true;
          shared->remove_own.store(true);
          let_workers_go();
        }
        waiting.clear();
        whose.clear();
        for (Worker& w : all) {
          if (w.from < 0) continue;
          waiting.push_back({w.from, POLLIN, 0});
          whose.push_back(&w);
        }
        if (waiting.empty()) break;
        if (ppoll(waiting.data(), waiting.size(), nullptr, &stops.waiting_mask()) < 0) continue;
        for (size_t i = 0; i < waiting.size(); ++i) {
          if (waiting[i].revents != 0) batch.Read(*whose[i]);
        }
        if (batch.stopped_by() == 0) batch.TellFinished();
      }
      if (batch.stopped_by() == 0 && g_stop_signal != 0) batch.Stop(g_stop_signal);
      if (batch.stopped_by() == 0) {
        batch.NoneLeftToTake();
        batch.TellFinished();
      } else {
        batch.TellBegun();
      }
      if (!work_file_taken) {
        if (const Worker* last = batch.LastWorkFile()) TakeWorkFileFrom(last->dir);
      }
    }
    let_workers_go();
    // Whatever a worker left (one that ended by a signal, or after a stop); a directory its
    // worker removed costs one look.
    for (const Worker& w : all) RemovePrivateDirectory(w.dir);
    batch.Reap();
    run.stop_signal = batch.stopped_by();
  }
  if (run.stop_signal == 0 && g_stop_signal != 0) run.stop_signal = g_stop_signal;
  shared->~Shared();
  munmap(memory, sizeof(Shared));
  return run;
}

}  // namespace mode13::host
