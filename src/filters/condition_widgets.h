#pragma once
// The row-based condition widgets: the date range picker (DateRangePicker),
// one condition (SubFilterFrame) and a row of conditions (FilterRow). The
// main window does not show them; an owner that hosts rows does.
//
// Each widget mirrors plain data of filters/conditions.h: every edit of an
// editor goes into the condition's SubFilter as it happens, and the
// condition's test is made again from it, so evaluate never reads a widget.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "filters/conditions.h"
#include "tk/guard.h"
#include "tk/tk.h"

namespace filters {

// An inclusive range of days from two read-only lists of the last year's
// days. The caller packs `frame`, reads the range with get() and may set
// either box's text itself (also to a day not in its list).
class DateRangePicker {
 public:
  // Built with the defaults of `today`: the start today minus 30 days, the
  // end today.
  DateRangePicker(tk::Interp& in, const std::string& parent, CivilDate today = local_today());

  tk::Widget frame;
  tk::Widget start, end;  // ttk comboboxes, read-only

  // The two texts as they stand: (start, end), unchecked.
  std::pair<std::string, std::string> get() const;

 private:
  tk::Widget _picker(const std::string& label, const std::string& name, const std::string& value,
                     const std::vector<std::string>& choices);
  tk::Interp* in_;
};

// What a condition asks of the tab that owns it.
class ConditionOwner {
 public:
  virtual ~ConditionOwner() = default;
  // The Regex pattern changed under the user's keys.
  virtual void _schedule_tab_preview() = 0;
};

// One condition: the NOT toggle, the type box, the editors of the type and
// the remove button, side by side.
class SubFilterFrame {
 public:
  using RemoveFn = std::function<void(SubFilterFrame&)>;

  SubFilterFrame(tk::Interp& in, const std::string& parent, ConditionOwner* fb, RemoveFn remove_cb);
  ~SubFilterFrame();
  SubFilterFrame(const SubFilterFrame&) = delete;
  SubFilterFrame& operator=(const SubFilterFrame&) = delete;

  tk::Widget frame;
  tk::Widget not_btn, type_cb, area, remove_btn;
  // The editors of the type shown (only those of the type exist).
  tk::Widget op, val, ft, custom_e, pattern_e;
  std::unique_ptr<DateRangePicker> picker;

  // The condition as its editors show it.
  const SubFilter& data() const { return data_; }
  bool not_on() const { return data_.negate; }

  // The editors of the type in the type box, at their defaults.
  void _render();
  void _toggle_not();
  // Calls the removal callback, then destroys the widget.
  void _remove();
  // Shows the custom entry while the file type box reads "custom".
  void _toggle_custom();
  std::string _get_ext() const { return data_._get_ext(); }

  // The verdict for one path (never throws: what cannot be decided passes,
  // then NOT).
  bool evaluate(const std::string& path) const { return test_(path); }
  // Throws ConditionError for a size that is not a whole number.
  SubFilterRecord to_dict() const { return filters::to_dict(data_); }
  // Shows the condition `c`: its type (editors made again), NOT and values.
  void show(const SubFilter& c);
  // Shows the record's type (editors at their defaults), NOT and values.
  // Throws ConditionError for a record without a key its type needs; what was
  // read before stays shown.
  void from_dict(const SubFilterRecord& record);

  // Recolours the condition; its type, NOT and values stay.
  void refresh_theme();

 private:
  // The editors show `c` (its type's values).
  void show_values(const SubFilter& c);
  void style_not();
  // An editor's text variable that writes into `field` and makes the test again.
  tk::Var mirror(const std::string& owner, std::string SubFilter::*field);
  void retest() { test_ = CompiledCondition(data_); }

  tk::Interp* in_;
  ConditionOwner* fb_;
  RemoveFn remove_cb_;
  SubFilter data_;
  CompiledCondition test_{data_};
  // Variables of the editors shown.
  tk::Var op_var_, val_var_, ft_var_, custom_var_, pattern_var_;
  tk::Lifetime life_;  // last: ends first
};

class FilterRow;

// What a row asks of the owner that hosts it.
class FilterRowOwner : public ConditionOwner {
 public:
  // "✕ Row": the owner takes the row out (destroying its `outer`).
  virtual void _remove_row(FilterRow& row) = 0;
  // After every re-layout of a row.
  virtual void _update_logic_label() {}
  // The owner's scrolled area, when it has one: the canvas and the frame
  // whose content it scrolls. Refreshed 10 ms after every re-layout.
  virtual std::optional<std::pair<std::string, std::string>> scroll_area() { return std::nullopt; }
};

// A row of conditions joined by one inner operator, with a connector to the
// row above that is stored and shown, not evaluated.
class FilterRow {
 public:
  // Builds the row in `parent` with one condition of the default type.
  FilterRow(tk::Interp& in, const std::string& parent, FilterRowOwner& owner);
  // Leaves the widgets to the owner (it destroys `outer`).
  ~FilterRow();
  FilterRow(const FilterRow&) = delete;
  FilterRow& operator=(const FilterRow&) = delete;

  std::string inner_op = "AND";
  std::string row_op = "AND";
  std::vector<std::unique_ptr<SubFilterFrame>> sub_filters;
  tk::Widget outer, conn_frame, conn_btn, inner, inner_op_btn, filter_area;

  void show_connector(bool show);
  void _toggle_connector();
  void _toggle_inner_op();
  void _add_filter();
  // Takes `c` out of the list (when it is there) and lays the row out again.
  void _remove_filter(SubFilterFrame& c);
  void _remove_row();
  void _rebuild();
  void _refresh_scroll();

  bool evaluate(const std::string& path) const;
  FilterRowRecord to_dict() const;
  // Throws ConditionError as a condition's from_dict does; the conditions
  // made before stay.
  void from_dict(const FilterRowRecord& record);

 private:
  std::unique_ptr<SubFilterFrame> make_condition();
  void style_op_buttons();
  tk::Interp* in_;
  FilterRowOwner& owner_;
  std::vector<std::unique_ptr<SubFilterFrame>> removed_;  // taken out, destroying themselves
  tk::Lifetime life_;  // last: ends first
};

}  // namespace filters
