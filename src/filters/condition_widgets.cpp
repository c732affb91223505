/*
 * Builds the widgets that edit filter conditions and keeps a plain record in step with what they
 * show. A condition frame remakes its editors when its type changes, and each editor's variable
 * writes its text into data_ through mirror, after which the condition is retested. A row owns its
 * condition frames, combines their results by its inner operator and tells its owner after each
 * rebuild. Loading runs the other way: a record is read first, then put into the widgets, which
 * write it back into data_. Callbacks check a guard before they touch their object, since Tk may
 * run them after it has gone.
 */
#include "filters/condition_widgets.h"

#include <algorithm>
#include <exception>
#include <tuple>
#include <utility>

#include "ui/recolour.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace filters {
namespace {

using tk::Obj;
using ui::str;

constexpr const char* kOff = "#888";

// A button that wears `look` whatever its state, now and after hovering and
// theme switches.
void wear(tk::Interp& in, const tk::Widget& button, const ui::Look& look) {
  ui::set_state_looks(in, button.path(), look, look);
  const auto [bg, fg] = ui::button_rest_colours(in, button.path());
  button.configure({"-bg", bg, "-fg", fg});
}

// The look of an operator's button or label: green for "AND", the theme's
// button colour for anything else.
ui::Paint op_paint(std::string_view op) {
  const std::optional<std::string_view> fixed = op_colour(op);
  return fixed ? ui::Paint::fixed(std::string(*fixed)) : ui::Paint::key("button_bg");
}

void destroy_children(tk::Interp& in, const std::string& w) {
  for (const std::string& child : in.call({"winfo", "children", w}).strings()) in.call({"destroy", child});
}

}  // namespace

// ------------------------------------------------------------------ DateRangePicker

DateRangePicker::DateRangePicker(tk::Interp& in, const std::string& parent, CivilDate today) : in_(&in) {
  // The frame is created but not packed here; the caller places it, as _render does.
  frame = tk::Widget(in, in.new_path(parent, "daterange"));
  in.call({"frame", frame.path(), "-bg", str(ui::C().bg)});
  const DateRangeDefaults d = date_range_defaults(today);
  start = _picker("Start:", "start", d.start, d.start_choices);
  end = _picker("End:", "end", d.end, d.end_choices);
}

tk::Widget DateRangePicker::_picker(const std::string& label, const std::string& name, const std::string& value,
                                    const std::vector<std::string>& choices) {
  tk::Interp& in = *in_;
  ui::mk_lbl(in, frame.path(), label).pack({"-anchor", "w"});
  tk::Widget cb(in, frame.path() + "." + name);
  in.call({"ttk::combobox", cb.path(), "-state", "readonly", "-width", 12, "-values", Obj::list(choices)});
  cb.call({"set", value});
  cb.pack({"-pady", 2});
  return cb;
}

std::pair<std::string, std::string> DateRangePicker::get() const {
  return {start.call({"get"}).str(), end.call({"get"}).str()};
}

// ------------------------------------------------------------------ SubFilterFrame

SubFilterFrame::SubFilterFrame(tk::Interp& in, const std::string& parent, ConditionOwner* fb, RemoveFn remove_cb)
    : in_(&in), fb_(fb), remove_cb_(std::move(remove_cb)), data_(new_sub_filter()) {
  const ui::ColourTable& c = ui::C();
  const tk::Guard g = life_.guard();
  frame = tk::Widget(in, in.new_path(parent, "cond"));
  in.call({"frame", frame.path(), "-relief", "ridge", "-bd", 1, "-padx", 1, "-pady", 2, "-bg", str(c.bg)});

  not_btn = ui::mk_btn(
      in, frame.path(), "NOT",
      [g, this] {
        if (g) _toggle_not();
      },
      str(c.entry_bg), kOff, in.font("Segoe UI", 8, "bold"), {{"width", 4}});
  not_btn.pack({"-side", "left", "-padx", Obj::list({2, 0})});
  style_not();

  type_cb = tk::Widget(in, frame.path() + ".type");
  std::vector<std::string> types(SUB_FILTER_TYPES.begin(), SUB_FILTER_TYPES.end());
  in.call({"ttk::combobox", type_cb.path(), "-state", "readonly", "-width", 12, "-values", Obj::list(types)});
  // Setting a combobox from code does not raise <<ComboboxSelected>>, which Tk sends for a pick by
  // the user. The constructor and show therefore call _render themselves after they set the type.
  type_cb.call({"set", types.front()});
  type_cb.pack({"-side", "left", "-padx", 2});
  in.bind(type_cb.path(), "<<ComboboxSelected>>", [g, this] {
    if (g) _render();
  });

  area = tk::Widget(in, frame.path() + ".area");
  in.call({"frame", area.path(), "-bg", str(c.bg)});
  area.pack({"-side", "left", "-padx", 2});

  remove_btn = ui::mk_btn(
      in, frame.path(), "\u00d7",
      [g, this] {
        if (g) _remove();
      },
      str(c.bg), str(c.error), in.font("Segoe UI", 10, "bold"));
  remove_btn.pack({"-side", "left", "-padx", 2});
  wear(in, remove_btn, {ui::Paint::key("bg"), ui::Paint::key("error")});
  // Comes last because _render reads the type from type_cb and builds its editors inside area, so
  // both must exist.
  _render();
}

// The guard ends first, so callbacks set off by destroying the widgets no longer reach this
// object. The existence check covers a frame that is already gone, for instance after _remove.
SubFilterFrame::~SubFilterFrame() {
  life_.end();
  if (frame && in_->exists(frame.path())) in_->try_call({"destroy", frame.path()});
}

// Ties one text field of data_ to a Tk variable. The variable starts with the field's present text
// and gets its trace only afterwards, so creating it causes no retest. From then on each write, by
// typing or by show_values, copies the text into the field and retests: typing 5 and then 0 into
// an empty size box stores "5", then "50", with a retest each time.
tk::Var SubFilterFrame::mirror(const std::string& owner, std::string SubFilter::*field) {
  tk::Var v = in_->var(Obj(data_.*field), owner);
  // Reads the variable through the widget that shows it: the trace keeps no
  // copy of the variable.
  v.on_write([g = life_.guard(), this, field, name = v.name()] {
    if (!g) return;
    data_.*field = in_->call({"set", name}).str();
    retest();
  });
  return v;
}

// Makes the editors for the type now chosen, discarding the old ones with their texts. Callers
// that want to keep values must copy them beforehand and put them back with show_values, as
// refresh_theme does.
void SubFilterFrame::_render() {
  tk::Interp& in = *in_;
  const ui::ColourTable& c = ui::C();
  const tk::Guard g = life_.guard();
  picker.reset();
  destroy_children(in, area.path());
  // Emptied handles and variables mark the editors the new type lacks: show_values skips them and
  // _toggle_custom returns at once. Without this they would still name destroyed widgets.
  op = val = ft = custom_e = pattern_e = tk::Widget();
  op_var_ = val_var_ = ft_var_ = custom_var_ = pattern_var_ = tk::Var();

  const std::string type = type_cb.call({"get"}).str();
  data_.type = type;
  // Must precede the mirror calls below, because each variable takes its first text from data_.
  reset_editors(data_);
  const auto entry_colours = [&](const tk::Widget& w) {
    w.configure({"-bg", str(c.entry_bg), "-fg", str(c.entry_fg), "-insertbackground", str(c.fg)});
  };
  if (type == "Size") {
    op = tk::Widget(in, area.path() + ".op");
    std::vector<std::string> ops(kSizeOps.begin(), kSizeOps.end());
    in.call({"ttk::combobox", op.path(), "-state", "readonly", "-width", 6, "-values", Obj::list(ops)});
    op_var_ = mirror(op.path(), &SubFilter::op);
    op.configure({"-textvariable", op_var_.name()});
    op.pack({"-side", "left", "-padx", 2});
    val = tk::Widget(in, area.path() + ".val");
    in.call({"spinbox", val.path(), "-from", 0, "-to", 9999999, "-width", 10});
    entry_colours(val);
    val_var_ = mirror(val.path(), &SubFilter::val);
    val.configure({"-textvariable", val_var_.name()});
    val.pack({"-side", "left"});
  } else if (type == "Date Range") {
    picker = std::make_unique<DateRangePicker>(in, area.path());
    picker->frame.pack();
    // The picker's boxes write their texts into the condition, also when a
    // caller sets them.
    std::tie(data_.start, data_.end) = picker->get();
    // The dates were copied into data_ just before, because a combobox takes on the text of the
    // variable it is given. With the fields still at their reset values, attaching the variables
    // would replace the picker's default dates.
    picker->start.configure({"-textvariable", mirror(picker->start.path(), &SubFilter::start).name()});
    picker->end.configure({"-textvariable", mirror(picker->end.path(), &SubFilter::end).name()});
  } else if (type == "File Type") {
    ft = tk::Widget(in, area.path() + ".ft");
    std::vector<std::string> types(kFileTypeChoices.begin(), kFileTypeChoices.end());
    in.call({"ttk::combobox", ft.path(), "-width", 10, "-values", Obj::list(types)});
    ft_var_ = mirror(ft.path(), &SubFilter::ft);
    ft.configure({"-textvariable", ft_var_.name()});
    ft.pack({"-side", "left", "-padx", 2});
    // The entry is created without being packed. _toggle_custom packs it once the choice equals
    // kCustomFileType and takes it away again for another choice, leaving its text in place.
    custom_e = tk::Widget(in, area.path() + ".custom");
    in.call({"entry", custom_e.path(), "-width", 8});
    entry_colours(custom_e);
    custom_var_ = mirror(custom_e.path(), &SubFilter::custom);
    custom_e.configure({"-textvariable", custom_var_.name()});
    in.bind(ft.path(), "<<ComboboxSelected>>", [g, this] {
      if (g) _toggle_custom();
    });
  } else if (type == "Regex") {
    ui::mk_lbl(in, area.path(), "Pattern:").pack({"-side", "left"});
    pattern_e = tk::Widget(in, area.path() + ".pattern");
    in.call({"entry", pattern_e.path(), "-width", 18});
    entry_colours(pattern_e);
    pattern_var_ = mirror(pattern_e.path(), &SubFilter::pattern);
    pattern_e.configure({"-textvariable", pattern_var_.name()});
    pattern_e.pack({"-side", "left", "-padx", 2});
    // The variable's trace already stores the pattern and retests; this binding adds the request
    // for a new tab preview. It is skipped when the frame was made without an owner, and go_on
    // lets the key's other bindings run.
    in.bind(pattern_e.path(), "<KeyRelease>", [g, this](const tk::Event&) {
      if (g && fb_) fb_->_schedule_tab_preview();
      return tk::Flow::go_on;
    });
  }
  // An unknown type shows no editors and its test passes everything.
  retest();
}

// Takes the look from data_.negate, so it has to be called after that flag changes.
void SubFilterFrame::style_not() {
  const bool on = data_.negate;
  wear(*in_, not_btn,
       on ? ui::Look{ui::Paint::key("error"), ui::Paint::fixed("#fff")}
          : ui::Look{ui::Paint::key("entry_bg"), ui::Paint::fixed(kOff)});
}

void SubFilterFrame::_toggle_not() {
  data_.negate = !data_.negate;
  retest();
  style_not();
}

// The guard is copied to the stack because the callback may destroy this object; no member may be
// used after it until the guard has been checked. When a FilterRow is the owner, the object
// survives in removed_ while _rebuild has already destroyed its frame, so the existence check then
// finds nothing left to do.
void SubFilterFrame::_remove() {
  const tk::Guard g = life_.guard();
  if (remove_cb_) remove_cb_(*this);
  if (!g) return;
  if (in_->exists(frame.path())) in_->call({"destroy", frame.path()});
}

void SubFilterFrame::_toggle_custom() {
  if (!custom_e) return;
  if (ft.call({"get"}).str() == kCustomFileType)
    custom_e.pack({"-side", "left", "-padx", 2});
  else
    in_->call({"pack", "forget", custom_e.path()});
}

// Writes through the variables and boxes instead of into data_, so the traces carry each text into
// the record and the screen and the record agree. Fields whose editor the present type lacks are
// passed over.
void SubFilterFrame::show_values(const SubFilter& c) {
  const auto put = [&](const tk::Var& v, const std::string& text) {
    if (v) v.set(Obj(text));
  };
  put(op_var_, c.op);
  put(val_var_, c.val);
  if (picker) {
    picker->start.call({"set", c.start});
    picker->end.call({"set", c.end});
  }
  put(ft_var_, c.ft);
  put(custom_var_, c.custom);
  if (custom_e) _toggle_custom();
  put(pattern_var_, c.pattern);
}

// The order matters: _render resets the editor fields, so the values can only go in afterwards.
// For the same reason c must not be data_ itself; from_dict passes a separate copy.
void SubFilterFrame::show(const SubFilter& c) {
  type_cb.call({"set", c.type});
  _render();
  data_.negate = c.negate;
  style_not();
  show_values(c);
  retest();
}

// Reads into a copy, so a failure halfway cannot leave data_ changed behind the widgets' backs. If
// the reader throws after changing something, the part it read is shown first and the exception
// then goes on to the caller.
void SubFilterFrame::from_dict(const SubFilterRecord& record) {
  SubFilter next = data_;
  std::exception_ptr failure;
  try {
    filters::from_dict(next, record);
  } catch (...) {
    failure = std::current_exception();
  }
  // A record without a type changes nothing; otherwise what was read shows.
  if (!(failure && next == data_)) show(next);
  if (failure) std::rethrow_exception(failure);
}

void SubFilterFrame::refresh_theme() {
  tk::Interp& in = *in_;
  // Copied before _render, which resets the fields in data_ that show_values needs afterwards.
  const SubFilter kept = data_;
  frame.configure({"-bg", str(ui::C().bg)});
  ui::update_theme_recursive(in, frame.path());
  // The editors are made again in the new colours, showing the same values.
  _render();
  show_values(kept);
  retest();
  style_not();
}

// ------------------------------------------------------------------ FilterRow

FilterRow::FilterRow(tk::Interp& in, const std::string& parent, FilterRowOwner& owner) : in_(&in), owner_(owner) {
  const ui::ColourTable& c = ui::C();
  const tk::Guard g = life_.guard();
  // Wraps a member function as a button command that does nothing once the row's life has ended.
  const auto run = [g, this](void (FilterRow::*fn)()) {
    return [g, this, fn] {
      if (g) (this->*fn)();
    };
  };
  const std::string small_bold = in.font("Segoe UI", 8, "bold");
  outer = tk::Widget(in, in.new_path(parent, "filterrow"));
  in.call({"frame", outer.path(), "-bg", str(c.filter_bg)});
  outer.pack({"-fill", "x", "-pady", 2});
  conn_frame = tk::Widget(in, outer.path() + ".conn");
  in.call({"frame", conn_frame.path(), "-bg", str(c.filter_bg)});
  conn_frame.pack({"-fill", "x"});
  // Created without being packed; show_connector decides whether the button is seen.
  conn_btn = ui::mk_btn(in, conn_frame.path(), "\u2500\u2500 AND \u2500\u2500", run(&FilterRow::_toggle_connector),
                        "#16825d", "#fff", small_bold, {{"width", 12}});

  inner = tk::Widget(in, outer.path() + ".inner");
  in.call({"frame", inner.path(), "-bg", str(c.builder_bg), "-relief", "groove", "-bd", 1});
  inner.pack({"-fill", "x", "-padx", 4, "-pady", 1});
  const std::string tools = inner.path() + ".tools";
  in.call({"frame", tools, "-bg", str(c.builder_bg)});
  in.call({"pack", tools, "-fill", "x", "-padx", 4, "-pady", 2});
  inner_op_btn = ui::mk_btn(in, tools, "inner: AND", run(&FilterRow::_toggle_inner_op), "#16825d", "#fff",
                            small_bold, {{"width", 10}});
  inner_op_btn.pack({"-side", "left", "-padx", 2});
  ui::mk_btn(in, tools, "\uff0b Filter", run(&FilterRow::_add_filter), {}, {}, in.font("Segoe UI", 8))
      .pack({"-side", "left", "-padx", 2});
  const tk::Widget remove = ui::mk_btn(in, tools, "\u2715 Row", run(&FilterRow::_remove_row), str(c.error), "#fff",
                                       in.font("Segoe UI", 8));
  remove.pack({"-side", "right", "-padx", 2});
  wear(in, remove, {ui::Paint::key("error"), ui::Paint::fixed("#fff")});
  filter_area = tk::Widget(in, inner.path() + ".area");
  in.call({"frame", filter_area.path(), "-bg", str(c.builder_bg)});
  filter_area.pack({"-anchor", "w", "-padx", 4, "-pady", 4});
  style_op_buttons();
  // A new row starts with one condition. This already reaches the owner through _rebuild, so
  // _update_logic_label must be able to run before the row's constructor has returned.
  _add_filter();
}

// Ends the guard before the members go, so a delayed scroll refresh, an idle clean-up or a button
// command still waiting does not use the destroyed row.
FilterRow::~FilterRow() { life_.end(); }

void FilterRow::style_op_buttons() {
  wear(*in_, inner_op_btn, {op_paint(inner_op), ui::Paint::fixed("#fff")});
  inner_op_btn.configure({"-text", tk::shown("inner: " + inner_op)});
  wear(*in_, conn_btn, {op_paint(row_op), ui::Paint::fixed("#fff")});
  conn_btn.configure({"-text", tk::shown("\u2500\u2500 " + row_op + " \u2500\u2500")});
}

void FilterRow::show_connector(bool show) {
  if (show)
    conn_btn.pack({"-side", "left", "-padx", 8});
  else
    in_->call({"pack", "forget", conn_btn.path()});
}

void FilterRow::_toggle_connector() {
  row_op = toggled_op(row_op);
  wear(*in_, conn_btn, {op_paint(row_op), ui::Paint::fixed("#fff")});
  conn_btn.configure({"-text", tk::shown("\u2500\u2500 " + row_op + " \u2500\u2500")});
}

void FilterRow::_toggle_inner_op() {
  inner_op = toggled_op(inner_op);
  wear(*in_, inner_op_btn, {op_paint(inner_op), ui::Paint::fixed("#fff")});
  inner_op_btn.configure({"-text", tk::shown("inner: " + inner_op)});
  // The labels between the conditions carry the operator's text and colour, so they have to be
  // made again; the rebuild also brings the owner's logic label up to date.
  _rebuild();
}

std::unique_ptr<SubFilterFrame> FilterRow::make_condition() {
  return std::make_unique<SubFilterFrame>(*in_, filter_area.path(), &owner_,
                                          [g = life_.guard(), this](SubFilterFrame& c) {
                                            if (g) _remove_filter(c);
                                          });
}

void FilterRow::_add_filter() {
  // Listed before _rebuild runs, because that destroys each child of the area whose frame is not
  // in sub_filters.
  sub_filters.push_back(make_condition());
  sub_filters.back()->frame.pack({"-side", "left", "-padx", 2, "-pady", 2});
  _rebuild();
}

void FilterRow::_remove_filter(SubFilterFrame& c) {
  // Found by address, since two conditions may hold equal values. A condition that is not in the
  // list leaves it as it is, and only the rebuild follows.
  const auto it = std::find_if(sub_filters.begin(), sub_filters.end(), [&](const auto& p) { return p.get() == &c; });
  if (it != sub_filters.end()) {
    // The condition is still running its own remove: it goes once that is done.
    removed_.push_back(std::move(*it));
    sub_filters.erase(it);
    in_->idle(
        [g = life_.guard(), this] {
          if (g) removed_.clear();
        },
        filter_area.path());
  }
  _rebuild();
}

// Nothing of the row is used here after the call, which may drop the row.
void FilterRow::_remove_row() { owner_._remove_row(*this); }

// Brings the area in line with sub_filters. Only the frames of listed conditions survive the
// sweep, so earlier operator labels and the frame of a removed condition go; then one label is
// made for each condition after the first, so three conditions get two labels and a single one
// gets none.
void FilterRow::_rebuild() {
  tk::Interp& in = *in_;
  const auto listed = [&](const std::string& w) {
    return std::any_of(sub_filters.begin(), sub_filters.end(), [&](const auto& c) { return c->frame.path() == w; });
  };
  for (const std::string& child : in.call({"winfo", "children", filter_area.path()}).strings())
    if (!listed(child)) in.call({"destroy", child});
  const std::string op_colour = op_paint(inner_op).resolve();
  const std::string font = in.font("Segoe UI", 8, "bold");
  for (size_t i = 0; i < sub_filters.size(); ++i) {
    if (i > 0)
      ui::mk_lbl(in, filter_area.path(), inner_op, op_colour, "#fff",
                 {{"font", font}, {"padx", 6}, {"pady", 2}, {"relief", "flat"}})
          .pack({"-side", "left", "-padx", 2, "-pady", 2});
    sub_filters[i]->frame.pack({"-side", "left", "-padx", 2, "-pady", 2});
  }
  owner_._update_logic_label();
  // The scroll region is measured a little later, when Tk has had a chance to lay out the changed
  // row. The row may be gone by then, hence the guard.
  in.after(
      10,
      [g = life_.guard(), this] {
        if (g) _refresh_scroll();
      },
      filter_area.path());
}

void FilterRow::_refresh_scroll() {
  try {
    const auto area = owner_.scroll_area();
    if (!area) return;
    // Pending geometry work must be finished before bbox is asked, or the region would be set from
    // the sizes before the rebuild.
    in_->call({"update", "idletasks"});
    const auto& [canvas, scroll_frame] = *area;
    (void)scroll_frame;
    in_->call({canvas, "configure", "-scrollregion", in_->call({canvas, "bbox", "all"})});
  } catch (...) {
    // The owner's scrolled area is only brought up to date.
  }
}

// Runs each condition without stopping early, because row_verdict needs the number passed and the
// total: two of three passing hands it 2 and 3. A row without conditions hands it 0 and 0.
bool FilterRow::evaluate(const std::string& path) const {
  size_t passed = 0;
  for (const auto& c : sub_filters) passed += c->evaluate(path) ? 1 : 0;
  return row_verdict(inner_op, passed, sub_filters.size());
}

FilterRowRecord FilterRow::to_dict() const {
  FilterRowRecord r = Json::object();
  r["inner_op"] = inner_op;
  r["row_op"] = row_op;
  // The reference into r is taken after the other keys are set, so no later insertion can move the
  // list while it is filled.
  Json& list = r["filters"] = Json::array();
  for (const auto& c : sub_filters) list.push_back(c->to_dict());
  return r;
}

// Replaces the row's operators and conditions with those of the record. A record that is not an
// object throws before anything changes; a later failure still replaces the old conditions by what
// could be read, and is thrown again only once the widgets are complete.
void FilterRow::from_dict(const FilterRowRecord& record) {
  if (!record.is_object()) throw ConditionError("A row record must be an object");
  ConditionRow read;
  std::exception_ptr failure;
  try {
    filters::from_dict(read, record);
  } catch (...) {
    // The conditions read before the failing one, and that one as far as it
    // was read, are shown.
    failure = std::current_exception();
  }
  sub_filters.clear();
  inner_op = read.inner_op;
  row_op = read.row_op;
  style_op_buttons();
  for (const SubFilter& c : read.sub_filters) {
    // The condition is listed before show fills it, and _rebuild runs once after the loop instead
    // of once for each condition as with _add_filter.
    sub_filters.push_back(make_condition());
    sub_filters.back()->show(c);
  }
  _rebuild();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace filters
