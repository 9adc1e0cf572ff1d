#pragma once
// A private Xvfb server for the window tests: started once per test process on
// a display number it picks itself (-displayfd), so suites run in parallel.

#include <string>

namespace tamber::testing {

// Starts Xvfb (once) and points DISPLAY at it. Returns the display name, or an
// empty string when Xvfb could not be started.
std::string ensure_virtual_display();

}  // namespace tamber::testing
