// This process's own CPU time: benchmark figures go by it, so the other work
// on a shared machine does not show in them.
#pragma once

#include <sys/resource.h>

inline double own_cpu_seconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
