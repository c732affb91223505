/*
 * Wraps one Tcl interpreter, with Tk if asked, so that C++ closures can serve as Tcl commands,
 * bindings, timers and variable traces. Words go into Interp::call as Obj values, and Tcl calls
 * back through plain C procs that turn exceptions into Tcl errors or reports. What is tied to a
 * window is listed in owned_ and released by teardown() when the window's <Destroy> reaches the
 * BqOwned tag. Commands, timers and variables draw their numbers from one counter. Poster::post is
 * the entrance for other threads; the rest expects the thread that created the interpreter.
 */
#include "tk/tk.h"

#include <tk.h>

#include <chrono>
#include <mutex>

#include "platform/log.h"
#include "platform/parallel.h"
#include "tk/input_contexts.h"
#include "tk/round_trips.h"

namespace tk {

// ---------------------------------------------------------------- Obj

Obj::Obj(const char* s) : Obj(std::string_view(s ? s : "")) {}
Obj::Obj(std::string_view s)
    : p_(Tcl_NewStringObj(s.data(), static_cast<int>(s.size()))) {
  // A new Tcl_Obj starts with a count of zero, so each constructor takes the one reference that
  // the destructor gives back.
  Tcl_IncrRefCount(p_);
}
Obj::Obj(int v) : p_(Tcl_NewIntObj(v)) { Tcl_IncrRefCount(p_); }
Obj::Obj(long v) : p_(Tcl_NewWideIntObj(v)) { Tcl_IncrRefCount(p_); }
Obj::Obj(long long v) : p_(Tcl_NewWideIntObj(v)) { Tcl_IncrRefCount(p_); }
Obj::Obj(double v) : p_(Tcl_NewDoubleObj(v)) { Tcl_IncrRefCount(p_); }
// Copies share one Tcl_Obj. Its value must therefore not be changed in place once an Obj has been
// handed out.
Obj::Obj(const Obj& o) : p_(o.p_) {
  if (p_) Tcl_IncrRefCount(p_);
}
Obj::~Obj() {
  if (p_) Tcl_DecrRefCount(p_);
}

Obj Obj::boolean(bool v) { return wrap(Tcl_NewBooleanObj(v)); }

// Adds a reference of its own, so it suits both a fresh object (count 0) and one that Tcl still
// holds, such as a command's argument. Null becomes an empty value.
Obj Obj::wrap(Tcl_Obj* raw) {
  Obj o;
  o.p_ = raw ? raw : Tcl_NewObj();
  Tcl_IncrRefCount(o.p_);
  return o;
}

Obj Obj::list(std::span<const Obj> items) {
  std::vector<Tcl_Obj*> raw;
  raw.reserve(items.size());
  for (const auto& i : items) raw.push_back(i.get());
  return wrap(Tcl_NewListObj(static_cast<int>(raw.size()), raw.data()));
}
Obj Obj::list(std::initializer_list<Obj> items) {
  return list(std::span<const Obj>(items.begin(), items.size()));
}
// The elements are appended while the list has a single holder: Tcl refuses, with a panic, to
// append to a shared list.
Obj Obj::list(const std::vector<std::string>& items) {
  Obj l = wrap(Tcl_NewListObj(0, nullptr));
  for (const auto& s : items)
    Tcl_ListObjAppendElement(nullptr, l.get(), Tcl_NewStringObj(s.data(), static_cast<int>(s.size())));
  return l;
}

// An Obj without a value gets an empty one on first use, so the callers that pass it to Tcl need
// no null check.
Tcl_Obj* Obj::get() const {
  if (!p_) {
    p_ = Tcl_NewObj();
    Tcl_IncrRefCount(p_);
  }
  return p_;
}

// The view points into the Tcl object's own text. It is good while an Obj keeps that object alive;
// str() makes a copy that outlives it.
std::string_view Obj::view() const {
  if (!p_) return {};
  int len = 0;
  const char* s = Tcl_GetStringFromObj(p_, &len);
  return {s, static_cast<size_t>(len)};
}
std::string Obj::str() const { return std::string(view()); }

// Passing no interpreter to Tcl's conversion keeps its message out of the interpreter's result;
// the failure is thrown as an Error instead. An Obj without a value reads as empty text and so
// throws too.
int Obj::to_int() const {
  int v = 0;
  if (Tcl_GetIntFromObj(nullptr, get(), &v) != TCL_OK)
    throw Error("expected integer but got \"" + str() + "\"");
  return v;
}
long long Obj::to_wide() const {
  Tcl_WideInt v = 0;
  if (Tcl_GetWideIntFromObj(nullptr, get(), &v) != TCL_OK)
    throw Error("expected integer but got \"" + str() + "\"");
  return v;
}
double Obj::to_double() const {
  double v = 0;
  if (Tcl_GetDoubleFromObj(nullptr, get(), &v) != TCL_OK)
    throw Error("expected number but got \"" + str() + "\"");
  return v;
}
bool Obj::to_bool() const {
  int v = 0;
  if (Tcl_GetBooleanFromObj(nullptr, get(), &v) != TCL_OK)
    throw Error("expected boolean but got \"" + str() + "\"");
  return v != 0;
}
int Obj::to_int_or(int fallback) const {
  int v = 0;
  if (!p_ || Tcl_GetIntFromObj(nullptr, p_, &v) != TCL_OK) return fallback;
  return v;
}
// Tcl's array belongs to the list object, so each element is wrapped with its own reference and
// stays valid after the list is gone.
std::vector<Obj> Obj::elements() const {
  int n = 0;
  Tcl_Obj** items = nullptr;
  if (Tcl_ListObjGetElements(nullptr, get(), &n, &items) != TCL_OK)
    throw Error("not a well-formed list");
  std::vector<Obj> out;
  out.reserve(n);
  for (int i = 0; i < n; ++i) out.push_back(wrap(items[i]));
  return out;
}
std::vector<std::string> Obj::strings() const {
  int n = 0;
  Tcl_Obj** items = nullptr;
  if (Tcl_ListObjGetElements(nullptr, get(), &n, &items) != TCL_OK)
    throw Error("not a well-formed list");
  std::vector<std::string> out;
  out.reserve(n);
  for (int i = 0; i < n; ++i) {
    int len = 0;
    const char* s = Tcl_GetStringFromObj(items[i], &len);
    out.emplace_back(s, len);
  }
  return out;
}

// ---------------------------------------------------------------- internals

namespace {

// Our callbacks on the window's thread: the allocator's free memory is handed
// back while none runs, and a while after one that took a while (see
// platform::release_free_memory).
class WorkWatch {
 public:
  WorkWatch() : t0_(std::chrono::steady_clock::now()) { platform::window_callback_begins(); }
  // Runs on a throw as well, so the begin call in the constructor gets its matching end. The flag
  // passed on is true from one millisecond upwards.
  ~WorkWatch() {
    platform::window_callback_ends(std::chrono::steady_clock::now() - t0_ >= std::chrono::milliseconds(1));
  }
  WorkWatch(const WorkWatch&) = delete;
  WorkWatch& operator=(const WorkWatch&) = delete;

 private:
  std::chrono::steady_clock::time_point t0_;
};

// Set by a binding wrapper that wants Tk to stop processing further bindtags.
thread_local bool g_stop_requested = false;

// Owned by the Tcl command: command_delete frees it when the command goes, whether by name, by
// replacement of a binding or with the interpreter.
struct CommandRec {
  Interp* in;
  std::shared_ptr<CommandFn> fn;
};

// The bridge from Tcl to a CommandFn. The command's name in objv[0] is left out, so args[0] is the
// first real argument. An exception must not cross Tcl's C frames, so it becomes the command's
// error result.
int command_proc(ClientData cd, Tcl_Interp* ti, int objc, Tcl_Obj* const objv[]) {
  auto* rec = static_cast<CommandRec*>(cd);
  // Keep the function alive even if the command is deleted while it runs
  // (a "Close" button that destroys its own window).
  std::shared_ptr<CommandFn> keep = rec->fn;
  const WorkWatch watch;
  std::vector<Obj> args;
  args.reserve(objc > 0 ? objc - 1 : 0);
  for (int i = 1; i < objc; ++i) args.push_back(Obj::wrap(objv[i]));
  // Cleared before the call so that a request left by another callback cannot stop this event; the
  // flag is shared by the callbacks of this thread.
  g_stop_requested = false;
  try {
    Obj result = (*keep)(std::span<const Obj>(args));
    Tcl_SetObjResult(ti, result.get());
    if (g_stop_requested) {
      g_stop_requested = false;
      // In a binding, TCL_BREAK makes Tk skip the bindtags that follow.
      return TCL_BREAK;
    }
    return TCL_OK;
  } catch (const std::exception& e) {
    Tcl_SetObjResult(ti, Tcl_NewStringObj(e.what(), -1));
  } catch (...) {
    Tcl_SetObjResult(ti, Tcl_NewStringObj("unknown C++ exception", -1));
  }
  g_stop_requested = false;
  return TCL_ERROR;
}

void command_delete(ClientData cd) { delete static_cast<CommandRec*>(cd); }

std::string error_info(Tcl_Interp* ti) {
  const char* info = Tcl_GetVar2(ti, "errorInfo", nullptr, TCL_GLOBAL_ONLY);
  return info ? info : "";
}

}  // namespace

// What dies with one window. teardown() goes through it in the order hooks, timers, variables,
// commands.
struct Interp::Owned {
  std::vector<std::string> commands;
  std::unordered_set<TimerId> timers;
  std::vector<std::string> vars;
  std::vector<std::function<void()>> hooks;
};

// The address is what Tcl gets as client data, so a Timer stays in its unique_ptr until it has
// fired or been cancelled. The token serves timers; an idle call is cancelled by its proc and this
// address.
struct Interp::Timer {
  Interp* in;
  TimerId id;
  std::function<void()> fn;
  std::string owner;
  Tcl_TimerToken token = nullptr;
  bool is_idle = false;
};

// Outlives the interpreter through the Posters and queued payloads that share it. The mutex guards
// `alive`, which tells them whether `in` may still be used.
struct Poster::State {
  std::mutex m;
  bool alive = true;
  Tcl_ThreadId thread{};
  Interp* in = nullptr;
};

namespace {

struct PostPayload {
  std::function<void()> fn;
  std::shared_ptr<Poster::State> st;
};

// Tcl allocates nothing here but frees the block itself once post_proc returns 1, which is why
// post() takes it from ckalloc. The payload has C++ members and is deleted separately.
struct PostEvent {
  Tcl_Event header;  // must come first
  PostPayload* payload;
};

int post_proc(Tcl_Event* ev, int flags) {
  // Posted work runs in a full pass of the event loop only: neither inside
  // "update idletasks" nor inside Tk's own waits for window events (mapping
  // a toplevel waits for its MapNotify and serves window events meanwhile),
  // where work that destroys the window being mapped crashes Tk. A pass
  // that takes every kind of event also takes file events.
  if (!(flags & TCL_FILE_EVENTS)) return 0;
  // Returning 0 above leaves the event in the queue for a later pass; from here on it is used up,
  // run or not.
  auto* payload = reinterpret_cast<PostEvent*>(ev)->payload;
  bool alive;
  {
    // The lock covers the read alone. If it were held while the work runs, work that posts again
    // would block on the same mutex.
    std::lock_guard lock(payload->st->m);
    alive = payload->st->alive;
  }
  if (alive) {
    const WorkWatch watch;
    try {
      payload->fn();
    } catch (const std::exception& e) {
      payload->st->in->report_error(std::string("posted work failed: ") + e.what());
    } catch (...) {
      payload->st->in->report_error("posted work failed");
    }
  }
  delete payload;
  return 1;
}

// Used when the interpreter closes: frees the payloads of queued posts without running them.
// Returning 1 lets Tcl remove and free the event, 0 keeps events of other kinds.
int drop_posts(Tcl_Event* ev, ClientData) {
  if (ev->proc != post_proc) return 0;
  delete reinterpret_cast<PostEvent*>(ev)->payload;
  return 1;
}

}  // namespace

// May be called on any thread. A Poster without a state, or one whose interpreter has gone, drops
// the work silently.
void Poster::post(std::function<void()> fn) const {
  if (!s_) return;
  // Held until the event is queued. The destructor sets `alive` to false under the same lock, so
  // no post can slip in between the check and its clearing of the queue.
  std::lock_guard lock(s_->m);
  if (!s_->alive) return;
  auto* ev = reinterpret_cast<PostEvent*>(ckalloc(sizeof(PostEvent)));
  ev->header.proc = post_proc;
  ev->header.nextPtr = nullptr;
  ev->payload = new PostPayload{std::move(fn), s_};
  Tcl_ThreadQueueEvent(s_->thread, &ev->header, TCL_QUEUE_TAIL);
  // Wakes the target thread, which may be asleep waiting for events.
  Tcl_ThreadAlert(s_->thread);
}

// ---------------------------------------------------------------- Var

struct Var::State {
  Interp* in;
  std::string name;
  Guard alive;  // the interpreter's
};

namespace {
// Owned by the trace. trace_proc frees it when the variable is unset or the interpreter goes;
// on_write frees it itself if the trace could not be set.
struct TraceRec {
  Interp* in;
  std::shared_ptr<std::function<void()>> fn;
};

// Tcl calls this for writes and for the unset. A failure is reported and null is returned, so the
// write that set off the trace still succeeds. Tcl disables a variable's traces while one runs, so
// a callback that sets the same variable does not call itself.
char* trace_proc(ClientData cd, Tcl_Interp*, const char*, const char*, int flags) {
  auto* rec = static_cast<TraceRec*>(cd);
  if ((flags & TCL_TRACE_WRITES) && !(flags & TCL_INTERP_DESTROYED)) {
    auto keep = rec->fn;
    try {
      (*keep)();
    } catch (const std::exception& e) {
      rec->in->report_error(std::string("variable trace failed: ") + e.what());
    } catch (...) {
      rec->in->report_error("variable trace failed");
    }
  }
  if (flags & (TCL_TRACE_DESTROYED | TCL_INTERP_DESTROYED)) delete rec;
  return nullptr;
}
}  // namespace

const std::string& Var::name() const { return s_->name; }

// Gives an empty Obj when the interpreter has ended or the variable no longer exists, for example
// after its owner window was destroyed.
Obj Var::get() const {
  if (!s_ || !s_->alive) return {};
  return Obj::wrap(Tcl_GetVar2Ex(s_->in->raw(), s_->name.c_str(), nullptr, TCL_GLOBAL_ONLY));
}
// Text that is not a boolean counts as false here, whereas Obj::to_bool throws.
bool Var::get_bool() const {
  Obj v = get();
  int b = 0;
  if (Tcl_GetBooleanFromObj(nullptr, v.get(), &b) != TCL_OK) return false;
  return b != 0;
}
int Var::get_int() const { return get().to_int_or(0); }
// Callbacks from on_write run inside this call, before it returns. Once the interpreter has ended,
// setting does nothing.
void Var::set(const Obj& value) const {
  if (!s_ || !s_->alive) return;
  if (!Tcl_SetVar2Ex(s_->in->raw(), s_->name.c_str(), nullptr, value.get(),
                     TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG))
    throw Error(Tcl_GetStringResult(s_->in->raw()));
}
void Var::on_write(std::function<void()> fn) const {
  if (!s_ || !s_->alive) return;
  auto* rec = new TraceRec{s_->in, std::make_shared<std::function<void()>>(std::move(fn))};
  if (Tcl_TraceVar2(s_->in->raw(), s_->name.c_str(), nullptr,
                    TCL_GLOBAL_ONLY | TCL_TRACE_WRITES | TCL_TRACE_UNSETS, trace_proc,
                    rec) != TCL_OK) {
    delete rec;
    throw Error("cannot trace variable " + s_->name);
  }
}

// ---------------------------------------------------------------- Interp

namespace {
std::once_flag g_find_executable;

}  // namespace

std::unique_ptr<Interp> Interp::create(const InterpOptions& options) {
  // Once per process: the argv0 of the first interpreter made is the one Tcl uses to find its
  // executable and library.
  std::call_once(g_find_executable, [&] { Tcl_FindExecutable(options.argv0.c_str()); });
  Tcl_Interp* ti = Tcl_CreateInterp();
  // The message is built before the interpreter is deleted, because the result text belongs to it.
  // Since this throws, the code after a failed check does not run.
  auto fail = [&](const char* what) {
    std::string msg = std::string(what) + ": " + Tcl_GetStringResult(ti);
    Tcl_DeleteInterp(ti);
    throw Error(msg);
  };
  if (Tcl_Init(ti) != TCL_OK) fail("cannot initialise Tcl");
  if (options.with_tk) {
    // Tk_Init reads its options from these variables, so they must be set before it; the class it
    // finds there becomes that of the main window.
    Obj argv = Obj::list({"-class", Obj(options.window_class)});
    Tcl_SetVar2Ex(ti, "argv", nullptr, argv.get(), TCL_GLOBAL_ONLY);
    Tcl_SetVar2Ex(ti, "argc", nullptr, Tcl_NewIntObj(2), TCL_GLOBAL_ONLY);
    Tcl_SetVar2Ex(ti, "argv0", nullptr, Obj(options.argv0).get(), TCL_GLOBAL_ONLY);
    if (Tk_Init(ti) != TCL_OK) fail("cannot start Tk");
  }
  std::unique_ptr<Interp> in(new Interp(ti));
  return in;
}

Interp::Interp(Tcl_Interp* interp) : interp_(interp) {
  reporter_ = [](const std::string& message) { platform::log_error("Exception in Tk callback\n" + message); };
  poster_.s_ = std::make_shared<Poster::State>();
  // Posts are queued to this thread, so the constructor must run on the one that will run the
  // event loop.
  poster_.s_->thread = Tcl_GetCurrentThread();
  poster_.s_->in = this;

  // command() and var() put their names in this namespace, which must exist before the first
  // command is made.
  call({"namespace", "eval", "::bq", ""});
  // Background errors: report them, never let Tk pop up its own dialog.
  auto bg = [this](std::span<const Obj> args) -> Obj {
    std::string message = args.empty() ? "" : args[0].str();
    // The second argument is the dictionary of return options. Its -errorinfo holds the message
    // with the stack trace, so it replaces the bare message when present.
    if (args.size() > 1) {
      Tcl_Obj* info = nullptr;
      Tcl_Obj* key = Tcl_NewStringObj("-errorinfo", -1);
      Tcl_IncrRefCount(key);
      if (Tcl_DictObjGet(nullptr, args[1].get(), key, &info) == TCL_OK && info)
        message = Tcl_GetString(info);
      Tcl_DecrRefCount(key);
    }
    report_error(message);
    return {};
  };
  const std::string bg_name = command(CommandFn(bg));
  call({"interp", "bgerror", "", bg_name});
  if (Tk_MainWindow(interp_)) {
    prefetch_atoms(Tk_Display(Tk_MainWindow(interp_)));
    input_contexts_only_where_typed();
    const std::string teardown_name = command(CommandFn([this](std::span<const Obj> args) -> Obj {
      if (!args.empty()) teardown(args[0].str());
      return {};
    }));
    // %W names the dying window. The tag sits only on windows that went through owned(), so others
    // cost nothing when destroyed.
    call({"bind", "BqOwned", "<Destroy>", teardown_name + " %W"});
    keep_widget_defaults();
  }
}

// Tk makes every classic widget with its built-in defaults first and then
// takes the options it was given. A default colour or font that no window
// keeps is freed again at once and fetched anew for the next widget: a round
// trip to the X server for a colour, a whole loading for a font. These are
// the ones our windows replace every time (buttons' and labels' active
// background, texts' font); held, each is fetched once.
void Interp::keep_widget_defaults() {
  Tk_Window main = Tk_MainWindow(interp_);
  for (const char* colour : {"#ececec"}) {
    Obj o(colour);
    if (Tk_AllocColorFromObj(interp_, main, o.get())) kept_colours_.push_back(o);
  }
  for (const char* font : {"TkFixedFont"}) {
    Obj o(font);
    if (Tk_AllocFontFromObj(interp_, main, o.get())) kept_fonts_.push_back(o);
  }
  // A colour or font that could not be had is simply not kept; the message Tk left about it is
  // cleared.
  Tcl_ResetResult(interp_);
  // Both free calls need a window, so the values are given back by a hook on the main window.
  on_destroy(".", [this] {
    if (Tk_Window w = Tk_MainWindow(interp_)) {
      for (const Obj& o : kept_colours_) Tk_FreeColorFromObj(w, o.get());
      for (const Obj& o : kept_fonts_) Tk_FreeFontFromObj(w, o.get());
    }
    kept_colours_.clear();
    kept_fonts_.clear();
  });
}

// The order matters. Guards end first, so variables go quiet; posts are shut off before the queue
// is cleared, or another thread could add one afterwards; timers are cancelled while their records
// still exist. Then the windows go, which runs their teardown, and the interpreter last, since
// teardown needs it.
Interp::~Interp() {
  closing_ = true;
  life_.end();
  {
    std::lock_guard lock(poster_.s_->m);
    poster_.s_->alive = false;
  }
  Tcl_DeleteEvents(drop_posts, nullptr);
  // Timers belong to the thread, not to the interpreter: cancel ours first.
  for (auto& [id, t] : timers_) {
    if (t->is_idle)
      Tcl_CancelIdleCall(idle_proc, t.get());
    else
      Tcl_DeleteTimerHandler(t->token);
  }
  timers_.clear();
  if (Tk_MainWindow(interp_)) {
    Obj ignored;
    try_call({"destroy", "."}, &ignored);
  }
  // Hooks of windows that were never destroyed still run once.
  auto rest = std::move(owned_);
  // Walks a list moved out of owned_, so a hook that looks there does not disturb the loop.
  // Exceptions are swallowed because a destructor must not throw.
  for (auto& [w, o] : rest)
    for (auto& h : o->hooks) {
      try {
        h();
      } catch (...) {
      }
    }
  Tcl_DeleteInterp(interp_);
}

// Runs the words as one command without parsing them as a script: a text with spaces, brackets or
// dollar signs stays one word and needs no quoting. Up to 16 words fit the array on the stack. A
// Tcl error is thrown as an Error with its stack trace.
Obj Interp::call(std::span<const Obj> words) {
  Tcl_Obj* small[16];
  std::vector<Tcl_Obj*> big;
  Tcl_Obj** objv = small;
  if (words.size() > 16) {
    big.resize(words.size());
    objv = big.data();
  }
  for (size_t i = 0; i < words.size(); ++i) objv[i] = words[i].get();
  if (Tcl_EvalObjv(interp_, static_cast<int>(words.size()), objv, TCL_EVAL_GLOBAL) != TCL_OK)
    throw Error(Tcl_GetStringResult(interp_), error_info(interp_));
  return Obj::wrap(Tcl_GetObjResult(interp_));
}

Obj Interp::call(std::initializer_list<Obj> words) {
  return call(std::span<const Obj>(words.begin(), words.size()));
}

// On failure `result` receives the error message instead of a value. Exceptions other than Error
// still pass through.
bool Interp::try_call(std::initializer_list<Obj> words, Obj* result) {
  try {
    Obj r = call(words);
    if (result) *result = r;
    return true;
  } catch (const Error& e) {
    if (result) *result = Obj(e.what());
    return false;
  }
}

// Returns the Tcl name of the new command: with the counter at 41 it is "::bq::c42". With an
// owner, the command is deleted when that window goes; without one it lasts until delete_command
// or the end of the interpreter.
std::string Interp::command(CommandFn fn, std::string_view owner) {
  std::string name = "::bq::c" + std::to_string(++next_);
  auto* rec = new CommandRec{this, std::make_shared<CommandFn>(std::move(fn))};
  Tcl_CreateObjCommand(interp_, name.c_str(), command_proc, rec, command_delete);
  if (!owner.empty()) {
    try {
      owned(std::string(owner)).commands.push_back(name);
    } catch (...) {
      // The owner does not exist: the command is taken back, and its record with it, before the
      // caller sees the error.
      Tcl_DeleteCommand(interp_, name.c_str());
      throw;
    }
  }
  return name;
}

std::string Interp::command(std::function<void()> fn, std::string_view owner) {
  return command(CommandFn([fn = std::move(fn)](std::span<const Obj>) -> Obj {
                   fn();
                   return {};
                 }),
                 owner);
}

void Interp::delete_command(const std::string& name) { Tcl_DeleteCommand(interp_, name.c_str()); }

bool Interp::exists(std::string_view window) {
  if (window.empty() || !Tk_MainWindow(interp_)) return false;
  if (window[0] != '.') return false;
  if (Tk_NameToWindow(interp_, std::string(window).c_str(), Tk_MainWindow(interp_))) return true;
  // A failed lookup leaves an error message as the interpreter's result; asking whether a window
  // exists should leave none.
  Tcl_ResetResult(interp_);
  return false;
}

// Finds or starts the record of what a window owns. A missing window is refused, since its
// <Destroy> would not come and nothing tied to it would be released.
Interp::Owned& Interp::owned(const std::string& window) {
  auto it = owned_.find(window);
  if (it != owned_.end()) return *it->second;
  if (!exists(window)) throw Error("cannot tie a callback to missing window " + window);
  Obj tags = call({"bindtags", window});
  auto list = tags.elements();
  // Added at the end, so the window's other bindtags see <Destroy> before its commands are
  // deleted.
  list.emplace_back("BqOwned");
  call({"bindtags", window, Obj::list(std::span<const Obj>(list))});
  return *owned_.emplace(window, std::make_unique<Owned>()).first->second;
}

void Interp::on_destroy(const std::string& window, std::function<void()> fn) {
  owned(window).hooks.push_back(std::move(fn));
}

void Interp::teardown(const std::string& window) {
  // Taken out of the map before the hooks run, so callbacks that change owned_ cannot pull the
  // record away from under the loops below.
  auto node = owned_.extract(window);
  // Bindings recorded on this window die with it.
  const std::string prefix = window + '\x1f';
  // The separator in the prefix keeps apart windows whose names start alike: ".a" matches its own
  // keys but not those of ".ab". The keys are sorted, so the matches lie together.
  for (auto it = bound_.lower_bound(prefix); it != bound_.end() && it->first.starts_with(prefix);)
    it = bound_.erase(it);
  if (node.empty()) return;
  Owned& o = *node.mapped();
  // Hooks come first, while the window's variables and commands still exist. One that fails with a
  // standard exception is reported and the next still runs.
  for (auto& h : o.hooks) {
    try {
      h();
    } catch (const std::exception& e) {
      report_error(std::string("teardown failed: ") + e.what());
    }
  }
  for (TimerId id : o.timers) {
    auto it = timers_.find(id);
    if (it == timers_.end()) continue;
    Timer* t = it->second.get();
    if (t->is_idle)
      Tcl_CancelIdleCall(idle_proc, t);
    else
      Tcl_DeleteTimerHandler(t->token);
    timers_.erase(it);
  }
  // Unsetting a variable also calls trace_proc, which frees the records of its on_write callbacks.
  for (const auto& v : o.vars) Tcl_UnsetVar2(interp_, v.c_str(), nullptr, TCL_GLOBAL_ONLY);
  for (const auto& c : o.commands) Tcl_DeleteCommand(interp_, c.c_str());
}

// ---------------------------------------------------------------- timers

void Interp::timer_proc(ClientData data) {
  auto* t = static_cast<Timer*>(data);
  t->in->fire(t);
}
void Interp::idle_proc(ClientData data) {
  auto* t = static_cast<Timer*>(data);
  t->in->fire(t);
}

// The timer leaves both tables before its function runs. Inside the callback, pending() is
// therefore already false for its id and cancel() does nothing, while `own` keeps the function
// alive even if its window is destroyed.
void Interp::fire(Timer* t) {
  auto node = timers_.extract(t->id);
  if (node.empty()) return;
  std::unique_ptr<Timer> own = std::move(node.mapped());
  if (!own->owner.empty())
    if (auto it = owned_.find(own->owner); it != owned_.end()) it->second->timers.erase(own->id);
  const WorkWatch watch;
  try {
    own->fn();
  } catch (const std::exception& e) {
    report_error(std::string(own->is_idle ? "idle callback" : "timer") + " failed: " + e.what());
  } catch (...) {
    report_error("timer failed");
  }
}

TimerId Interp::after(int ms, std::function<void()> fn, std::string_view owner) {
  auto t = std::make_unique<Timer>();
  t->in = this;
  t->id = ++next_;
  t->fn = std::move(fn);
  t->owner = owner;
  // Comes before the handler is created: if the owner is missing this throws, and Tcl must not be
  // left with a pointer to a Timer that is being freed.
  if (!owner.empty()) owned(t->owner).timers.insert(t->id);
  t->token = Tcl_CreateTimerHandler(ms < 0 ? 0 : ms, timer_proc, t.get());
  const TimerId id = t->id;
  timers_.emplace(id, std::move(t));
  return id;
}

// Runs once when the event loop has nothing else to do, or within update_idletasks(). Ownership
// and cancelling work as for after().
TimerId Interp::idle(std::function<void()> fn, std::string_view owner) {
  auto t = std::make_unique<Timer>();
  t->in = this;
  t->id = ++next_;
  t->fn = std::move(fn);
  t->owner = owner;
  t->is_idle = true;
  if (!owner.empty()) owned(t->owner).timers.insert(t->id);
  Tcl_DoWhenIdle(idle_proc, t.get());
  const TimerId id = t->id;
  timers_.emplace(id, std::move(t));
  return id;
}

// An id that has fired, was cancelled or is unknown is ignored, so callers need not keep track.
void Interp::cancel(TimerId id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  Timer* t = it->second.get();
  if (t->is_idle)
    Tcl_CancelIdleCall(idle_proc, t);
  else
    Tcl_DeleteTimerHandler(t->token);
  // Forgotten by the owner too, so its list does not grow with timers that are long gone.
  if (!t->owner.empty())
    if (auto o = owned_.find(t->owner); o != owned_.end()) o->second->timers.erase(id);
  timers_.erase(it);
}

bool Interp::pending(TimerId id) const { return timers_.count(id) != 0; }

// ---------------------------------------------------------------- bindings

namespace {
// parse_event reads these thirteen fields by position, so the two must change together.
constexpr std::string_view kEventFields = "%W %x %y %X %Y %D %s %K %A %b %w %h %d";

int field_int(const Obj& o) { return o.to_int_or(0); }

Event parse_event(std::span<const Obj> a) {
  Event e;
  if (a.size() < 13) return e;
  e.widget = a[0].str();
  e.x = field_int(a[1]);
  e.y = field_int(a[2]);
  e.x_root = field_int(a[3]);
  e.y_root = field_int(a[4]);
  e.delta = field_int(a[5]);
  e.state = static_cast<unsigned>(field_int(a[6]));
  e.keysym = a[7].view() == "??" ? "" : a[7].str();
  e.chars = a[8].view() == "??" ? "" : a[8].str();
  e.button = field_int(a[9]);
  e.width = field_int(a[10]);
  e.height = field_int(a[11]);
  e.detail = a[12].view() == "??" ? "" : a[12].str();
  return e;
}
}  // namespace

// The common path of the bindings: makes a command, records it under tag and sequence, and binds a
// script that calls it with the wanted % fields. A tag that starts with a dot is a window and
// becomes the owner; a class or "all" has none, so its commands outlive single windows.
void Interp::bind_fields(const std::string& tag, const std::string& sequence,
                         std::string_view fields, CommandFn fn, bool add, Flow flow) {
  const bool window = !tag.empty() && tag[0] == '.';
  if (flow == Flow::stop) {
    fn = [inner = std::move(fn)](std::span<const Obj> args) -> Obj {
      Obj r = inner(args);
      // Set after the inner call, because callbacks that run nested inside it pass through
      // command_proc, which clears the flag.
      g_stop_requested = true;
      return r;
    };
  }
  const std::string name = command(std::move(fn), window ? std::string_view(tag) : std::string_view());
  auto& names = bound_[tag + '\x1f' + sequence];
  if (!add) {
    // Without `add`, Tk replaces the old script, so its commands can go. Their names stay in the
    // owner's list; deleting them again at teardown does nothing, as numbers are not reused.
    for (const auto& old : names) delete_command(old);
    names.clear();
  }
  names.push_back(name);
  // A leading "+" tells Tk to append to the script already bound instead of replacing it.
  std::string script = (add ? "+" : "") + name;
  if (!fields.empty()) {
    script += ' ';
    script += fields;
  }
  call({"bind", tag, sequence, script});
}

void Interp::bind(const std::string& tag, const std::string& sequence,
                  std::function<Flow(const Event&)> fn, bool add) {
  bind_fields(tag, sequence, kEventFields,
              [fn = std::move(fn)](std::span<const Obj> args) -> Obj {
                if (fn(parse_event(args)) == Flow::stop) g_stop_requested = true;
                return {};
              },
              add);
}

void Interp::bind(const std::string& tag, const std::string& sequence, std::function<void()> fn,
                  bool add) {
  bind_fields(tag, sequence, {},
              [fn = std::move(fn)](std::span<const Obj>) -> Obj {
                fn();
                return {};
              },
              add);
}

void Interp::bind_wheel(const std::string& tag, std::function<Flow(const Wheel&)> fn) {
  // Wheel turns arrive as presses of buttons 4 and 5 or as <MouseWheel> events; each form is
  // brought to the same Wheel. <Shift-Button-5>, for example, gives delta -120 with horizontal
  // set.
  struct Form {
    const char* sequence;
    int notch;  // 0: take %D
    bool horizontal, control;
  };
  static constexpr Form forms[] = {
      {"<Button-4>", 120, false, false},         {"<Button-5>", -120, false, false},
      {"<Shift-Button-4>", 120, true, false},    {"<Shift-Button-5>", -120, true, false},
      {"<Control-Button-4>", 120, false, true},  {"<Control-Button-5>", -120, false, true},
      {"<MouseWheel>", 0, false, false},         {"<Shift-MouseWheel>", 0, true, false},
      {"<Control-MouseWheel>", 0, false, true},
  };
  // The nine bindings share one function object, so state it keeps is common to them.
  auto shared = std::make_shared<std::function<Flow(const Wheel&)>>(std::move(fn));
  for (const auto& f : forms) {
    bind_fields(tag, f.sequence, "%W %D %X %Y",
                [shared, f](std::span<const Obj> a) -> Obj {
                  Wheel w;
                  if (a.size() >= 4) {
                    w.widget = a[0].str();
                    w.x_root = a[2].to_int_or(0);
                    w.y_root = a[3].to_int_or(0);
                    w.delta = f.notch ? f.notch : a[1].to_int_or(0);
                  }
                  w.horizontal = f.horizontal;
                  w.control = f.control;
                  if ((*shared)(w) == Flow::stop) g_stop_requested = true;
                  return {};
                });
  }
}

// ---------------------------------------------------------------- variables

Var Interp::var(const Obj& initial, std::string_view owner) {
  Var v;
  v.s_ = std::make_shared<Var::State>();
  v.s_->in = this;
  v.s_->name = "::bq::v" + std::to_string(++next_);
  // Lets copies of the Var that outlive the interpreter notice its end and do nothing.
  v.s_->alive = life_.guard();
  v.set(initial);
  if (!owner.empty()) owned(std::string(owner)).vars.push_back(v.s_->name);
  return v;
}

// ---------------------------------------------------------------- fonts

std::string Interp::font(std::string_view family, int size, std::string_view style) {
  // Fonts are made once for each combination of family, size and style. The key holds the family
  // as asked for, so "Consolas" and the family it maps to get two named fonts that look alike.
  std::string key = std::string(family) + '\x1f' + std::to_string(size) + '\x1f' + std::string(style);
  if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
  const bool bold = style.find("bold") != std::string_view::npos;
  const bool italic = style.find("italic") != std::string_view::npos;
  std::string name = "BqFont" + std::to_string(fonts_.size() + 1);
  call({"font", "create", name, "-family", std::string(map_font_family(family)), "-size", size,
        "-weight", bold ? "bold" : "normal", "-slant", italic ? "italic" : "roman"});
  fonts_.emplace(std::move(key), name);
  return name;
}

// ---------------------------------------------------------------- loop

void Interp::mainloop() {
  while (!closing_ && Tk_MainWindow(interp_)) Tcl_DoOneEvent(0);
}
void Interp::update() { call({"update"}); }
void Interp::update_idletasks() { call({"update", "idletasks"}); }
// Handles events until none is ready, without waiting. Posted work runs here too, and so does work
// that callbacks add meanwhile, so a callback that keeps posting would keep this going.
void Interp::drain() {
  while (Tcl_DoOneEvent(TCL_DONT_WAIT)) {
  }
}

void Interp::set_error_reporter(std::function<void(const std::string&)> fn) {
  reporter_ = std::move(fn);
}
// With an empty reporter set, errors are dropped.
void Interp::report_error(const std::string& message) {
  if (reporter_) reporter_(message);
}

// Gives the plain name if it is free, else a numbered one: when ".a.row" is taken, the first try
// is ".a.row2". The window is not created here, so two calls before the creation can return the
// same path.
std::string Interp::new_path(std::string_view parent, std::string_view stem) {
  std::string base = parent == "." ? "." : std::string(parent) + ".";
  base += stem;
  if (!exists(base)) return base;
  // The counter is kept for each base, so later calls go on from the last number instead of trying
  // the earlier ones again.
  for (auto& n = path_counters_[base];;) {
    std::string candidate = base + std::to_string(++n + 1);
    if (!exists(candidate)) return candidate;
  }
}

// ---------------------------------------------------------------- Widget

Obj Widget::call(std::initializer_list<Obj> words) const {
  std::vector<Obj> all;
  all.reserve(words.size() + 1);
  all.emplace_back(path_);
  all.insert(all.end(), words.begin(), words.end());
  return in_->call(std::span<const Obj>(all));
}
void Widget::configure(std::initializer_list<Obj> options) const {
  std::vector<Obj> all;
  all.reserve(options.size() + 2);
  all.emplace_back(path_);
  all.emplace_back("configure");
  all.insert(all.end(), options.begin(), options.end());
  in_->call(std::span<const Obj>(all));
}
Obj Widget::cget(std::string_view option) const { return in_->call({path_, "cget", Obj(option)}); }

namespace {
// Builds, for instance, the words of "pack .w -side left"; the three geometry managers take the
// same form.
void manage(Interp& in, const char* manager, const std::string& path, std::initializer_list<Obj> options) {
  std::vector<Obj> all;
  all.reserve(options.size() + 2);
  all.emplace_back(manager);
  all.emplace_back(path);
  all.insert(all.end(), options.begin(), options.end());
  in.call(std::span<const Obj>(all));
}
}  // namespace

void Widget::pack(std::initializer_list<Obj> options) const { manage(*in_, "pack", path_, options); }
void Widget::grid(std::initializer_list<Obj> options) const { manage(*in_, "grid", path_, options); }
void Widget::place(std::initializer_list<Obj> options) const { manage(*in_, "place", path_, options); }
void Widget::destroy() const { in_->call({"destroy", path_}); }
// A Widget that was never given an interpreter answers false.
bool Widget::exists() const { return in_ && in_->exists(path_); }

}  // namespace tk
