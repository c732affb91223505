/*
 * Supplies the tab with two callables, compiling a diagram and reading an expression; a fresh
 * diagram takes over the kept settings, while nullopt passes through untouched.
 */
#include "diagram/tab_services.h"

#include "diagram/compile.h"
#include "diagram/from_expr.h"

namespace diagram {

filters::DiagramServices filter_tab_services() {
  filters::DiagramServices s;
  s.compile = [](const Json& diagram) { return compile_from_state(diagram); };
  s.from_expression = [](std::string_view expr, const Json& keep) {
    std::optional<DiagramState> fresh = diagram_from_expression(expr);
    if (fresh) keep_filter_settings(*fresh, keep);
    return fresh;
  };
  return s;
}

}  // namespace diagram
