#pragma once
// Compact JSON writer: no white space between tokens, commas placed
// automatically, text escaped minimally (only '"', '\\' and control
// characters), numbers formatted without the process locale.
//
//   std::string out;
//   tamber::json::JsonWriter w(out);
//   w.begin_object();
//   w.key("name");  w.string("Blue");
//   w.key("gain");  w.f32(0.1f);        // 0.1
//   w.key("tags");  w.begin_array(); w.string("a"); w.end_array();
//   w.end_object();                      // {"name":"Blue","gain":0.1,"tags":["a"]}
//
// The writer never throws (beyond std::bad_alloc) and always produces valid
// JSON: invalid UTF-8 in a text becomes U+FFFD, non-finite floats become null.

#include <cstdint>
#include <string>
#include <string_view>

namespace tamber::json {

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // Member key inside an object; the next call writes its value.
  void key(std::string_view name);

  void string(std::string_view text);
  void integer(std::int64_t v);
  void integer(std::uint64_t v);
  void integer(int v) { integer(static_cast<std::int64_t>(v)); }
  void integer(long long v) { integer(static_cast<std::int64_t>(v)); }
  void integer(unsigned v) { integer(static_cast<std::uint64_t>(v)); }
  void integer(unsigned long long v) { integer(static_cast<std::uint64_t>(v)); }
  void f64(double v);
  // Written at 32-bit precision in its shortest form: 0.1f writes 0.1.
  void f32(float v);
  void boolean(bool v);
  void null();
  // An already written JSON value, inserted as it is.
  void raw(std::string_view json);
  // A value whose bytes the caller places at the buffer's end by other means
  // (a run spliced into an AnswerText): only the comma before it is written.
  void value_spliced() { before_value(); }

  std::string& buffer() { return out_; }

 private:
  void before_value() {
    if (need_comma_) out_.push_back(',');
    need_comma_ = true;
  }

  std::string& out_;
  bool need_comma_ = false;
};

// Appends text as a JSON string (quotes included).
void append_json_string(std::string& out, std::string_view text);
// Shortest round-trip form keeping a decimal point for whole values ("3.0",
// "-0.0", "0.1", "1e16", "1e-7"); non-finite values give "null".
void append_f64(std::string& out, double v);
void append_f32(std::string& out, float v);
std::string format_f64(double v);
std::string format_f32(float v);

}  // namespace tamber::json
