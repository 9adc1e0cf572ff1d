#pragma once
// Three process-wide one-permit gates that serialise the requests to the
// MusicBrainz web service: one for the album tag refresh, one for the album
// info lookup, one for the artist lookups. A permit is held for one request,
// from sending it until its reply has been read and parsed.

#include <semaphore>

namespace tamber::album_metadata {

class RequestGate;

class [[nodiscard]] GatePermit {
 public:
  explicit GatePermit(RequestGate& gate) : gate_(&gate) {}
  GatePermit(GatePermit&& other) noexcept : gate_(other.gate_) { other.gate_ = nullptr; }
  GatePermit(const GatePermit&) = delete;
  GatePermit& operator=(const GatePermit&) = delete;
  GatePermit& operator=(GatePermit&&) = delete;
  ~GatePermit() { release(); }
  void release();

 private:
  RequestGate* gate_;
};

class RequestGate {
 public:
  // Waits (blocking this thread) while another holder has the permit.
  GatePermit acquire() {
    semaphore_.acquire();
    return GatePermit(*this);
  }

 private:
  friend class GatePermit;
  std::binary_semaphore semaphore_{1};
};

inline void GatePermit::release() {
  if (gate_ != nullptr) gate_->semaphore_.release();
  gate_ = nullptr;
}

RequestGate& musicbrainz_request_gate();
RequestGate& album_info_request_gate();
RequestGate& artist_request_gate();

}  // namespace tamber::album_metadata
