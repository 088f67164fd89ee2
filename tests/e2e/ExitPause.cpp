// A library an end-to-end test preloads into the program (LD_PRELOAD) so that a thread still
// running while the program ends has the time to show it: its constructor, which runs before the
// program's own static objects are made, registers an exit handler; the handlers run in reverse,
// so it runs last, after every static object of the program is destroyed, and waits there until
// the process has no thread but the exiting one, at most 3 s. A thread that reads what the exit
// handlers freed is then caught by the sanitizer, whose report is printed whole before the
// process ends. The program itself has no such door.
#include <dirent.h>
#include <time.h>

#include <cstdlib>

namespace {

int Threads() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  int n = 0;
  while (dirent* entry = readdir(tasks)) n += entry->d_name[0] != '.';
  closedir(tasks);
  return n;
}

void WaitForTheOtherThreads() {
  for (int waited = 0; waited < 300 && Threads() > 1; ++waited) {
    const timespec tenth = {0, 10 * 1000 * 1000};
    nanosleep(&tenth, nullptr);
  }
}

__attribute__((constructor)) void RegisterExitPause() {
  std::atexit(WaitForTheOtherThreads);
}

}  // namespace
