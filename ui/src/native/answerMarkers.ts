// The markers of a library answer's form that the reader relies on, as the
// C++ writer declares them (answer_markers in src/shared/model/bootstrap.h):
// the writer's test run writes its own (markers.json beside its answers) and
// writerAnswers.test.ts checks these against them.

// Every track object begins with its "id" key.
export const TRACK_START = '{"id":';
// The list's key, well inside the answer's first LIST_START_WITHIN bytes
// (only the settings come before it).
export const LIST_START = '"tracks":[';
export const LIST_START_WITHIN = 1 << 16;
// Follows the list at once, and nothing after it writes this text.
export const LIST_END = '],"track_count":';
// Begins the answer's last member, the library's change stamp.
export const LAST_MEMBER = ',"library_change":';
