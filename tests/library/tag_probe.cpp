// Prints the track record that tag reading makes of each file, one JSON object
// per line: a quick look at what the library will store for a file.
//
//   library_tag_probe FILE...

#include <cstdio>

#include "library/tag_reader.h"
#include "shared/model/track.h"
#include "shared/runtime.h"

int main(int argc, char** argv) {
  // The program's runtime, never ended: the process's end takes its threads.
  static auto* runtime = new tamber::runtime::Runtime;
  (void)runtime;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    std::printf("%s\n", tamber::serialize_track(tamber::read_track_tags(argv[i])).c_str());
  }
  return 0;
}
