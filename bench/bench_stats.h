#pragma once
// What the benchmarks print beside their figures: medians of their rounds and
// the machine's load average.

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace tamber::bench {

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The 1, 5 and 15 minute averages.
inline std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

}  // namespace tamber::bench
