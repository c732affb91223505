/*
 * Drives a live Tcl/Tk interpreter through the C++ layer and checks what widgets, callbacks,
 * timers, variables, fonts and colours then report. Words go in through Interp::call as separate
 * objects and come back by asking Tk, so a quoting mistake shows as a changed text or as a run of
 * the canary command. Callbacks run only while something serves events: some tests generate events
 * that are handled at once, others pump the loop until a condition holds. Failures inside bindings
 * and timers do not reach the test as exceptions but collect in the fixture's errors list. The
 * shutdown test alone makes its own interpreter, without Tk.
 */
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/gui_env.h"
#include "tk/input_contexts.h"
#include "tk/tk.h"
// After gtest: Xlib's macros (None, Bool) would clash with its names.
#include <dlfcn.h>
#include <tk.h>

#include "tk/round_trips.h"

namespace {

using testing_support::GuiTest;
using tk::Obj;

// Runs the event loop until `done` holds or about `rounds` * 5 ms pass.
template <class F>
void pump_until(tk::Interp& in, F done, int rounds = 400) {
  // The condition is tested before the first drain, so one that already holds returns without
  // serving any event. Running out of rounds is not reported here; callers check the outcome
  // themselves.
  for (int i = 0; i < rounds && !done(); ++i) {
    in.drain();
    if (!done()) {
      // Tcl_DoOneEvent(0) sleeps until something happens, and the 5 ms timer guarantees that
      // something does. The inner loop may not end before the timer has fired, because its lambda
      // writes to this local.
      bool tick = false;
      in.after(5, [&] { tick = true; });
      while (!tick) Tcl_DoOneEvent(0);
    }
  }
}

// Adds a canary to the GUI fixture: a Tcl command named pwned that leaves a mark if any test text
// is ever run as a script.
class TkLayer : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // A canary: if any hostile text were ever evaluated, [pwned] would set this.
    in().call({"proc", "pwned", "args", "set ::pwned_ran 1"});
    // The variable has to exist before canary_ran reads it, since set with a single word fails on
    // an unknown variable.
    in().call({"set", "::pwned_ran", 0});
  }
  bool canary_ran() { return in().call({"set", "::pwned_ran"}).to_int() != 0; }
};

// Each text would upset a script built by pasting strings together: brackets run a command, a
// dollar sign substitutes, a semicolon or newline ends the command, a lone brace breaks the parse,
// and a leading dash or hash changes what the word means.
const std::vector<std::string> kHostile = {
    "/tmp/a [pwned] {c} $d.txt",
    "/tmp/x\\y \"quoted\" $env(HOME) ;pwned",
    "unbalanced { brace",
    "close } first",
    "line one\nline two",
    "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xD0\x96",
    "-text",  // looks like an option
    "#comment",
};

TEST_F(TkLayer, HostileTextsPassThroughEveryWidgetUnchanged) {
  tk::Interp& in = this->in();
  in.call({"ttk::treeview", ".tree", "-columns", Obj::list({"a", "b"})});
  in.call({"entry", ".e"});
  in.call({"text", ".t"});
  in.call({"label", ".l"});
  in.call({"canvas", ".c"});
  in.call({"menu", ".m"});
  in.call({"toplevel", ".top"});
  int n = 0;
  for (const auto& s : kHostile) {
    SCOPED_TRACE(s);
    // The row prefix and the number keep the ids distinct and stop an id from looking like an
    // option: the seventh text gives "row6-text".
    const std::string id = "row" + std::to_string(n++) + s;
    in.call({".tree", "insert", "", "end", "-id", id, "-text", s, "-values", Obj::list({s, s + "2"})});
    EXPECT_TRUE(in.call({".tree", "exists", id}).to_bool());
    EXPECT_EQ(in.call({".tree", "item", id, "-text"}).str(), s);
    auto values = in.call({".tree", "item", id, "-values"}).strings();
    // Fatal on a wrong count, because the next two lines index the list. A list split at spaces or
    // braces would give another number of elements.
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0], s);
    EXPECT_EQ(values[1], s + "2");

    in.call({".e", "delete", 0, "end"});
    in.call({".e", "insert", 0, s});
    EXPECT_EQ(in.call({".e", "get"}).str(), s);

    in.call({".t", "delete", "1.0", "end"});
    in.call({".t", "insert", "end", s});
    // A text widget keeps a newline of its own after the content; end-1c leaves it out, so that
    // the comparison sees just what was inserted.
    EXPECT_EQ(in.call({".t", "get", "1.0", "end-1c"}).str(), s);

    in.call({".l", "configure", "-text", s});
    EXPECT_EQ(in.call({".l", "cget", "-text"}).str(), s);

    const std::string item = in.call({".c", "create", "text", 10, 10, "-text", s}).str();
    EXPECT_EQ(in.call({".c", "itemcget", item, "-text"}).str(), s);

    in.call({".m", "add", "command", "-label", s});
    // The menu grows by one entry per round, so the index "last" names the one just added.
    EXPECT_EQ(in.call({".m", "entrycget", "last", "-label"}).str(), s);

    in.call({"wm", "title", ".top", s});
    EXPECT_EQ(in.call({"wm", "title", ".top"}).str(), s);
  }
  // Runs redraws and idle work still waiting, so that an evaluation put off until then also trips
  // the canary.
  in.update();
  EXPECT_FALSE(canary_ran());
  EXPECT_TRUE(errors.empty());
}

TEST_F(TkLayer, HostileTextsReachCallbacksAsOneWord) {
  tk::Interp& in = this->in();
  std::vector<std::string> seen;
  in.call({"frame", ".f"});
  in.call({"pack", ".f"});
  in.update();  // Tk delivers generated events only to mapped windows
  // The text given as -data arrives in Event::detail. Substituted unquoted into a binding script,
  // it would fall apart into several words or run.
  in.bind(".f", "<<Hostile>>", [&](const tk::Event& e) {
    seen.push_back(e.detail);
    return tk::Flow::go_on;
  });
  // Without -when the event is handled inside the call, so seen is complete when the loop ends and
  // its order is that of kHostile.
  for (const auto& s : kHostile) in.call({"event", "generate", ".f", "<<Hostile>>", "-data", s});
  EXPECT_EQ(seen, kHostile);
  EXPECT_FALSE(canary_ran());
}

TEST_F(TkLayer, CommandsReceiveArgumentsAndExceptionsBecomeTclErrors) {
  tk::Interp& in = this->in();
  std::vector<std::string> got;
  // The span holds the arguments alone, without the command's own name: two words are passed and
  // two are recorded.
  const std::string ok = in.command(tk::CommandFn([&](std::span<const Obj> a) -> Obj {
    for (const auto& x : a) got.push_back(x.str());
    return Obj("result");
  }));
  EXPECT_EQ(in.call({ok, "a b", "[pwned]"}).str(), "result");
  EXPECT_EQ(got, (std::vector<std::string>{"a b", "[pwned]"}));

  // A callable without parameters is accepted as well. Its exception cannot cross Tcl's C frames
  // as such, so it travels as a Tcl error and is thrown again as tk::Error by call.
  const std::string bad = in.command([] { throw std::runtime_error("boom in C++"); });
  try {
    in.call({bad});
    FAIL() << "expected an error";
  } catch (const tk::Error& e) {
    EXPECT_STREQ(e.what(), "boom in C++");
  }
  // From Tcl the failure is an ordinary error that `catch` sees.
  EXPECT_EQ(in.call({"catch", Obj::list({bad}), "::msg"}).to_int(), 1);
  // catch has stored the error message in this variable; it is the same text that what() gave
  // above.
  EXPECT_EQ(in.call({"set", "::msg"}).str(), "boom in C++");
  EXPECT_FALSE(canary_ran());
}

TEST_F(TkLayer, ExceptionsInBindingsAndTimersAreReportedAndTheLoopGoesOn) {
  tk::Interp& in = this->in();
  in.call({"frame", ".f"});
  in.call({"pack", ".f"});
  in.update();
  // The explicit return type is needed: a body that only throws would be deduced as returning
  // void.
  in.bind(".f", "<<Fail>>", [](const tk::Event&) -> tk::Flow { throw std::runtime_error("binding failed"); });
  bool later = false;
  in.after(1, [] { throw std::runtime_error("timer failed"); });
  in.after(2, [&] { later = true; });
  // With -when tail the event is queued and the binding fails later, inside the loop, as it would
  // for a real event. Handled at once, it would not show that the loop survives.
  in.call({"event", "generate", ".f", "<<Fail>>", "-when", "tail"});
  pump_until(in, [&] { return later && errors.size() >= 2; });
  EXPECT_TRUE(later);
  ASSERT_EQ(errors.size(), 2u);
  // The event and the timer may be served in either order, so the two reports are searched as one
  // text.
  std::string all = errors[0] + errors[1];
  EXPECT_NE(all.find("binding failed"), std::string::npos);
  EXPECT_NE(all.find("timer failed"), std::string::npos);
}

// Bindings, commands, timers, idle calls and variables are each tied to a window and must go with
// it. The same paths are then created again, which would revive whatever was keyed by path and
// left behind.
TEST_F(TkLayer, NothingFiresIntoADestroyedWindow) {
  tk::Interp& in = this->in();
  int bound = 0, timed = 0, traced = 0, destroyed = 0;
  in.call({"toplevel", ".w"});
  in.call({"frame", ".w.f", "-width", 20, "-height", 20});
  in.call({"pack", ".w.f"});
  in.update();
  in.bind(".w.f", "<<Ping>>", [&] { ++bound; });
  const std::string cmd = in.command([&] { ++bound; }, ".w");
  // The owner is the child, while the test destroys only the parent: ownership has to follow Tk's
  // recursive destruction.
  const tk::TimerId timer = in.after(30, [&] { ++timed; }, ".w.f");
  tk::TimerId idle = in.idle([&] { ++timed; }, ".w");
  tk::Var v = in.var(Obj("x"), ".w");
  v.on_write([&] { ++traced; });
  in.on_destroy(".w", [&] { ++destroyed; });
  // Taken now because the name is needed after the variable has gone with its window.
  const std::string var_name = v.name();

  in.call({"event", "generate", ".w.f", "<<Ping>>"});
  EXPECT_EQ(bound, 1);
  in.call({"destroy", ".w"});
  EXPECT_EQ(destroyed, 1);
  EXPECT_FALSE(in.pending(timer));
  EXPECT_FALSE(in.pending(idle));
  // info commands takes the name as a pattern and returns an empty list when no command matches.
  EXPECT_EQ(in.call({"info", "commands", cmd}).str(), "");
  EXPECT_EQ(in.call({"info", "exists", var_name}).to_int(), 0);

  // A new window with the same path starts clean.
  in.call({"toplevel", ".w"});
  in.call({"frame", ".w.f", "-width", 20, "-height", 20});
  in.call({"pack", ".w.f"});
  in.update();
  in.call({"event", "generate", ".w.f", "<<Ping>>"});
  // This creates a plain global under the old name. A trace that outlived the window would fire
  // here and count in traced.
  in.call({"set", var_name, "y"});
  // The condition never holds, so all 20 rounds of about 5 ms run, some 100 ms in total.
  pump_until(in, [] { return false; }, 20);  // past the 30 ms timer
  // The single count is the event sent before the window was destroyed.
  EXPECT_EQ(bound, 1);
  EXPECT_EQ(timed, 0);
  EXPECT_EQ(traced, 0);
  EXPECT_TRUE(errors.empty());
}

TEST_F(TkLayer, ACommandMayDestroyItsOwnWindow) {
  tk::Interp& in = this->in();
  in.call({"toplevel", ".dlg"});
  in.call({"button", ".dlg.close"});
  int ran = 0;
  // The lambda's capture must survive its own deletion during the call.
  auto payload = std::make_shared<std::string>("alive");
  // The command belongs to the button, and destroying the dialog destroys the button, so the
  // command is deleted while its own body is running.
  const std::string cmd = in.command(
      [&ran, payload, &in] {
        in.call({"destroy", ".dlg"});
        // Reads a capture after the deletion. "alive" has 5 characters, which adds 1; any other
        // length adds 100, so a damaged capture and a second run both miss the expected 1.
        ran += payload->size() == 5 ? 1 : 100;
      },
      ".dlg.close");
  in.call({".dlg.close", "configure", "-command", cmd});
  in.call({".dlg.close", "invoke"});
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(in.exists(".dlg"));
}

TEST_F(TkLayer, TimersRunInDueOrderAndCancelledOnesNever) {
  tk::Interp& in = this->in();
  std::string order;
  in.after(30, [&] { order += 'c'; });
  in.after(10, [&] { order += 'a'; });
  // Due at the same time as the timer before it: ties run in the order in which they were made, so
  // a comes before b.
  in.after(10, [&] { order += 'b'; });
  const tk::TimerId gone = in.after(5, [&] { order += 'x'; });
  const tk::TimerId gone_idle = in.idle([&] { order += 'y'; });
  in.cancel(gone);
  in.cancel(gone_idle);
  in.cancel(gone);  // twice is harmless
  // A cancelled timer that still fired at 5 ms would put x at the front of the string, ahead of
  // the three letters awaited here.
  pump_until(in, [&] { return order.size() >= 3; });
  EXPECT_EQ(order, "abc");
  bool idle_ran = false;
  in.idle([&] { idle_ran = true; });
  // Runs idle callbacks without waiting for timers or window events, so one call is enough.
  in.update_idletasks();
  EXPECT_TRUE(idle_ran);
}

TEST_F(TkLayer, VariableTracesSeeWritesFromTclAndFromWidgets) {
  tk::Interp& in = this->in();
  in.call({"frame", ".f"});
  tk::Var v = in.var(Obj(""), ".f");
  std::vector<std::string> seen;
  // The trace runs after the write, so reading the variable inside it gives the new value.
  v.on_write([&] { seen.push_back(v.str()); });
  in.call({"entry", ".f.e", "-textvariable", v.name()});
  // Typing into the entry writes the linked variable, so the trace hears of widget edits and not
  // just of set.
  in.call({".f.e", "insert", 0, "ab"});
  in.call({"set", v.name(), "[pwned]"});
  v.set(Obj("direct"));
  EXPECT_EQ(seen, (std::vector<std::string>{"ab", "[pwned]", "direct"}));
  EXPECT_EQ(in.call({".f.e", "get"}).str(), "direct");
  tk::Var b = in.var(Obj::boolean(true), ".f");
  EXPECT_TRUE(b.get_bool());
  // An integer 0 reads as false: the type of the stored object does not have to be boolean.
  b.set(Obj(0));
  EXPECT_FALSE(b.get_bool());
  EXPECT_FALSE(canary_ran());
}

TEST_F(TkLayer, BindingsCanStopLaterBindtagsAndGetTypedFields) {
  tk::Interp& in = this->in();
  in.call({"frame", ".f", "-width", 50, "-height", 50});
  in.call({"pack", ".f"});
  in.update();
  std::vector<std::string> log;
  // The first argument need not be a window: any bindtag name works, and the binding takes effect
  // for windows that list the tag.
  in.bind("TagOne", "<<Go>>", [&](const tk::Event&) {
    log.push_back("one");
    return tk::Flow::stop;
  });
  in.bind("TagTwo", "<<Go>>", [&] { log.push_back("two"); });
  // Replaces the frame's whole tag list, so the class and toplevel bindings are out of play. Tk
  // visits the tags in this order, which lets TagOne stop the event before TagTwo.
  in.call({"bindtags", ".f", Obj::list({"TagOne", "TagTwo"})});
  in.call({"event", "generate", ".f", "<<Go>>"});
  EXPECT_EQ(log, (std::vector<std::string>{"one"}));

  // Rebinding without add replaces our earlier binding.
  in.bind("TagOne", "<<Go>>", [&] { log.push_back("one again"); });
  in.call({"event", "generate", ".f", "<<Go>>"});
  // The new handler returns nothing, which counts as going on, so TagTwo now hears the event too.
  // "one" appears once, from the first event, which shows that the old handler is gone.
  EXPECT_EQ(log, (std::vector<std::string>{"one", "one again", "two"}));

  tk::Event got;
  in.bind(".f", "<ButtonPress-1>", [&](const tk::Event& e) {
    got = e;
    return tk::Flow::go_on;
  });
  // The tag list still names only TagOne and TagTwo; without this line the binding on the window's
  // own path would not be reached.
  in.call({"bindtags", ".f", Obj::list({".f"})});
  in.call({"event", "generate", ".f", "<ButtonPress-1>", "-x", 7, "-y", 9, "-state", 4});
  EXPECT_EQ(got.widget, ".f");
  EXPECT_EQ(got.x, 7);
  EXPECT_EQ(got.y, 9);
  EXPECT_EQ(got.button, 1);
  // State 4 is the Control bit in X. The mask keeps the check independent of other bits that may
  // be set.
  EXPECT_EQ(got.state & 4u, 4u);
}

TEST_F(TkLayer, WheelAdapterGivesOneDeltaForEveryForm) {
  tk::Interp& in = this->in();
  in.call({"canvas", ".c", "-width", 100, "-height", 100});
  in.call({"pack", ".c"});
  in.update();
  std::vector<tk::Wheel> got;
  in.bind_wheel(".c", [&](const tk::Wheel& w) {
    got.push_back(w);
    return tk::Flow::stop;
  });
  // Under X the wheel arrives as presses of button 4 (up) and 5 (down), each worth one notch of
  // 120. A MouseWheel event carries its own delta, which passes through unscaled: -240 stays -240.
  struct Case {
    std::vector<Obj> words;
    int delta;
    bool horizontal, control;
  } cases[] = {
      {{"<Button-4>"}, 120, false, false},
      {{"<Button-5>"}, -120, false, false},
      {{"<Shift-Button-4>"}, 120, true, false},
      {{"<Control-Button-5>"}, -120, false, true},
      {{"<MouseWheel>", "-delta", -240}, -240, false, false},
  };
  for (const auto& c : cases) {
    std::vector<Obj> words{"event", "generate", ".c"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    got.clear();
    in.call(std::span<const Obj>(words));
    // A wheel turn reported twice would scroll twice, so exactly one is required; the check also
    // protects the got[0] reads below.
    ASSERT_EQ(got.size(), 1u) << c.words[0].str();
    EXPECT_EQ(got[0].delta, c.delta) << c.words[0].str();
    EXPECT_EQ(got[0].horizontal, c.horizontal) << c.words[0].str();
    EXPECT_EQ(got[0].control, c.control) << c.words[0].str();
    EXPECT_EQ(got[0].widget, ".c");
  }
}

TEST_F(TkLayer, PostsFromWorkerThreadsArriveInOrderOnTheGuiThread) {
  tk::Interp& in = this->in();
  const auto gui = std::this_thread::get_id();
  std::vector<int> got;
  bool wrong_thread = false;
  tk::Poster poster = in.poster();
  std::thread worker([&] {
    // The loop counter is captured by value because the posted call runs long after the iteration;
    // the rest lives in the test's frame until the queue is served.
    for (int i = 0; i < 200; ++i)
      poster.post([&, i] {
        if (std::this_thread::get_id() != gui) wrong_thread = true;
        got.push_back(i);
      });
  });
  // Joined before the loop is pumped, so all 200 posts are made while the GUI thread serves
  // nothing, and their order has to survive in the queue.
  worker.join();
  pump_until(in, [&] { return got.size() == 200; });
  ASSERT_EQ(got.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(got[i], i);
  EXPECT_FALSE(wrong_thread);
}

// Tk serves window events only while it waits for a toplevel to be mapped;
// posted work (which may destroy that very window) waits for a full pass.
TEST_F(TkLayer, PostsWaitOutTkOwnWaitsForWindowEvents) {
  tk::Interp& in = this->in();
  in.call({"toplevel", ".waiting"});
  int ran = 0;
  in.poster().post([&] {
    ++ran;
    in.call({"destroy", ".waiting"});
  });
  // Serves window events alone until none is left, the way Tk does while it waits for a toplevel
  // to be mapped.
  while (Tcl_ServiceEvent(TCL_WINDOW_EVENTS)) {
  }
  in.call({"update", "idletasks"});
  // Neither window events nor idle work may run the post. It would destroy the window in the
  // middle of Tk's wait for it.
  EXPECT_EQ(ran, 0);
  pump_until(in, [&] { return ran == 1; });
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(in.exists(".waiting"));
}

TEST(TkLayerShutdown, PostsAfterTheInterpreterIsGoneAreDropped) {
  int ran = 0;
  // Declared outside the block so that it outlives the interpreter it is assigned from.
  tk::Poster poster;
  {
    tk::InterpOptions o;
    o.with_tk = false;
    auto plain = tk::Interp::create(o);
    poster = plain->poster();
    poster.post([&] { ++ran; });  // queued, never run: the interpreter goes first
  }
  poster.post([&] { ++ran; });
  // Serves whatever is still queued without blocking. A post that was kept rather than dropped
  // would run here and count.
  while (Tcl_DoOneEvent(TCL_DONT_WAIT)) {
  }
  EXPECT_EQ(ran, 0);
}

TEST_F(TkLayer, NamedFontsMapFamiliesAndAreReused) {
  tk::Interp& in = this->in();
  const std::string a = in.font("Segoe UI", 10, "bold");
  EXPECT_EQ(in.font("Segoe UI", 10, "bold"), a);
  // The weight is part of the key: without "bold" the same family and size give another named
  // font.
  EXPECT_NE(in.font("Segoe UI", 10), a);
  EXPECT_EQ(in.call({"font", "actual", a, "-family"}).str(), "DejaVu Sans");
  EXPECT_EQ(in.call({"font", "actual", a, "-weight"}).str(), "bold");
  EXPECT_EQ(in.call({"font", "actual", in.font("Consolas", 9), "-family"}).str(), "DejaVu Sans Mono");
}

// An input-method context costs about ten round trips to the X server: only
// windows that take typed text get one, whatever events reach the others.
TEST_F(TkLayer, OnlyWindowsThatTakeTypedTextGetAnInputMethodContext) {
  tk::Interp& in = this->in();
  if (in.call({"tk", "useinputmethods"}).to_int() == 0) GTEST_SKIP() << "no input method on this display";
  const struct {
    const char* command;
    const char* path;
    bool typed;
  } cases[] = {
      {"entry", ".e", true},         {"text", ".t", true},           {"spinbox", ".s", true},
      {"ttk::entry", ".te", true},   {"ttk::combobox", ".tc", true}, {"ttk::spinbox", ".ts", true},
      {"label", ".l", false},        {"button", ".b", false},        {"frame", ".f", false},
      {"canvas", ".c", false},       {"ttk::button", ".tb", false},  {"ttk::treeview", ".tv", false},
  };
  for (const auto& c : cases) {
    in.call({c.command, c.path});
    in.call({"pack", c.path});
  }
  in.call({"update"});
  // Focus, and the keys that follow it, reach every one of them.
  for (const auto& c : cases) {
    // -force takes the focus even when the display has given it to no window of this application,
    // as is usual without a window manager.
    in.call({"focus", "-force", c.path});
    in.call({"update"});
    in.call({"event", "generate", c.path, "<KeyPress>", "-keysym", "a"});
  }
  in.call({"update"});
  // Checked after all the focus changes and keys, so a context made late, on the first key, is
  // caught too.
  for (const auto& c : cases) EXPECT_EQ(tk::has_input_context(in, c.path), c.typed) << c.command;
  // The typed text still arrives.
  EXPECT_EQ(in.call({".e", "get"}).str(), "a");
}

// Colours are worked out without asking the X server where it would answer
// by arithmetic alone: the answers must be the server's, to the last bit, at
// every rounding edge between two 8-bit levels and across the range.
TEST_F(TkLayer, ColoursWorkedOutLocallyAreTheServersAnswers) {
  tk::Interp& in = this->in();
  Display* d = Tk_Display(Tk_MainWindow(in.raw()));
  const Colormap cm = DefaultColormap(d, DefaultScreen(d));
  if (!tk::colours_computed_locally(d, cm)) GTEST_SKIP() << "not a 24-bit TrueColor display";
  using Fn = int (*)(Display*, Colormap, XColor*);
  // The plain name calls the definition that the program links first. RTLD_NEXT skips that one and
  // finds the next in search order, libX11's own, which asks the server.
  const auto server_alloc = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "XAllocColor"));
  const auto server_query = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "XQueryColor"));
  ASSERT_TRUE(server_alloc && server_query);

  // An 8-bit level n stands for n * 257 in 16 bits. So 128 and 129 lie on either side of 128.5,
  // the midpoint between levels 0 and 1; 385 and 386 surround 385.5, and 65406 and 65407 surround
  // 65406.5. Pairs such as 255 and 256 test the edge where the high byte changes.
  std::vector<unsigned short> values{0, 1, 127, 128, 129, 255, 256, 257, 385, 386, 0x7f7f, 0x8000, 0x8080,
                                     65150, 65278, 65279, 65280, 65406, 65407, 65534, 65535};
  // A step below 256 puts at least one value under each high byte. The counter is wider than 16
  // bits, so it can pass 65535 and end the loop.
  for (unsigned v = 0; v <= 65535; v += 251) values.push_back(static_cast<unsigned short>(v));
  for (size_t i = 0; i < values.size(); ++i) {
    XColor ours{}, theirs{};
    ours.red = theirs.red = values[i];
    // The offsets give the three channels different values in most rounds, so channels swapped by
    // mistake would show.
    ours.green = theirs.green = values[(i + 7) % values.size()];
    ours.blue = theirs.blue = values[(i + 13) % values.size()];
    ours.flags = theirs.flags = DoRed | DoGreen | DoBlue;
    ASSERT_TRUE(XAllocColor(d, cm, &ours));
    ASSERT_TRUE(server_alloc(d, cm, &theirs));
    EXPECT_EQ(ours.pixel, theirs.pixel) << values[i];
    EXPECT_EQ(std::vector<int>({ours.red, ours.green, ours.blue}),
              std::vector<int>({theirs.red, theirs.green, theirs.blue}))
        << values[i];
    XColor back{}, server_back{};
    // Flips bits within the low 24 to ask about a pixel other than the one just allocated: the
    // query must be right for pixels that were never handed out.
    back.pixel = server_back.pixel = theirs.pixel ^ 0x5a3c1e;
    XQueryColor(d, cm, &back);
    server_query(d, cm, &server_back);
    EXPECT_EQ(std::vector<int>({back.red, back.green, back.blue}),
              std::vector<int>({server_back.red, server_back.green, server_back.blue}))
        << std::hex << back.pixel;
  }
  // Tk's own colours go the same way, and giving one back is no error at the
  // server (which never allocated it).
  EXPECT_EQ(in.call({"winfo", "rgb", ".", "#804020"}).str(), "32896 16448 8224");
  // Static because Xlib takes a plain function pointer and the handler can therefore capture
  // nothing; cleared on the next line for repeated runs in one process.
  static int x_errors = 0;
  x_errors = 0;
  const auto old = XSetErrorHandler([](Display*, XErrorEvent*) { return ++x_errors, 0; });
  XColor c{};
  c.red = 0x1234;
  c.green = 0x5678;
  c.blue = 0x9abc;
  ASSERT_TRUE(XAllocColor(d, cm, &c));
  XFreeColors(d, cm, &c.pixel, 1, 0);
  in.call({"label", ".unique_colour", "-bg", "#123457"});
  in.call({"update"});
  in.call({"destroy", ".unique_colour"});
  in.call({"update"});
  // X errors arrive asynchronously. This waits until the server has answered all requests so far,
  // so that a late error still meets the counting handler and not the restored one.
  XSync(d, False);
  XSetErrorHandler(old);
  EXPECT_EQ(x_errors, 0);
}

TEST_F(TkLayer, NewPathsAreUniqueAndKeepTheirStem) {
  tk::Interp& in = this->in();
  const std::string a = in.new_path(".", "header");
  in.call({"frame", a});
  // The first path is in use by now, so the same stem has to give a different name.
  const std::string b = in.new_path(".", "header");
  in.call({"frame", b});
  EXPECT_EQ(a, ".header");
  EXPECT_NE(a, b);
  // rfind with position 0 can match only at the start, so this is a test for the prefix.
  EXPECT_EQ(b.rfind(".header", 0), 0u);
  EXPECT_EQ(tk::Widget(in, a).child("inner"), ".header.inner");
}

}  // namespace
