/*
 * Checks which window operations a page may run and what it gets back when it asks. The first
 * tests put the grant check and its refusal texts to work directly. The later ones go through
 * run_page_operation with a RecordingHost, so a request passes the grant check and the argument
 * check before the host is called, and its result returns as JSON text. What the host recorded
 * then shows whether a request reached it and in what form.
 */
#include "platform/capabilities.h"

#include <gtest/gtest.h>

namespace tamber {
namespace {

TEST(Capabilities, GrantsExactlyTheInterfacesOperationsToMain) {
  struct Case {
    const char* operation;
    bool granted;
  };
  // Grants match the whole name exactly: a capital letter, a missing "window." prefix, a trailing
  // space and the empty string are each refused.
  const Case cases[] = {
      {"event.listen", true},           {"event.unlisten", true},
      {"window.inner_size", true},      {"window.scale_factor", true},
      {"window.is_always_on_top", true}, {"window.is_resizable", true},
      {"window.theme", true},           {"dialog.open", true},
      {"window.set_size", true},        {"window.set_resizable", true},
      {"window.set_always_on_top", true}, {"window.set_theme", true},
      {"window.start_dragging", true},
      // What the interface must never reach.
      {"dialog.message", false},        {"dialog.save", false},
      {"dialog.ask", false},            {"dialog.confirm", false},
      {"window.set_position", false},   {"window.minimize", false},
      {"window.close", false},          {"window.set_title", false},
      {"window.create", false},         {"webview.create", false},
      // Near misses are not grants.
      {"window.Set_size", false},       {"set_size", false},
      {"window.set_size ", false},      {"", false},
      // The app's own commands are not operations of this list.
      {"play_queue", false},
  };
  for (const auto& c : cases) {
    // The yes-or-no form and the form that returns a Status must agree on every row, so a change
    // to one cannot drift from the other.
    EXPECT_EQ(is_operation_granted(c.operation, "main"), c.granted) << c.operation;
    EXPECT_EQ(check_operation_permission(c.operation, "main").ok(), c.granted) << c.operation;
  }
}

TEST(Capabilities, RefusesOtherWindowsAndForeignPages) {
  // These operations are granted to main in the test above, so the label alone causes this
  // refusal, and the foreign origin alone causes the two below.
  EXPECT_FALSE(is_operation_granted("window.set_size", "mini"));
  EXPECT_FALSE(is_operation_granted("window.inner_size", "main", RequestOrigin::kForeign));
  EXPECT_FALSE(is_operation_granted("event.listen", "main", RequestOrigin::kForeign));
}

TEST(Capabilities, RefusalCarriesTheSharedText) {
  auto status = check_operation_permission("window.set_position", "main");
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "window.set_position not allowed on window main");
  // The literal above pins the wording; this line pins that the refusal is built by the shared
  // function, so other users of that function give the same text.
  EXPECT_EQ(status.error().message(), operation_refused_text("window.set_position", "main"));
  EXPECT_EQ(state_not_registered_text("play_queue"),
            "Application state is not registered yet; play_queue cannot run before start-up "
            "finishes");
}

}  // namespace
}  // namespace tamber

namespace tamber {
namespace {

// A host that records what it was asked and answers canned values.
class RecordingHost final : public ShellHost {
 public:
  void emit(std::string_view, std::string) override {}
  void manage_state(std::shared_ptr<AppState>) override {}
  std::shared_ptr<AppState> app_state() const override { return nullptr; }
  std::optional<std::filesystem::path> resource_dir() const override { return std::nullopt; }
  Status open_external_url(const std::string&) override { return ok_status(); }
  Result<PhysicalSize> inner_size() override { return PhysicalSize{2880, 1920}; }
  Result<double> scale_factor() override { return 2.0; }
  Result<bool> is_always_on_top() override { return on_top; }
  // Fails on purpose, as start_dragging does, so that the tests can follow a host error into the
  // answer.
  Result<bool> is_resizable() override { return Error("window is gone"); }
  Result<WindowTheme> theme() override { return WindowTheme::kDark; }
  Status set_theme(std::optional<WindowTheme> t) override {
    theme_set = true;
    last_theme = t;
    return ok_status();
  }
  Status set_size(WindowSize size) override {
    last_size = size;
    return ok_status();
  }
  Status set_resizable(bool) override { return ok_status(); }
  Status set_always_on_top(bool v) override {
    on_top = v;
    return ok_status();
  }
  Status start_dragging() override { return Error("no button is pressed"); }
  void open_dialog(OpenDialogOptions options,
                   std::function<void(Result<DialogSelection>)> done) override {
    // Options are kept before the callback runs, and the callback runs before open_dialog returns.
    // run_op relies on that second point, because it reads its answer as soon as the call is over.
    last_dialog = std::move(options);
    done(DialogSelection{std::string("/music/new")});
  }
  int run(const AppConfig&, ShellHooks) override { return 0; }

  bool on_top = false;
  // Tells "set to no theme" from "never set": last_theme is empty in both cases.
  bool theme_set = false;
  std::optional<WindowTheme> last_theme;
  std::optional<WindowSize> last_size;
  std::optional<OpenDialogOptions> last_dialog;
};

// Runs one operation as window main and hands back its single answer. A second answer or none at
// all fails the calling test; with none, a default CommandAnswer is returned so that the caller
// can go on.
CommandAnswer run_op(RecordingHost& host, std::string_view op, std::string_view args,
                     RequestOrigin origin = RequestOrigin::kApp) {
  std::optional<CommandAnswer> got;
  // The callback holds a reference to the local got, so this helper fits only hosts that answer
  // before run_page_operation returns.
  run_page_operation(host, op, args, "main", origin, [&](CommandAnswer a) {
    EXPECT_FALSE(got.has_value()) << "answered twice";
    got = std::move(a);
  });
  EXPECT_TRUE(got.has_value()) << op;
  return got.value_or(CommandAnswer{});
}

TEST(PageOperations, AnswersQueriesAndSettersInTheSharedForms) {
  struct Case {
    const char* op;
    const char* args;
    bool ok;
    const char* answer;
  };
  // Operations without arguments take "{}", an empty string and "null" alike. Answers are compared
  // as text, so key order and number form count: the host's 2880 by 1920 comes out with height
  // first, and the scale stays "2.0", not "2". Errors are JSON strings too, which is why the
  // quotes inside the theme message are escaped.
  const Case cases[] = {
      {"window.inner_size", "{}", true, R"({"height":1920,"width":2880})"},
      {"window.scale_factor", "", true, "2.0"},
      {"window.theme", "null", true, R"("dark")"},
      {"window.set_always_on_top", R"({"alwaysOnTop":true})", true, "null"},
      {"window.is_always_on_top", "{}", true, "true"},
      {"window.set_theme", R"({"theme":null})", true, "null"},
      {"event.listen", R"({"event":"mpv-property"})", true, "null"},
      // Failures of the host come back as their text.
      {"window.is_resizable", "{}", false, R"("window is gone")"},
      {"window.start_dragging", "{}", false, R"("no button is pressed")"},
      // Refusals and bad arguments.
      {"window.set_position", R"({"x":1})", false,
       R"("window.set_position not allowed on window main")"},
      {"dialog.message", R"({"message":"hi"})", false,
       R"("dialog.message not allowed on window main")"},
      {"window.set_always_on_top", "{}", false,
       R"("invalid argument `alwaysOnTop` of window.set_always_on_top: expected a boolean")"},
      {"window.set_theme", R"({"theme":"sepia"})", false,
       R"("invalid argument `theme` of window.set_theme: expected \"light\", \"dark\" or null")"},
      {"window.set_size", R"({"width":-5,"height":10})", false,
       R"("invalid argument `width` of window.set_size: expected a positive size")"},
      {"window.set_size", "[1,2]", false,
       R"("invalid arguments of window.set_size: expected a JSON object")"},
      {"event.listen", "{}", false,
       R"("invalid argument `event` of event.listen: expected an event name")"},
  };
  for (const auto& c : cases) {
    // A new host for each row keeps a setter in one row from changing what a later row reads.
    RecordingHost host;
    // The host starts with on_top false, so the flag is set here to make the expected "true"
    // differ from the default.
    if (std::string_view(c.op) == "window.is_always_on_top") host.on_top = true;
    auto a = run_op(host, c.op, c.args);
    EXPECT_EQ(a.ok, c.ok) << c.op << " " << c.args;
    EXPECT_EQ(a.json, c.answer) << c.op << " " << c.args;
  }
}

TEST(PageOperations, PassesSizesThemesAndDialogOptionsThrough) {
  RecordingHost host;
  EXPECT_TRUE(run_op(host, "window.set_size", R"({"width":360,"height":520.5})").ok);
  ASSERT_TRUE(host.last_size.has_value());
  // The request names no unit, so this pins logical as the default; the physical request below has
  // to ask for it.
  EXPECT_EQ(host.last_size->unit, WindowSize::Unit::kLogical);
  EXPECT_EQ(host.last_size->width, 360);
  EXPECT_EQ(host.last_size->height, 520.5);
  EXPECT_TRUE(
      run_op(host, "window.set_size", R"({"width":720,"height":1040,"unit":"physical"})").ok);
  EXPECT_EQ(host.last_size->unit, WindowSize::Unit::kPhysical);

  EXPECT_TRUE(run_op(host, "window.set_theme", R"({"theme":"light"})").ok);
  EXPECT_EQ(host.last_theme, WindowTheme::kLight);
  // A missing theme means the same as null. The light theme set just before makes this visible:
  // last_theme must go from kLight back to empty.
  EXPECT_TRUE(run_op(host, "window.set_theme", "{}").ok);
  EXPECT_TRUE(host.theme_set);
  EXPECT_EQ(host.last_theme, std::nullopt);

  auto a = run_op(host, "dialog.open",
                  R"({"directory":false,"multiple":false,"filters":[{"name":"Images",)"
                  R"("extensions":["jpg","png"]}]})");
  EXPECT_TRUE(a.ok);
  // A single chosen path comes back as a plain JSON string, not as an array or an object.
  EXPECT_EQ(a.json, R"("/music/new")");
  ASSERT_TRUE(host.last_dialog.has_value());
  ASSERT_EQ(host.last_dialog->filters.size(), 1u);
  EXPECT_EQ(host.last_dialog->filters[0].name, "Images");
  EXPECT_EQ(host.last_dialog->filters[0].extensions, (std::vector<std::string>{"jpg", "png"}));
}

TEST(PageOperations, ForeignPagesReachNothing) {
  RecordingHost host;
  // The arguments are valid and main holds this grant, so only the origin can be the reason for
  // the refusal.
  auto a = run_op(host, "window.set_size", R"({"width":10,"height":10})", RequestOrigin::kForeign);
  EXPECT_FALSE(a.ok);
  // The empty record shows that the refusal came before the host was called, not merely that the
  // answer said no.
  EXPECT_FALSE(host.last_size.has_value());
  EXPECT_FALSE(run_op(host, "dialog.open", "{}", RequestOrigin::kForeign).ok);
  EXPECT_FALSE(host.last_dialog.has_value());
}

}  // namespace
}  // namespace tamber
