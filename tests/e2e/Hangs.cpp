// A library an end-to-end test preloads into the program (LD_PRELOAD) to make the network and the
// disk hang, as they do when the name servers stop answering or a disk stops taking writes:
//  - every getaddrinfo of a name (not of a numeric address, nor one asked with AI_NUMERICHOST,
//    which are answered as usual) waits $SKYVEXER_TEST_HANG_SECONDS (120 by default) and then
//    fails with EAI_AGAIN; each such look-up appends the name as a line to
//    $SKYVEXER_TEST_LOOKUP_MARK when that is set;
//  - when $SKYVEXER_TEST_HANG_FSYNC_OF is set, every fsync of a file whose path contains that
//    text waits as long and then succeeds; each appends "fsync <path>" to the same mark.
// So a test sees the hangs under way. At the process's end the calls still hanging are let go at
// last: the constructor, which runs before the program's own static objects are made, registers
// an exit handler; the handlers run in reverse, so it runs after every static object of the
// program is destroyed, answers the hanging calls and waits, at most 3 s (or the seconds
// $SKYVEXER_TEST_HANG_EXIT_WAIT says, 0 for a benchmark), until the process has no thread but
// the exiting one. A thread the program left in such a call that then reads what
// the exit handlers freed is caught by the sanitizer, whose report is printed whole before the
// process ends. The program itself has no such door; a process ended with _exit runs no exit
// handler and lets nothing go.
#include <arpa/inet.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

using GetAddrInfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);

std::mutex& Mutex() {
  static std::mutex* mutex = new std::mutex;  // never freed: hanging look-ups wait on it
  return *mutex;
}
std::condition_variable& LetGo() {
  static std::condition_variable* letGo = new std::condition_variable;
  return *letGo;
}
bool gEnding = false;  // under Mutex()

bool IsNumeric(const char* node) {
  unsigned char address[sizeof(in6_addr)];
  return inet_pton(AF_INET, node, address) == 1 || inet_pton(AF_INET6, node, address) == 1;
}

void Mark(const std::string& line) {
  const char* mark = std::getenv("SKYVEXER_TEST_LOOKUP_MARK");
  if (mark == nullptr) return;
  const int fd = open(mark, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string text = line + "\n";
  if (write(fd, text.data(), text.size()) < 0) {
    // The test sees no mark and says so.
  }
  close(fd);
}

// Waits until the hang's time has passed or the process ends.
void Hang() {
  const char* text = std::getenv("SKYVEXER_TEST_HANG_SECONDS");
  const long seconds = text != nullptr ? std::atol(text) : 120;
  std::unique_lock<std::mutex> lock(Mutex());
  LetGo().wait_for(lock, std::chrono::seconds(seconds), [] { return gEnding; });
}

int Threads() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  int n = 0;
  while (dirent* entry = readdir(tasks)) n += entry->d_name[0] != '.';
  closedir(tasks);
  return n;
}

void LetTheLookUpsGoAndWait() {
  {
    std::lock_guard<std::mutex> lock(Mutex());
    gEnding = true;
  }
  LetGo().notify_all();
  const char* text = std::getenv("SKYVEXER_TEST_HANG_EXIT_WAIT");
  const long turns = text != nullptr ? std::atol(text) * 100 : 300;
  for (long waited = 0; waited < turns && Threads() > 1; ++waited) {
    const timespec hundredth = {0, 10 * 1000 * 1000};
    nanosleep(&hundredth, nullptr);
  }
}

__attribute__((constructor)) void RegisterTheLetGo() {
  std::atexit(LetTheLookUpsGoAndWait);
}

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** res) {
  // A numeric address, and a question that only a numeric address may answer, never reach the
  // name servers.
  if (node == nullptr || IsNumeric(node) || (hints != nullptr && (hints->ai_flags & AI_NUMERICHOST) != 0)) {
    static const GetAddrInfo real = reinterpret_cast<GetAddrInfo>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return real != nullptr ? real(node, service, hints, res) : EAI_FAIL;
  }
  Mark(node);
  Hang();
  return EAI_AGAIN;
}

extern "C" int fsync(int fd) {
  using Fsync = int (*)(int);
  static const Fsync real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
  const char* of = std::getenv("SKYVEXER_TEST_HANG_FSYNC_OF");
  if (of != nullptr && *of != '\0') {
    char path[4096];
    const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
    if (n > 0 && std::string(path, static_cast<size_t>(n)).find(of) != std::string::npos) {
      Mark("fsync " + std::string(path, static_cast<size_t>(n)));
      Hang();
    }
  }
  return real != nullptr ? real(fd) : 0;
}
