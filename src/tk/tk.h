#pragma once
// The thin C++ layer over Tcl/Tk.
//
// Every Tcl command we run goes through Interp::call, which hands each word to
// Tcl_EvalObjv as its own Tcl_Obj: user data is never pasted into script text.
// The only scripts we write are fixed binding scripts made of a generated
// command name followed by %-fields.
//
// C++ callbacks (commands, bindings, timers, variable traces) never let an
// exception cross a Tcl frame: it becomes TCL_ERROR, or a background error when
// no Tcl caller is there to see it. Callbacks that belong to a window are torn
// down when that window is destroyed.

#include <tcl.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tk/guard.h"
#include "tk/text.h"

namespace tk {

// A Tcl error, with the interpreter's errorInfo when there was one.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message, std::string info = {})
      : std::runtime_error(message), info_(std::move(info)) {}
  const std::string& info() const { return info_; }

 private:
  std::string info_;
};

// RAII holder of one Tcl_Obj reference.
class Obj {
 public:
  Obj() = default;
  Obj(const char* s);  // NOLINT: implicit on purpose, words are written inline
  Obj(std::string_view s);
  Obj(const std::string& s) : Obj(std::string_view(s)) {}
  Obj(int v);
  Obj(long v);
  Obj(long long v);
  Obj(unsigned v) : Obj(static_cast<long long>(v)) {}
  Obj(unsigned long v) : Obj(static_cast<long long>(v)) {}
  Obj(double v);
  static Obj boolean(bool v);
  static Obj list(std::initializer_list<Obj> items);
  static Obj list(std::span<const Obj> items);
  static Obj list(const std::vector<std::string>& items);
  // Adopts a Tcl_Obj (takes a new reference).
  static Obj wrap(Tcl_Obj* raw);

  Obj(const Obj& o);
  Obj(Obj&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  Obj& operator=(Obj o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Obj();

  // The Tcl_Obj, created empty on demand. Its reference is held by this Obj.
  Tcl_Obj* get() const;
  std::string str() const;
  std::string_view view() const;
  bool empty() const { return view().empty(); }
  int to_int() const;       // throws Error when not an integer
  long long to_wide() const;
  double to_double() const;
  bool to_bool() const;
  int to_int_or(int fallback) const;
  std::vector<Obj> elements() const;  // throws Error when not a list
  std::vector<std::string> strings() const;

 private:
  mutable Tcl_Obj* p_ = nullptr;
};

// Text that goes on screen: passes through the BMP stand-in function.
inline Obj shown(std::string_view bytes) { return Obj(display_text(bytes)); }

// The %-fields of one Tk event, typed. A field that the event does not carry
// (Tk substitutes "??") reads as 0 or empty.
struct Event {
  std::string widget;  // %W
  int x = 0, y = 0;            // %x %y
  int x_root = 0, y_root = 0;  // %X %Y
  int delta = 0;               // %D
  unsigned state = 0;          // %s
  std::string keysym;          // %K
  std::string chars;           // %A
  int button = 0;              // %b
  int width = 0, height = 0;   // %w %h
  std::string detail;          // %d
};

// What a binding tells Tk after it ran: go on with the other bindtags, or stop.
enum class Flow { go_on, stop };

// One mouse-wheel notch (or several), the same for X11 buttons 4/5 and <MouseWheel>.
struct Wheel {
  std::string widget;
  int delta = 0;  // +120 per notch away from the user (up), -120 towards
  bool horizontal = false;  // Shift held
  bool control = false;     // Control held
  int x_root = 0, y_root = 0;
};

using CommandFn = std::function<Obj(std::span<const Obj> args)>;
using TimerId = std::uint64_t;

class Interp;

// Posts work from any thread onto the GUI thread's event queue, in order.
// After the interpreter is gone, posts are dropped.
class Poster {
 public:
  void post(std::function<void()> fn) const;
  struct State;  // shared with the interpreter; private to tk.cpp

 private:
  friend class Interp;
  std::shared_ptr<State> s_;
};

// A Tcl variable we own (for -textvariable, -variable ...), with write traces.
class Var {
 public:
  Var() = default;
  const std::string& name() const;
  Obj get() const;
  std::string str() const { return get().str(); }
  bool get_bool() const;
  int get_int() const;
  void set(const Obj& value) const;
  // Calls fn after every write. Lives as long as the variable.
  void on_write(std::function<void()> fn) const;
  explicit operator bool() const { return static_cast<bool>(s_); }

 private:
  friend class Interp;
  struct State;
  std::shared_ptr<State> s_;
};

struct InterpOptions {
  std::string argv0 = "brisquel";
  std::string window_class = "Brisquel";  // WM_CLASS of the root window
  bool with_tk = true;
};

class Interp {
 public:
  // Creates the interpreter and, unless told otherwise, loads Tk into it, which
  // creates the root window ".". Throws Error (for example: no display).
  static std::unique_ptr<Interp> create(const InterpOptions& options = {});
  ~Interp();
  Interp(const Interp&) = delete;
  Interp& operator=(const Interp&) = delete;

  Tcl_Interp* raw() const { return interp_; }

  // Runs one Tcl command, one Obj per word. Throws Error on TCL_ERROR.
  Obj call(std::initializer_list<Obj> words);
  Obj call(std::span<const Obj> words);
  // Like call, but a Tcl error yields nullopt-like empty Obj and false.
  bool try_call(std::initializer_list<Obj> words, Obj* result = nullptr);

  // --- commands ---------------------------------------------------------
  // Registers fn as a new Tcl command and returns its generated name. With an
  // owner window, the command is deleted when that window is destroyed.
  std::string command(CommandFn fn, std::string_view owner = {});
  std::string command(std::function<void()> fn, std::string_view owner = {});
  void delete_command(const std::string& name);

  // --- lifetime ---------------------------------------------------------
  // Runs fn once when `window` is destroyed (or when the interpreter goes).
  void on_destroy(const std::string& window, std::function<void()> fn);
  bool exists(std::string_view window);

  // --- timers -----------------------------------------------------------
  TimerId after(int ms, std::function<void()> fn, std::string_view owner = {});
  TimerId idle(std::function<void()> fn, std::string_view owner = {});
  void cancel(TimerId id);
  bool pending(TimerId id) const;

  // --- bindings ---------------------------------------------------------
  // Binds `sequence` on `tag` (a window path, a class or any bindtag). A window
  // tag owns its binding commands. With add=false an earlier binding of ours on
  // the same tag and sequence is replaced and its command deleted.
  void bind(const std::string& tag, const std::string& sequence,
            std::function<Flow(const Event&)> fn, bool add = false);
  void bind(const std::string& tag, const std::string& sequence, std::function<void()> fn,
            bool add = false);
  // Low level: `fields` is the list of %-codes passed as words (e.g. "%W %D %A");
  // fn's result is the binding's result (tkdnd reads it as the drop action).
  void bind_fields(const std::string& tag, const std::string& sequence, std::string_view fields,
                   CommandFn fn, bool add = false, Flow flow = Flow::go_on);
  // Binds every wheel form (X11 buttons 4/5 with Shift/Control, and <MouseWheel>).
  void bind_wheel(const std::string& tag, std::function<Flow(const Wheel&)> fn);

  // --- variables --------------------------------------------------------
  Var var(const Obj& initial, std::string_view owner = {});

  // --- fonts ------------------------------------------------------------
  // A named font for family/size/style ("bold", "italic", "bold italic", "").
  // The family passes through map_font_family. Created once, then reused.
  std::string font(std::string_view family, int size, std::string_view style = {});

  // --- threads ----------------------------------------------------------
  Poster poster() const { return poster_; }

  // --- event loop -------------------------------------------------------
  // Runs until the root window is destroyed.
  void mainloop();
  void update();
  void update_idletasks();
  // Processes pending events without waiting (tests).
  void drain();

  // Background errors (callbacks with no Tcl caller) go here; the default
  // writes them to standard error. Tests install their own.
  void set_error_reporter(std::function<void(const std::string&)> fn);
  void report_error(const std::string& message);

  // A new unique child path of `parent` whose last component starts with stem.
  std::string new_path(std::string_view parent, std::string_view stem);

 private:
  explicit Interp(Tcl_Interp* interp);
  struct Owned;
  struct Timer;
  Owned& owned(const std::string& window);
  void teardown(const std::string& window);
  static void timer_proc(ClientData data);
  static void idle_proc(ClientData data);
  void fire(Timer* t);
  void drop_timer(TimerId id);
  // Holds Tk's widget defaults that the windows replace (see tk.cpp) while
  // "." lives.
  void keep_widget_defaults();

  Tcl_Interp* interp_;
  std::uint64_t next_ = 0;
  std::unordered_map<std::string, std::unique_ptr<Owned>> owned_;
  std::unordered_map<TimerId, std::unique_ptr<Timer>> timers_;
  std::map<std::string, std::vector<std::string>> bound_;  // tag\x1fseq -> commands
  std::unordered_map<std::string, std::string> fonts_;
  std::vector<Obj> kept_colours_, kept_fonts_;
  std::unordered_map<std::string, std::uint64_t> path_counters_;
  std::function<void(const std::string&)> reporter_;
  Poster poster_;
  bool closing_ = false;
  Lifetime life_;  // last: the variables handed out check it
};

// A handle on one widget path.
class Widget {
 public:
  Widget() = default;
  Widget(Interp& in, std::string path) : in_(&in), path_(std::move(path)) {}
  Interp& interp() const { return *in_; }
  const std::string& path() const { return path_; }
  explicit operator bool() const { return in_ != nullptr; }

  // `$path <words...>`
  Obj call(std::initializer_list<Obj> words) const;
  void configure(std::initializer_list<Obj> options) const;
  Obj cget(std::string_view option) const;
  void pack(std::initializer_list<Obj> options = {}) const;
  void grid(std::initializer_list<Obj> options = {}) const;
  void place(std::initializer_list<Obj> options = {}) const;
  void destroy() const;
  bool exists() const;
  std::string child(std::string_view stem) const { return in_->new_path(path_, stem); }

 private:
  Interp* in_ = nullptr;
  std::string path_;
};

}  // namespace tk
