// Loaded by WebKit into the window's page process. It hands the bytes of a
// large answer to the page as a Uint8Array: an answer of tens of megabytes reaches the page in one message instead of
// thousands of small reads through the app's URI scheme. And it bounds how far
// the page's script heap grows between full collections (see below).
//
//   view -> page  "tamber.answer-bytes:<name>" with the answer's length and a
//                 sealed memory file that holds it ("(th)" and one descriptor),
//                 passed on as window.__tamberNative.bytes(name, uint8Array)
//   view -> page  "tamber.page-rest" a while after the last answer that left
//                 garbage: the script heap is collected in full, and the
//                 compiled code dropped once the page grew past a bound
//                 (see below)
//   page -> view  "tamber.page-extension" once a page exists, so the window
//                 knows this route is there
//
// Only a page of the origin the window names at start-up gets the bytes.

#include <dlfcn.h>
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <glib.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>
#include <JavaScriptCore/JSContextRef.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/gtk/web_origin.h"

namespace {

constexpr std::string_view kAnswerBytes = "tamber.answer-bytes:";
constexpr std::string_view kPageRest = "tamber.page-rest";

// The address the window opens; its origin is the app's.
std::string& app_address() {
  static std::string address;
  return address;
}

bool page_is_app(WebKitWebPage* page) {
  return tamber::platform::same_web_origin(webkit_web_page_get_uri(page), app_address().c_str());
}

// Whether `fd` is a memory file sealed against shrinking and writing that
// holds at least `size` bytes: only then may it be mapped and read safely.
bool sealed_at_least(int fd, std::size_t size) {
  struct stat info {};
  const int seals = fcntl(fd, F_GET_SEALS);
  return seals >= 0 && (seals & F_SEAL_SHRINK) && (seals & F_SEAL_WRITE) && fstat(fd, &info) == 0 &&
         static_cast<std::size_t>(info.st_size) >= size;
}

void pass_bytes(WebKitWebPage* page, std::string_view name, int fd, std::size_t size) {
  if (!page_is_app(page) || !sealed_at_least(fd, size)) return;
  void* mapped = nullptr;
  if (size > 0) {
    mapped = mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (mapped == MAP_FAILED) return;
  }
  // Deprecated with no replacement for a page's own frame in this API.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
#pragma GCC diagnostic pop
  JSCContext* context = webkit_frame_get_js_context(frame);
  if (context != nullptr) {
    JSCValue* native = jsc_context_get_value(context, "__tamberNative");
    if (native != nullptr && jsc_value_is_object(native) && jsc_value_object_has_property(native, "bytes")) {
      // One copy into memory of the engine's own: a buffer over outside memory
      // is refused in this process.
      JSCValue* buffer = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
      if (size > 0) std::memcpy(jsc_value_typed_array_get_data(buffer, nullptr), mapped, size);
      const std::string key(name);
      JSCValue* result = jsc_value_object_invoke_method(native, "bytes", G_TYPE_STRING, key.c_str(),
                                                        JSC_TYPE_VALUE, buffer, G_TYPE_NONE);
      if (result) g_object_unref(result);
      g_object_unref(buffer);
    }
    if (native) g_object_unref(native);
    g_object_unref(context);
  }
  if (mapped != nullptr) munmap(mapped, size);
}

// The page's memory that no file backs, in bytes (resident less shared, which
// is the file pages): read in one line, where the memory map takes a
// hundred milliseconds at 100,000 tracks.
std::size_t anonymous_bytes() {
  FILE* file = std::fopen("/proc/self/statm", "r");
  if (file == nullptr) return 0;
  unsigned long size = 0, resident = 0, shared = 0;
  const bool read = std::fscanf(file, "%lu %lu %lu", &size, &resident, &shared) == 3;
  std::fclose(file);
  return read && resident > shared ? (resident - shared) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// What the page grew by over rounds of edits and view switches is mostly the
// code the engine compiled for them: every edit has the page rebuild its
// lists over the whole library, and its hot functions are compiled again in
// the higher tiers, each compilation's code and data kept. At 100,000 tracks
// the page grew by 13-18% over sixty edits and view switches, and by 4-6%
// with the code dropped as below: what is left is the script heap's own gain
// over the first twenty edits (some 10 MB that the edits keep), flat after.
// Dropping the code costs the next steps their compilation again, so it is
// dropped only once the page at rest holds this share more than after the
// last drop (or the least it held at rest before one).
constexpr double kCodeGrowth = 0.01;

// The engine's own calls, exported but not in its public headers; a context
// group is the engine's VM. The code is dropped holding the VM's lock, as the
// engine's own callers do (a lock holder is one pointer: its storage is ample).
void drop_compiled_code(JSGlobalContextRef context) {
  using DeleteCode = void (*)(void* vm, int effort);
  using Hold = void (*)(void* holder, void* vm);
  using Release = void (*)(void* holder);
  static const auto delete_code =
      reinterpret_cast<DeleteCode>(dlsym(RTLD_DEFAULT, "_ZN3JSC2VM13deleteAllCodeENS_19DeleteAllCodeEffortE"));
  static const auto hold = reinterpret_cast<Hold>(dlsym(RTLD_DEFAULT, "_ZN3JSC12JSLockHolderC1EPNS_2VME"));
  static const auto release = reinterpret_cast<Release>(dlsym(RTLD_DEFAULT, "_ZN3JSC12JSLockHolderD1Ev"));
  if (delete_code == nullptr || hold == nullptr || release == nullptr) return;
  constexpr int kIfNotCollecting = 1;
  void* vm = const_cast<OpaqueJSContextGroup*>(JSContextGetGroup(context));
  alignas(std::max_align_t) unsigned char holder[64];
  hold(holder, vm);
  delete_code(vm, kIfNotCollecting);
  release(holder);
}

// The engine's allocator keeps pages that the collection and a drop freed
// for a while; at rest they go back at once.
void give_back_free_memory() {
  using Release = void (*)();
  static const auto release =
      reinterpret_cast<Release>(dlsym(RTLD_DEFAULT, "_ZN3WTF27releaseFastMallocFreeMemoryEv"));
  if (release != nullptr) release();
}

// Collects the page's script heap in full now. The first payload and every
// edit leave the last payload and the lists built from it as garbage, and the
// engine collects a heap at rest late or never: at 100,000 tracks the page
// kept some 25 MB of start-up garbage once its four views were open. The
// engine's synchronous collection is exported but not in its public headers,
// so it is looked up; without it the public call only asks for one soon.
void collect_at_rest(WebKitWebPage* page) {
  using Collect = void (*)(JSContextRef);
  static const auto collect_now =
      reinterpret_cast<Collect>(dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging"));
  if (!page_is_app(page)) return;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  JSGlobalContextRef context = webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
#pragma GCC diagnostic pop
  if (context == nullptr) return;
  const auto collect = [&] {
    if (collect_now != nullptr) collect_now(context);
    else JSGarbageCollect(context);
    // What the collection and the views' drawing freed in the C heap stays
    // with the process until given back: the heap is trimmed at rest as well.
    malloc_trim(0);
  };
  collect();
  give_back_free_memory();
  static std::size_t rest_floor = 0;
  const std::size_t now = anonymous_bytes();
  if (now == 0) return;
  if (rest_floor == 0 || now < rest_floor) {
    rest_floor = now;
  } else if (static_cast<double>(now) > static_cast<double>(rest_floor) * (1 + kCodeGrowth)) {
    drop_compiled_code(context);
    collect();
    give_back_free_memory();
    rest_floor = anonymous_bytes();
  }
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  const std::string_view name = webkit_user_message_get_name(message);
  if (name == kPageRest) {
    collect_at_rest(page);
    return TRUE;
  }
  if (!name.starts_with(kAnswerBytes)) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  if (parameters != nullptr && fds != nullptr && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(th)"))) {
    guint64 size = 0;
    gint32 handle = -1;
    g_variant_get(parameters, "(th)", &size, &handle);
    const int fd = g_unix_fd_list_get(fds, handle, nullptr);
    if (fd >= 0) {
      if (size <= SIZE_MAX) pass_bytes(page, name.substr(kAnswerBytes.size()), fd, static_cast<std::size_t>(size));
      close(fd);
    }
  }
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
  webkit_web_page_send_message_to_view(page, webkit_user_message_new("tamber.page-extension", nullptr),
                                       nullptr, nullptr, nullptr);
}

// The script heap is collected in full once it has grown by a quarter past
// what the last full collection kept. JavaScriptCore's own bound lets it
// double on smaller machines and nearly quadruple on one of 16 GB or more,
// and its timer that collects a resting heap may never fire: every edit has
// the page build its lists anew (some 260 MB live at 100,000 tracks), so the
// garbage of twenty edits and view switches stayed, half a gigabyte of it,
// until a later allocation crossed the bound. Set before the page's first
// script runs; the engine reads them at each full collection.
void bound_script_heap_growth() {
  constexpr double kGrowth = 0.25;
  jsc_options_set_double("heapGrowthMaxIncrease", kGrowth);  // 16 GB or more
  jsc_options_set_double("smallHeapGrowthFactor", 1 + kGrowth);
  jsc_options_set_double("mediumHeapGrowthFactor", 1 + kGrowth);
}

// JavaScriptCore's timers collect a heap that allocates a little, spacing
// their collections by the last one's length so that they take up to 5% of a
// core (collectionTimerMaxPercentCPU). A resting page's few small answers
// (the five-second playback poll) then cost full collections of the whole
// library: at 100,000 tracks, paused, most of the page's 1-5% of a core (a
// tenth of the share still took 0.5%). What a page at rest leaves is
// collected by collect_at_rest, and the bound above caps what allocation
// leaves, so the timers get a fiftieth of that share.
void slow_collection_timers() {
  constexpr double kShare = 0.02;
  jsc_options_set_double("collectionTimerMaxPercentCPU", 0.05 * kShare);
  jsc_options_set_double("percentCPUPerMBForFullTimer", 0.0003125 * kShare);
  jsc_options_set_double("percentCPUPerMBForEdenTimer", 0.0025 * kShare);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* user_data) {
  bound_script_heap_growth();
  slow_collection_timers();
  if (user_data == nullptr || !g_variant_is_of_type(const_cast<GVariant*>(user_data), G_VARIANT_TYPE_STRING))
    return;
  app_address() = g_variant_get_string(const_cast<GVariant*>(user_data), nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
