// fernc with a profile: takes fernc's command line, compiles as fernc does,
// and then writes to standard error, for each step of the pipeline, the
// time it took, the memory that the representation it made holds (the
// tree's arrays and side tables, the instructions), the resident memory
// after it and the peak so far.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "main/driver.h"
#include "main/pipeline.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Step {
  const char* name;
  double seconds;
  std::size_t representation_bytes;
  long resident_kb;
  long peak_kb;
};

std::vector<Step> steps;
Clock::time_point last;

long resident_kb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long peak_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void record(const char* name, std::size_t representation_bytes) {
  const Clock::time_point now = Clock::now();
  steps.push_back({name, std::chrono::duration<double>(now - last).count(), representation_bytes, resident_kb(),
                   peak_kb()});
  last = Clock::now();  // the measuring itself is not charged to the next step
}

void report() {
  double total = 0;
  for (const Step& s : steps) total += s.seconds;
  std::fprintf(stderr, "%-10s %9s %7s %9s %12s %10s\n", "step", "seconds", "share", "repr_mb", "resident_mb",
               "peak_mb");
  for (const Step& s : steps)
    std::fprintf(stderr, "%-10s %9.3f %6.1f%% %9.1f %12.1f %10.1f\n", s.name, s.seconds,
                 total > 0 ? 100 * s.seconds / total : 0.0, static_cast<double>(s.representation_bytes) / (1 << 20),
                 static_cast<double>(s.resident_kb) / 1024, static_cast<double>(s.peak_kb) / 1024);
  std::fprintf(stderr, "%-10s %9.3f\n", "total", total);
}

}  // namespace

int main(int argc, char** argv) {
  fern::observe_phases(record);
  last = Clock::now();
  const int status = fern::run_compiler(argc, argv);
  report();
  return status;
}
