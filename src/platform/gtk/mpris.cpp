/*
 * Publishes the player on the D-Bus session bus as an MPRIS object and passes the desktop's
 * requests back as JSON. State flows in through show(), clear() and mpv_property(), which update
 * one Impl; changing() compares the watched properties before and after each such update and emits
 * the differences in one signal. Requests flow the other way: GDBus calls on_call and on_set,
 * which hand a payload to the control hook and leave the stored playback state alone, so what the
 * desktop reads changes when mpv's next reading or the next show() arrives. State fed in before
 * the bus is reached is kept and can be read once the objects are registered.
 */
#include "platform/gtk/mpris.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tamber::platform {
namespace {

constexpr const char* kBusName = "org.mpris.MediaPlayer2.tamber";
constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
// A D-Bus object path may hold only letters, digits, underscores and slashes, so the serial number
// is appended here, not a title or file name.
constexpr const char* kTrackPathPrefix = "/com/corvinhatch/tamber/track/";

// on_bus registers one object per interface listed here, and property() must answer each property
// name listed, since a null from it turns into an error for the caller. Volume and Rate are the
// two writable ones, matching the cases in on_set.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" name="Offset" type="x"/></method>
    <method name="SetPosition">
      <arg direction="in" name="TrackId" type="o"/>
      <arg direction="in" name="Position" type="x"/>
    </method>
    <method name="OpenUri"><arg direction="in" name="Uri" type="s"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)";

// A position that moves by more than this against the clock was a seek.
constexpr double kSeekSlackSeconds = 1.5;

// MPRIS counts in whole microseconds: 1.5 becomes 1500000. Negative, NaN and infinite input gives
// 0, so it never reaches llround.
std::int64_t microseconds(double seconds) {
  return std::isfinite(seconds) && seconds > 0 ? static_cast<std::int64_t>(std::llround(seconds * 1e6)) : 0;
}

// The entry as the desktop is told of it. The tag texts have been through valid_text and track_id
// is a valid object path, as the GVariant constructors in metadata() require.
struct Shown {
  std::string title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<double> duration;
  std::optional<std::string> art_url;
  std::string track_id;
};

// D-Bus carries valid UTF-8 only; a tag's stray byte must not drop the whole update.
std::string valid_text(const std::string& text) {
  // Each invalid byte sequence is replaced by U+FFFD. The length of -1 reads up to the first NUL,
  // so text after an embedded NUL is cut off.
  gchar* valid = g_utf8_make_valid(text.c_str(), -1);
  std::string out(valid);
  g_free(valid);
  return out;
}

std::optional<std::string> valid_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return valid_text(*text);
}

// Builds the JSON for the control hook: "seek" with the pair {"offset", -5.0} gives
// {"action":"seek","offset":-5.0}, and without a pair only the action is written.
std::string control_payload(std::string_view action, std::optional<std::pair<const char*, double>> value = {}) {
  nlohmann::json payload{{"action", action}};
  if (value) payload[value->first] = value->second;
  return payload.dump();
}

}  // namespace

// GDBus holds a raw pointer to this object as callback data, so it must stay at one address while
// the name is owned or objects are registered. stop() ends both and has to run before it is
// destroyed.
struct Mpris::Impl {
  std::string identity;
  std::string desktop_entry;
  MprisHooks hooks;

  GDBusNodeInfo* node = nullptr;
  GDBusConnection* connection = nullptr;
  guint owner_id = 0;
  // Ids of the objects that did register; stop() needs them to take those objects off the
  // connection again.
  std::vector<guint> registrations;
  bool tried_instance_name = false;
  bool stopped = false;

  // What the desktop sees.
  std::optional<Shown> shown;
  // Counts the entries mpv has started. show() builds the track id from it, so two plays of one
  // file get different ids.
  std::uint64_t track_serial = 0;
  std::optional<std::string> mpv_path;
  bool paused = true;
  bool idle = true;
  // The last reading in seconds, not advanced by the clock: the Position property returns it as it
  // stands, and position_at serves only to tell a seek from normal playing.
  double position = 0;
  gint64 position_at = 0;  // monotonic microseconds of the last reading
  double volume = 100;
  bool seek_asked = false;  // a seek went to the page: the next reading is its outcome

  // --- what the properties read ---------------------------------------------

  const char* playback_status() const {
    // A track on display is not enough: with mpv idle or no path loaded the status is still
    // Stopped, whatever the pause flag says.
    if (!shown || idle || !mpv_path) return "Stopped";
    return paused ? "Paused" : "Playing";
  }
  // The window's own buttons: previous, next and pause need a current track,
  // play is always there, seeking needs a known length.
  bool has_track() const { return shown.has_value(); }
  bool can_seek() const { return shown && shown->duration && *shown->duration > 0; }

  // Returns a floating reference to a new dictionary, empty when no track is shown. Unknown
  // artist, album, length or cover are left out instead of being sent as empty values.
  GVariant* metadata() const {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    if (shown) {
      g_variant_builder_add(&b, "{sv}", "mpris:trackid", g_variant_new_object_path(shown->track_id.c_str()));
      g_variant_builder_add(&b, "{sv}", "xesam:title", g_variant_new_string(shown->title.c_str()));
      if (shown->artist) {
        // MPRIS defines the artist as a list of strings, so the single text goes out as an array
        // of one.
        const char* artists[] = {shown->artist->c_str(), nullptr};
        g_variant_builder_add(&b, "{sv}", "xesam:artist", g_variant_new_strv(artists, 1));
      }
      if (shown->album) g_variant_builder_add(&b, "{sv}", "xesam:album", g_variant_new_string(shown->album->c_str()));
      if (shown->duration)
        g_variant_builder_add(&b, "{sv}", "mpris:length", g_variant_new_int64(microseconds(*shown->duration)));
      if (shown->art_url) g_variant_builder_add(&b, "{sv}", "mpris:artUrl", g_variant_new_string(shown->art_url->c_str()));
    }
    return g_variant_builder_end(&b);
  }

  // Gives a new floating value that the caller must sink or hand on, or null for an unknown name.
  // Both on_get and the change comparison read through here, so a signal and a direct read agree.
  // An interface other than the root one is taken to be the player's.
  GVariant* property(std::string_view interface, std::string_view name) const {
    if (interface == kRootInterface) {
      if (name == "CanQuit" || name == "CanRaise") return g_variant_new_boolean(TRUE);
      if (name == "HasTrackList") return g_variant_new_boolean(FALSE);
      if (name == "Identity") return g_variant_new_string(identity.c_str());
      if (name == "DesktopEntry") return g_variant_new_string(desktop_entry.c_str());
      if (name == "SupportedUriSchemes" || name == "SupportedMimeTypes") return g_variant_new_strv(nullptr, 0);
      return nullptr;
    }
    if (name == "PlaybackStatus") return g_variant_new_string(playback_status());
    if (name == "Rate" || name == "MinimumRate" || name == "MaximumRate") return g_variant_new_double(1.0);
    if (name == "Metadata") return metadata();
    // mpv's scale of 0 to 100 becomes MPRIS's 0.0 to 1.0, so 65 is sent as 0.65; on_set multiplies
    // by 100 on the way back.
    if (name == "Volume") return g_variant_new_double(volume / 100.0);
    if (name == "Position") return g_variant_new_int64(microseconds(position));
    if (name == "CanGoNext" || name == "CanGoPrevious" || name == "CanPause")
      return g_variant_new_boolean(has_track());
    if (name == "CanPlay" || name == "CanControl") return g_variant_new_boolean(TRUE);
    if (name == "CanSeek") return g_variant_new_boolean(can_seek());
    return nullptr;
  }

  // --- signals --------------------------------------------------------------

  // Sends the player properties that differ from `before` (the same names read
  // before the change), as one PropertiesChanged.
  void changed(const std::vector<std::pair<const char*, GVariant*>>& before) {
    // Takes over the references in `before` and releases each one, so the caller must not use them
    // afterwards.
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    bool any = false;
    for (const auto& [name, old] : before) {
      GVariant* now = property(kPlayerInterface, name);
      if (!g_variant_equal(old, now)) {
        // The builder consumes the floating reference of `now`. In the equal case nothing does, so
        // it is sunk and released there.
        g_variant_builder_add(&b, "{sv}", name, now);
        any = true;
      } else {
        g_variant_unref(g_variant_ref_sink(now));
      }
      g_variant_unref(old);
    }
    // The builder is ended even when nothing differs, because that frees what it holds; the unused
    // dictionary is then dropped.
    GVariant* dict = g_variant_builder_end(&b);
    if (!any || connection == nullptr) {
      g_variant_unref(g_variant_ref_sink(dict));
      return;
    }
    g_dbus_connection_emit_signal(connection, nullptr, kObjectPath, "org.freedesktop.DBus.Properties",
                                  "PropertiesChanged",
                                  g_variant_new("(s@a{sv}@as)", kPlayerInterface, dict, g_variant_new_strv(nullptr, 0)),
                                  nullptr);
  }

  // Runs `change` between two readings of the watched properties. State behind those properties
  // has to be changed inside it, or the desktop keeps showing old values. Position is not watched,
  // as it moves constantly; jumps are reported by seeked().
  template <class Change>
  void changing(Change change) {
    static constexpr const char* kWatched[] = {"PlaybackStatus", "Metadata", "Volume",        "CanGoNext",
                                               "CanGoPrevious",  "CanPause", "CanSeek"};
    std::vector<std::pair<const char*, GVariant*>> before;
    // Each old value is owned here until changed() releases it. The names must be ones property()
    // knows, since a null could not be sunk.
    for (const char* name : kWatched) before.emplace_back(name, g_variant_ref_sink(property(kPlayerInterface, name)));
    change();
    changed(before);
  }

  void seeked() {
    if (connection == nullptr) return;
    g_dbus_connection_emit_signal(connection, nullptr, kObjectPath, kPlayerInterface, "Seeked",
                                  g_variant_new("(x)", microseconds(position)), nullptr);
  }

  // --- feeding --------------------------------------------------------------

  void show(const MediaDisplayTrack& track) {
    changing([&] {
      // The id is fixed at the moment of showing. When mpv starts another entry, the shown track
      // keeps its old id until the next show().
      const std::string id = kTrackPathPrefix + std::to_string(track_serial);
      std::optional<std::string> art;
      if (track.artwork) {
        // Conversion fails for a path that is not absolute; the track is then shown without a
        // cover.
        if (gchar* uri = g_filename_to_uri(track.artwork->c_str(), nullptr, nullptr)) {
          art = uri;
          g_free(uri);
        }
      }
      Shown next{valid_text(track.title), valid_text(track.artist), valid_text(track.album), track.duration_seconds,
                 std::move(art), id};
      // The duration is not compared, so sending the same entry again with a different length
      // still keeps its cover.
      if (!next.art_url && track.keep_artwork && shown && shown->track_id == id && shown->title == next.title &&
          shown->artist == next.artist && shown->album == next.album)
        next.art_url = shown->art_url;  // the same entry, its cover not sent again
      shown = std::move(next);
    });
  }

  void clear() {
    changing([&] { shown.reset(); });
  }

  void mpv_property(std::string_view payload_json) {
    // With exceptions turned off, broken JSON yields a discarded value, which is no object and is
    // dropped by the next check.
    const auto payload = nlohmann::json::parse(payload_json, nullptr, false);
    if (!payload.is_object() || !payload.contains("name") || !payload["name"].is_string()) return;
    const std::string name = payload["name"].get<std::string>();
    const nlohmann::json data = payload.value("data", nlohmann::json());
    // A path that is not a string clears mpv_path, which makes the status Stopped. It also makes
    // the same file count as new afterwards: "a", "a" raises the serial once, "a", null, "a"
    // raises it twice.
    if (name == "path") {
      std::optional<std::string> path;
      if (data.is_string()) path = data.get<std::string>();
      // Each entry mpv starts is a track of its own for the desktop.
      if (path && path != mpv_path) {
        ++track_serial;
        note_position(0);  // a new entry's start is no seek
      }
      changing([&] { mpv_path = std::move(path); });
    } else if (name == "pause" && data.is_boolean()) {
      // Restarts the clock at the last known position. Without this, resuming at 30 s after a
      // minute's pause would expect 90 s, and the next reading near 30 would pass for a seek.
      note_position(position);
      changing([&] { paused = data.get<bool>(); });
    } else if (name == "idle-active" && data.is_boolean()) {
      changing([&] { idle = data.get<bool>(); });
    } else if (name == "volume" && data.is_number()) {
      changing([&] { volume = data.get<double>(); });
    } else if (name == "time-pos") {
      // A missing time counts as 0 and resets the position, but is not announced as a seek.
      const double now = data.is_number() ? data.get<double>() : 0;
      // While playing, the position should have advanced with the clock: from 10 s, two seconds
      // later, 12 is expected. A reading of 12.3 is within the slack, one of 40 is a jump.
      const double expected = paused ? position : position + (g_get_monotonic_time() - position_at) / 1e6;
      // The exchange stands first so that it always runs and clears the flag; after the || it
      // would be skipped on a large jump and mark a later, ordinary reading as a seek.
      const bool jumped = std::exchange(seek_asked, false) || std::abs(now - expected) > kSeekSlackSeconds;
      // Must come before seeked(), which sends the stored position.
      note_position(now);
      if (jumped && data.is_number()) seeked();
    }
  }

  void note_position(double seconds) {
    position = std::isfinite(seconds) ? seconds : 0;
    position_at = g_get_monotonic_time();
  }

  // --- bus ------------------------------------------------------------------

  void control(std::string payload) {
    if (hooks.control) hooks.control(std::move(payload));
  }

  // Each invocation is answered exactly once: OpenUri with an error and an early return, the rest
  // with an empty reply at the end. A control that is unavailable, such as Next without a track,
  // does nothing and still gets the empty reply.
  void call(std::string_view interface, std::string_view method, GVariant* params, GDBusMethodInvocation* inv) {
    if (interface == kRootInterface) {
      if (method == "Raise" && hooks.raise) hooks.raise();
      if (method == "Quit" && hooks.quit) hooks.quit();
    } else if (method == "Play") {
      control(control_payload("play"));
    } else if (method == "Pause") {
      if (has_track()) control(control_payload("pause"));
    } else if (method == "PlayPause") {
      control(control_payload("play-pause"));
    } else if (method == "Stop") {
      if (has_track()) control(control_payload("stop"));
    } else if (method == "Next") {
      if (has_track()) control(control_payload("next"));
    } else if (method == "Previous") {
      if (has_track()) control(control_payload("previous"));
    } else if (method == "Seek") {
      gint64 offset = 0;
      // The offset is relative and may be negative: -5000000 is handed on as -5.0 seconds. It is
      // not limited to the track's length here.
      g_variant_get(params, "(x)", &offset);
      if (can_seek()) {
        // Set so that even a step smaller than kSeekSlackSeconds is followed by a Seeked signal at
        // the next reading.
        seek_asked = true;
        control(control_payload("seek", std::pair{"offset", static_cast<double>(offset) / 1e6}));
      }
    } else if (method == "SetPosition") {
      const gchar* track = nullptr;
      gint64 at = 0;
      // "&o" lends the string from `params` without a copy, so `track` must not be freed or kept
      // beyond this call.
      g_variant_get(params, "(&ox)", &track, &at);
      // A position for another track, or outside this one, is ignored.
      if (can_seek() && shown->track_id == track && at >= 0 && at <= microseconds(*shown->duration)) {
        seek_asked = true;
        control(control_payload("set-position", std::pair{"position", static_cast<double>(at) / 1e6}));
      }
    } else if (method == "OpenUri") {
      g_dbus_method_invocation_return_dbus_error(inv, "org.mpris.MediaPlayer2.Error.NotSupported",
                                                 "Tamber opens no addresses");
      return;
    }
    g_dbus_method_invocation_return_value(inv, nullptr);
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
                      GVariant* params, GDBusMethodInvocation* inv, gpointer data) {
    static_cast<Impl*>(data)->call(interface, method, params, inv);
  }

  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* name,
                          GError** error, gpointer data) {
    GVariant* value = static_cast<Impl*>(data)->property(interface, name);
    // GDBus requires an error to be set whenever the getter returns null.
    if (value == nullptr) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name);
    return value;
  }

  static gboolean on_set(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                         GVariant* value, GError** error, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (std::string_view(name) == "Volume") {
      // As the volume slider: the window clamps and sets it; mpv's reading follows.
      self->control(control_payload("volume", std::pair{"volume", g_variant_get_double(value) * 100.0}));
      return TRUE;
    }
    // Accepted without effect, so a client that writes the rate gets no error and still reads 1.0.
    if (std::string_view(name) == "Rate") return TRUE;  // only 1.0 is offered
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "%s cannot be set", name);
    return FALSE;
  }

  // Called once the connection exists but before the name is requested, so the objects are already
  // in place when clients see the name.
  static void on_bus(GDBusConnection* bus, const gchar*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->connection != nullptr) return;
    // A reference of its own, released in stop(), because signals are sent on this connection long
    // after the callback returns.
    self->connection = G_DBUS_CONNECTION(g_object_ref(bus));
    static const GDBusInterfaceVTable vtable{&Impl::on_call, &Impl::on_get, &Impl::on_set, {}};
    for (GDBusInterfaceInfo** info = self->node->interfaces; *info != nullptr; ++info) {
      guint id = g_dbus_connection_register_object(bus, kObjectPath, *info, &vtable, self, nullptr, nullptr);
      if (id != 0) self->registrations.push_back(id);
    }
  }

  // GDBus calls this when the name is refused as well as when it is lost later. DO_NOT_QUEUE makes
  // a taken name a refusal at once instead of a wait in the queue.
  static void on_lost(GDBusConnection* bus, const gchar*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // No bus at all: nothing to show the desktop. The plain name is another
    // run's: this one takes a name of its own once.
    if (bus == nullptr || self->stopped || self->tried_instance_name) return;
    // Set before asking again, so a refusal of the second name ends here instead of looping.
    self->tried_instance_name = true;
    g_bus_unown_name(self->owner_id);
    const std::string name = std::string(kBusName) + ".instance" + std::to_string(::getpid());
    // With process id 4242 the name ends in ".tamber.instance4242". It is requested on the same
    // connection, where on_bus has already registered the objects, so no bus callback is passed.
    self->owner_id = g_bus_own_name_on_connection(bus, name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, nullptr,
                                                  &Impl::on_lost, self, nullptr);
  }

  void start() {
    // A second call does nothing, and neither does a call after stop(): `stopped` is never reset.
    if (owner_id != 0 || stopped) return;
    node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    if (node == nullptr) return;
    owner_id = g_bus_own_name(G_BUS_TYPE_SESSION, kBusName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, &Impl::on_bus,
                              nullptr, &Impl::on_lost, this, nullptr);
  }

  // Can be called repeatedly, as happens when the destructor follows an explicit stop(): the ids
  // and pointers are cleared, so the second run finds nothing to release.
  void stop() {
    stopped = true;
    if (owner_id != 0) g_bus_unown_name(owner_id);
    owner_id = 0;
    if (connection != nullptr) {
      // After this GDBus no longer routes calls for these objects to the Impl pointer they were
      // registered with.
      for (guint id : registrations) g_dbus_connection_unregister_object(connection, id);
      // The name goes now, not whenever the connection is next written to.
      g_dbus_connection_flush_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    registrations.clear();
    connection = nullptr;
    if (node != nullptr) g_dbus_node_info_unref(node);
    node = nullptr;
  }
};

// Only stores its arguments; the bus is not contacted until start().
Mpris::Mpris(std::string identity, std::string desktop_entry, MprisHooks hooks) : impl_(std::make_unique<Impl>()) {
  impl_->identity = std::move(identity);
  impl_->desktop_entry = std::move(desktop_entry);
  impl_->hooks = std::move(hooks);
}

// Defined here, where Impl is complete, as unique_ptr needs in order to delete it. Stopping first
// withdraws the pointers GDBus holds to it.
Mpris::~Mpris() { impl_->stop(); }

void Mpris::start() { impl_->start(); }
void Mpris::stop() { impl_->stop(); }
void Mpris::show(const MediaDisplayTrack& track) { impl_->show(track); }
void Mpris::clear() { impl_->clear(); }
void Mpris::mpv_property(std::string_view payload_json) { impl_->mpv_property(payload_json); }

}  // namespace tamber::platform
