/*
 * Runs each job as a separate `secure` process of the same program, up to a set number at once. A
 * single-threaded loop starts processes, sleeps in poll until a signal arrives or a deadline
 * passes, collects those that ended and signals those that overran. The result is taken from the
 * receipt the process wrote; when there is none, or the process was ended for its time, leftovers
 * are removed and a receipt is written here instead. A stop signal is passed on to the running
 * processes and prevents new starts, and the loop then waits for them.
 */
#include "engine/cmd/brisven-engine/batch_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>

#include "engine/cmd/brisven-engine/secure.h"
#include "engine/pkg/options/options.h"
#include "engine/pkg/policy/policy.h"
#include "engine/pkg/receipt/codes.h"
#include "engine/pkg/receipt/receipt.h"

namespace brisven::cmd {
namespace {

using Clock = std::chrono::steady_clock;

// Identifies one version of a file, so that a receipt left by an earlier run
// is never mistaken for the one this run's process wrote.
struct FileStamp {
  // The defaults describe an absent file, so two absent stamps compare equal. A file replaced by a
  // rename shows as another inode, one rewritten in place as another time or size.
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  int64_t mtime_ns = 0;
  off_t size = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {true, st.st_dev, st.st_ino, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
          st.st_size};
}

// "a" gives ".", "/a" gives "/" and "x/a" gives "x".
std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Tries the deepest folder first, so one call is enough when its parent exists. ENOENT means the
// parent is missing: it is made by recursion and the folder is tried again. The recursion ends at
// "." or "/".
void MakeFolders(const std::string& folder) {
  if (folder.empty() || folder == "." || folder == "/") return;
  if (::mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST) return;
  if (errno != ENOENT) return;
  MakeFolders(Folder(folder));
  (void)::mkdir(folder.c_str(), 0777);
}

// The working file of a process the batch ended: removed only when no live
// run holds its lock and the path still names the file that was locked.
void RemoveWorkingFile(const std::string& out) {
  const std::string working = out + ".tmp";
  // O_NOFOLLOW refuses a link at this name, and O_NONBLOCK keeps the open from waiting if the name
  // is a pipe.
  const int fd = ::open(working.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  struct stat held {
  }, now{};
  // The lock attempt fails at once while another process holds the lock. The two inodes are
  // compared because another run may have renamed the file and created a new one between the open
  // and the lock; that new file must stay.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
      ::lstat(working.c_str(), &now) == 0 && S_ISREG(now.st_mode) && held.st_dev == now.st_dev &&
      held.st_ino == now.st_ino) {
    ::unlink(working.c_str());
  }
  ::close(fd);
}

// Temporaries the ended process created beside `target`: NAME.XXXXXX, made
// after `since`.
void RemoveTemporaries(const std::string& target,
                       const std::chrono::system_clock::time_point since) {
  const std::string folder = Folder(target);
  // Works without a slash as well, since npos + 1 is 0. For "out/a.pdf" the prefix is "a.pdf." and
  // "a.pdf.Xk29Qz" matches, while "a.pdf.tmp" has too short a tail.
  const std::string prefix = target.substr(target.rfind('/') + 1) + ".";
  DIR* d = ::opendir(folder.c_str());
  if (d == nullptr) return;
  // Whole seconds on both sides: a start at 100.7 becomes 100, so a file made at 100.9 qualifies.
  // A file from earlier in that same second does too.
  const int64_t since_s =
      std::chrono::duration_cast<std::chrono::seconds>(since.time_since_epoch()).count();
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    bool random_tail = true;
    for (size_t i = prefix.size(); i < name.size(); ++i)
      random_tail = random_tail && std::isalnum(static_cast<unsigned char>(name[i]));
    if (!random_tail) continue;
    const std::string path = folder + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_mtim.tv_sec >= since_s) {
      ::unlink(path.c_str());
    }
  }
  ::closedir(d);
}

// Falls back to "1.0" when the policy cannot be loaded or names no version, so a receipt can be
// made for a job whose policy is itself the trouble.
std::string PolicyVersionOf(const std::string& policy_path) {
  auto loaded = policy::LoadWithOptions(policy_path, nullptr);
  if (!loaded || loaded->Policy.PolicyVersion.empty()) return "1.0";
  return loaded->Policy.PolicyVersion;
}

// Writes the receipt the ended process could not write, and returns its facts.
ReceiptFacts WriteOwnReceipt(const BatchJob& job, const std::string& code,
                             const std::string& message, const std::string& note) {
  receipt::Receipt r =
      receipt::NewErrorWithDetails(kEngineVersion, PolicyVersionOf(job.policy), code, message,
                                   receipt::DetailsMap{{"note", note}});
  (void)r.Save(job.receipt);
  // Built from the arguments and not read back from disk, so the caller gets the failure whether
  // or not the receipt could be saved. `ok` keeps its default, false.
  ReceiptFacts facts;
  facts.code = code;
  facts.message = message;
  return facts;
}

struct Running {
  size_t job = 0;
  // The latest possible time stands for no deadline, which WaitMs and Escalate rely on.
  Clock::time_point next_action = Clock::time_point::max();
  int steps_taken = 0;  // of ending it: 0 none, 1 SIGTERM, 2 SIGTERM again, 3 SIGKILL
  FileStamp receipt_before;
  std::chrono::system_clock::time_point started;
};

// Holds references to the jobs, settings and callback, which must outlive it. It serves one Run,
// since the stop signal is not reset.
class Runner {
 public:
  Runner(const std::vector<BatchJob>& jobs, const RunnerSettings& s,
         const std::function<void(size_t, const ReceiptFacts&)>& done)
      : jobs_(jobs), settings_(s), done_(done) {
    for (const std::string& opt : s.engineOpts) extra_args_.push_back("--engine-opt=" + opt);
  }

  int Run(const std::vector<size_t>& todo) {
    sigset_t watched;
    ::sigemptyset(&watched);
    // These signals must be blocked before the first process starts. One that arrives outside poll
    // then stays pending in the descriptor and wakes the next poll, and a stop signal does not end
    // the batch by its default action.
    for (int sig : {SIGCHLD, SIGINT, SIGTERM, SIGHUP}) ::sigaddset(&watched, sig);
    sigset_t old;
    ::sigprocmask(SIG_BLOCK, &watched, &old);
    const int sfd = ::signalfd(-1, &watched, SFD_CLOEXEC | SFD_NONBLOCK);
    size_t next = 0;
    // After a stop signal the first half is false, but the loop goes on until the processes
    // already running have been collected.
    while ((stop_signal_ == 0 && next < todo.size()) || !running_.empty()) {
      while (stop_signal_ == 0 && next < todo.size() &&
             running_.size() < static_cast<size_t>(settings_.jobs)) {
        Start(todo[next++]);
      }
      // Each start may have failed, which leaves nothing to wait for; poll could then sleep
      // without end. Going round again starts the next jobs or ends the loop.
      if (running_.empty()) continue;
      pollfd p{sfd, POLLIN, 0};
      (void)::poll(&p, 1, WaitMs());
      signalfd_siginfo info;
      // The descriptor is non-blocking, so the read fails once it is drained. Pending signals of
      // one kind merge, so SIGCHLD serves only as a wake-up and Reap finds out how many processes
      // ended.
      while (::read(sfd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        const int sig = static_cast<int>(info.ssi_signo);
        if (sig == SIGCHLD) continue;
        // The first stop signal becomes the return value; later ones are still passed on.
        if (stop_signal_ == 0) stop_signal_ = sig;
        for (auto& [pid, r] : running_) ::kill(pid, sig);
      }
      // Reaping comes first so that a process that has just ended in time is not counted as
      // overrun. An entry leaves the map as soon as its process is collected, so the pids
      // signalled afterwards cannot have been reused.
      Reap();
      Escalate();
    }
    ::close(sfd);
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    return stop_signal_;
  }

 private:
  // Starts one job. If the process cannot be started, the failure is reported at once and takes up
  // no slot.
  void Start(size_t index) {
    const BatchJob& job = jobs_[index];
    MakeFolders(Folder(job.out));
    MakeFolders(Folder(job.receipt));
    std::vector<std::string> args = {"brisven-engine",         "secure",
                                     "--in=" + job.in,         "--out=" + job.out,
                                     "--policy=" + job.policy, "--receipt=" + job.receipt};
    args.insert(args.end(), extra_args_.begin(), extra_args_.end());
    std::vector<char*> argv;
    // argv points into the strings of `args`, so that vector must not change from here until the
    // spawn.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    ::posix_spawnattr_init(&attr);
    // The blocked mask and ignored signals would otherwise be inherited. With SIGTERM still
    // blocked, the process would not react to the first two steps of Escalate.
    sigset_t none, defaults;
    ::sigemptyset(&none);
    ::sigemptyset(&defaults);
    for (int sig : {SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::sigaddset(&defaults, sig);
    ::posix_spawnattr_setsigmask(&attr, &none);
    ::posix_spawnattr_setsigdefault(&attr, &defaults);
    // Its own process group: a terminal's Ctrl-C reaches the batch alone,
    // which passes it on exactly once.
    ::posix_spawnattr_setpgroup(&attr, 0);
    ::posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    posix_spawn_file_actions_t files;
    ::posix_spawn_file_actions_init(&files);
    ::posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);

    Running r;
    r.job = index;
    // Taken before the spawn, because a quick process could write its receipt before a later look.
    r.receipt_before = StampOf(job.receipt);
    r.started = std::chrono::system_clock::now();
    // Without a positive timeout there is no deadline. The grace is added on top so that a process
    // that ends itself at the timeout can still write its own receipt.
    if (settings_.timeoutMs > 0) {
      r.next_action = Clock::now() + std::chrono::milliseconds(settings_.timeoutMs + kBatchGraceMs);
    }
    pid_t pid = 0;
    // /proc/self/exe names the running program itself, whatever the current folder or PATH.
    // posix_spawn returns the error number instead of setting errno.
    const int err = ::posix_spawn(&pid, "/proc/self/exe", &files, &attr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&files);
    ::posix_spawnattr_destroy(&attr);
    if (err != 0) {
      done_(index,
            WriteOwnReceipt(job, receipt::code::kInternal,
                            "cannot start the engine process: " + std::string(std::strerror(err)),
                            "written by batch"));
      return;
    }
    running_.emplace(pid, r);
  }

  // Time until the nearest deadline, for poll; -1 waits without limit, and an ending process still
  // wakes it through the descriptor.
  int WaitMs() const {
    Clock::time_point soonest = Clock::time_point::max();
    for (const auto& [pid, r] : running_) soonest = std::min(soonest, r.next_action);
    if (soonest == Clock::time_point::max()) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(soonest - Clock::now());
    // The cast to milliseconds drops the fraction, so 0.4 ms left would give 0 and make the loop
    // spin; adding 1 gives 1. A deadline 5 ms past gives -4, clamped to 0. The upper limit only
    // causes an extra turn of the loop.
    return static_cast<int>(std::clamp<int64_t>(left.count() + 1, 0, 60000));
  }

  void Reap() {
    for (;;) {
      int status = 0;
      const pid_t pid = ::waitpid(-1, &status, WNOHANG);
      // 0 means that children exist but none has ended, and -1 that there are none left; both end
      // the collection.
      if (pid <= 0) return;
      auto it = running_.find(pid);
      if (it == running_.end()) continue;
      // Copied because erasing destroys the entry that Finish still needs.
      const Running r = it->second;
      running_.erase(it);
      done_(r.job, Finish(r, status));
    }
  }

  // Decides the result of a collected process. Its own receipt has priority over its exit status;
  // only without a usable one does the status go into the message.
  ReceiptFacts Finish(const Running& r, int status) {
    const BatchJob& job = jobs_[r.job];
    std::optional<ReceiptFacts> facts;
    // An unchanged stamp means this process wrote no receipt, so one from an earlier run is not
    // read.
    if (!(StampOf(job.receipt) == r.receipt_before)) facts = ReadReceiptFacts(job.receipt);
    // A process that still finished its document after being told to end keeps its success. Any
    // other outcome after such a step becomes a timeout. Passing on a stop signal does not raise
    // steps_taken, so it does not lead here.
    if (r.steps_taken > 0 && !(facts && facts->ok)) {
      RemoveLeftovers(job, r);
      return WriteOwnReceipt(job, receipt::code::kTimeout, "processing timeout exceeded",
                             "batch ended the engine process after timeout_ms and a grace of " +
                                 std::to_string(kBatchGraceMs) + " ms");
    }
    if (facts) return *facts;
    RemoveLeftovers(job, r);
    const std::string how = WIFSIGNALED(status)
                                ? "ended by signal " + std::to_string(WTERMSIG(status))
                                : "exited with status " + std::to_string(WEXITSTATUS(status));
    return WriteOwnReceipt(job, receipt::code::kInternal,
                           "engine process " + how + " without a receipt", "written by batch");
  }

  // Called once the process has been collected, so its own lock on the working file no longer
  // stands in the way.
  void RemoveLeftovers(const BatchJob& job, const Running& r) {
    RemoveWorkingFile(job.out);
    RemoveTemporaries(job.out, r.started);
    RemoveTemporaries(job.receipt, r.started);
  }

  // A process overdue at time T gets SIGTERM then, SIGTERM again after kBatchEscalateMs and
  // SIGKILL after the same wait once more. Its deadline is then cleared, and the entry stays until
  // Reap collects it.
  void Escalate() {
    const Clock::time_point now = Clock::now();
    for (auto& [pid, r] : running_) {
      if (now < r.next_action) continue;
      ++r.steps_taken;
      ::kill(pid, r.steps_taken >= 3 ? SIGKILL : SIGTERM);
      r.next_action = r.steps_taken >= 3 ? Clock::time_point::max()
                                         : now + std::chrono::milliseconds(kBatchEscalateMs);
    }
  }

  const std::vector<BatchJob>& jobs_;
  const RunnerSettings& settings_;
  const std::function<void(size_t, const ReceiptFacts&)>& done_;
  std::vector<std::string> extra_args_;
  // Keyed by pid; its size is the number of job slots in use.
  std::map<pid_t, Running> running_;
  int stop_signal_ = 0;
};

}  // namespace

int RunJobs(const std::vector<BatchJob>& jobs, const std::vector<size_t>& todo,
            const RunnerSettings& settings,
            const std::function<void(size_t, const ReceiptFacts&)>& done) {
  Runner runner(jobs, settings, done);
  return runner.Run(todo);
}

}  // namespace brisven::cmd
