#pragma once
// The suites let mpv take as long as their ceiling to start and to answer: on a
// loaded machine a sanitizer build can pass the player's own limits, and a test
// that only needs mpv running is not about them.

#include "mpv/mpv_controller.h"
#include "mpv/mpv_ipc.h"
#include "support/ceiling.h"

namespace tamber::testing {

inline void widen_mpv_waits() {
  mpv::set_endpoint_wait(kWaitCeiling);
  mpv::set_reply_wait(kWaitCeiling);
}

// Back to the player's own limits: for the next test, and for one that checks them.
inline void restore_mpv_waits() {
  mpv::set_endpoint_wait(mpv::kEndpointWait);
  mpv::set_reply_wait(mpv::kReplyWait);
}

}  // namespace tamber::testing
