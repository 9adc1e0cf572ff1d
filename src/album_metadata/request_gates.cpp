#include "album_metadata/request_gates.h"

namespace tamber::album_metadata {

// Function-local statics: the first users wait for one initialisation, and
// the gates live until the process ends.
RequestGate& musicbrainz_request_gate() {
  static RequestGate gate;
  return gate;
}

RequestGate& album_info_request_gate() {
  static RequestGate gate;
  return gate;
}

RequestGate& artist_request_gate() {
  static RequestGate gate;
  return gate;
}

}  // namespace tamber::album_metadata
