#include "history/ui_state.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "history/state_snapshots.h"

namespace {

using history::StatePart;
using history::StateValue;
using history::UIStateManager;
using json = nlohmann::ordered_json;

json j(const char* text) { return json::parse(text); }

// The held snapshots as text, oldest first: "A B | C".
std::string held(const UIStateManager& sm) {
  std::string out;
  for (const auto& v : sm.undo_stack()) out += (out.empty() ? "" : " ") + v.to_json().dump();
  out += " |";
  for (const auto& v : sm.redo_stack()) out += " " + v.to_json().dump();
  return out;
}

TEST(PlainEqual, RecordsIgnoreKeyOrderAndNumbersCompareByValue) {
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {R"({"a":1,"b":[1,{"x":null,"y":"t"}]})", R"({"b":[1,{"y":"t","x":null}],"a":1})", true},
      {R"({"a":1})", R"({"a":1.0})", true},
      {R"({"a":1})", R"({"a":true})", false},
      {R"({"a":1})", R"({"a":1,"b":null})", false},
      {R"({"a":null})", R"({"b":null})", false},
      {R"([1,2])", R"([2,1])", false},
      {R"([])", R"({})", false},
      {R"("1")", R"(1)", false},
      {R"({"n":{"m":[{"k":1,"l":2}]}})", R"({"n":{"m":[{"l":2,"k":1}]}})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(history::plain_equal(j(c.a), j(c.b)), c.equal);
    EXPECT_EQ(history::plain_equal(j(c.b), j(c.a)), c.equal);
  }
}

TEST(UIStateManager, PushUndoAndRedo) {
  UIStateManager sm;
  EXPECT_FALSE(sm.undo());
  EXPECT_FALSE(sm.redo());
  EXPECT_FALSE(sm.can_undo() || sm.can_redo());

  EXPECT_TRUE(sm.push(j(R"({"s":"A"})")));
  EXPECT_FALSE(sm.push(j(R"({"s":"A"})")));  // a duplicate stores nothing
  EXPECT_EQ(held(sm), R"({"s":"A"} |)");
  EXPECT_FALSE(sm.can_undo());

  EXPECT_TRUE(sm.push(j(R"({"s":"B"})")));
  EXPECT_TRUE(sm.can_undo());
  auto back = sm.undo();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->to_json(), j(R"({"s":"A"})"));
  EXPECT_FALSE(sm.can_undo());
  EXPECT_TRUE(sm.can_redo());

  // Restoring A and recording it again keeps the redo side ...
  EXPECT_FALSE(sm.push(j(R"({"s":"A"})")));
  EXPECT_EQ(held(sm), R"({"s":"A"} | {"s":"B"})");
  auto forward = sm.redo();
  ASSERT_TRUE(forward);
  EXPECT_EQ(forward->to_json(), j(R"({"s":"B"})"));
  EXPECT_FALSE(sm.can_redo());

  // ... and a different state empties it.
  sm.undo();
  EXPECT_TRUE(sm.push(j(R"({"s":"C"})")));
  EXPECT_EQ(held(sm), R"({"s":"A"} {"s":"C"} |)");

  // With one snapshot, undo moves it to the redo side and returns nothing.
  UIStateManager one;
  one.push(j("1"));
  EXPECT_FALSE(one.undo());
  EXPECT_FALSE(one.can_undo());
  EXPECT_TRUE(one.can_redo());
  EXPECT_EQ(held(one), " | 1");
  EXPECT_EQ(one.redo()->to_json(), j("1"));
}

TEST(UIStateManager, HoldsTheNewestFifty) {
  UIStateManager sm;
  for (int i = 1; i <= 51; ++i) EXPECT_TRUE(sm.push(json{{"n", i}}));
  ASSERT_EQ(sm.undo_stack().size(), UIStateManager::MAX_SNAPSHOTS);
  EXPECT_EQ(sm.undo_stack().front().to_json(), (json{{"n", 2}}));
  int steps = 0;
  while (sm.can_undo()) {
    sm.undo();
    ++steps;
  }
  EXPECT_EQ(steps, 49);
  // A stored push after undos: the redo side is emptied, so both sides together
  // never hold more than fifty.
  sm.push(json{{"n", 0}});
  EXPECT_EQ(sm.undo_stack().size() + sm.redo_stack().size(), 2u);
}

TEST(UIStateManager, SnapshotsAreCopiesAndIgnoreKeyOrder) {
  UIStateManager sm;
  json state = j(R"({"scope":"only files","editor_expr":"f1","diagram":{"nodes":[{"id":"n1","x":1}]}})");
  sm.push(state);
  state["diagram"]["nodes"][0]["x"] = 99;
  state["scope"] = "only folders";
  EXPECT_EQ(sm.undo_stack().back().to_json(),
            j(R"({"scope":"only files","editor_expr":"f1","diagram":{"nodes":[{"id":"n1","x":1}]}})"));

  EXPECT_FALSE(sm.push(j(R"({"diagram":{"nodes":[{"x":1,"id":"n1"}]},"editor_expr":"f1","scope":"only files"})")));
  EXPECT_EQ(sm.undo_stack().size(), 1u);
}

TEST(UIStateManager, UnchangedPartsAreSharedBetweenSnapshots) {
  json items = json::array();
  for (int i = 0; i < 1000; ++i) items.push_back({{"path", "/d/f" + std::to_string(i)}, {"is_dir", false}, {"mode", "rename"}});
  UIStateManager sm;
  sm.push(history::change_state(j(R"({"changes":[{"type":"Add","mode":"slice"}]})"), items));
  sm.push(history::change_state(j(R"({"changes":[{"type":"Lowercase","mode":"slice"}]})"), items));
  const StateValue first = sm.undo_stack()[0], second = sm.undo_stack()[1];
  EXPECT_TRUE(first.member("items").shares(second.member("items")));
  EXPECT_FALSE(first.member("cd").shares(second.member("cd")));

  // One item inserted in the middle: every other item stays shared.
  items.insert(items.begin() + 500, json{{"path", "/d/new"}, {"is_dir", true}, {"mode", "contents_deep"}});
  sm.push(history::change_state(j(R"({"changes":[{"type":"Lowercase","mode":"slice"}]})"), items));
  const StateValue third = sm.undo_stack()[2];
  const StateValue before = second.member("items"), after = third.member("items");
  EXPECT_FALSE(before.shares(after));
  EXPECT_TRUE(second.member("cd").shares(third.member("cd")));
  for (size_t i : {0, 499, 500, 999}) EXPECT_TRUE(before.element(i).shares(after.element(i + (i >= 500)))) << i;
  EXPECT_EQ(after.element(500).to_json()["path"], "/d/new");
  EXPECT_EQ(third.to_json()["items"], items);
}

TEST(UIStateManager, StampedPartsAreNotBuiltWhileTheirStampHolds) {
  UIStateManager sm;
  int built = 0;
  json items = j(R"([{"path":"/a","is_dir":false,"mode":"rename"}])");
  json rules = j(R"({"changes":[]})");
  const auto poll = [&](std::uint64_t revision) {
    return sm.push_record({{"cd", std::nullopt, [&] { return rules; }},
                           {"items", revision, [&] {
                              ++built;
                              return items;
                            }}});
  };
  EXPECT_TRUE(poll(1));
  EXPECT_EQ(built, 1);
  EXPECT_FALSE(poll(1));
  EXPECT_EQ(built, 1);

  // A rule edit is recorded without reading the items again.
  rules = j(R"({"changes":[{"type":"Uppercase","mode":"full_text"}]})");
  EXPECT_TRUE(poll(1));
  EXPECT_EQ(built, 1);

  // A new revision with the same items: read once, nothing stored, and the
  // new revision is taken as the newest snapshot's.
  EXPECT_FALSE(poll(2));
  EXPECT_EQ(built, 2);
  EXPECT_FALSE(poll(2));
  EXPECT_EQ(built, 2);

  // After an undo the stamp no longer vouches for anything.
  sm.undo();
  EXPECT_TRUE(poll(2));
  EXPECT_EQ(built, 3);
  EXPECT_EQ(sm.redo_stack().size(), 0u);

  // A record pushed as a whole equals the same record pushed by parts.
  EXPECT_FALSE(sm.push(history::change_state(rules, items)));

  // A part that cannot be built: the exception reaches the caller and nothing
  // changes.
  const std::string before = held(sm);
  EXPECT_THROW(sm.push_record({{"cd", std::nullopt, []() -> json { throw std::runtime_error("row gone"); }}}),
               std::runtime_error);
  EXPECT_EQ(held(sm), before);
}

TEST(StateSnapshots, PollStepsAndButtons) {
  UIStateManager filters, changes;
  json filter = j(R"({"scope":"only files","editor_expr":""})");
  json rules = j(R"({"changes":[{"type":"Add","mode":"slice","start":0,"text":"x"}]})");
  json items = j(R"([{"path":"/a","is_dir":false,"mode":"rename"}])");
  std::uint64_t revision = 1;
  bool filter_fails = false;
  const auto poll = [&] {
    return history::poll_snapshots(
        filters,
        [&] {
          if (filter_fails) throw std::runtime_error("tab not ready");
          return filter;
        },
        changes, {[&] { return rules; }, revision, [&] { return items; }});
  };

  auto r = poll();
  EXPECT_TRUE(r.filter_stored && r.change_stored && r.errors.empty());
  EXPECT_EQ(history::state_buttons(changes), (history::StateButtons{false, false}));
  // One snapshot: it goes to the redo side and there is nothing to restore;
  // the next poll records the same state again.
  EXPECT_FALSE(history::change_undo(changes));
  EXPECT_EQ(history::state_buttons(changes), (history::StateButtons{false, true}));
  r = poll();
  EXPECT_TRUE(r.change_stored);
  EXPECT_FALSE(r.filter_stored);
  EXPECT_EQ(history::state_buttons(changes), (history::StateButtons{false, false}));

  // A failing filter snapshot is reported; the change snapshot is still taken.
  filter_fails = true;
  items.push_back(j(R"({"path":"/b","is_dir":true,"mode":"contents_deep"})"));
  ++revision;
  r = poll();
  EXPECT_FALSE(r.filter_stored);
  EXPECT_TRUE(r.change_stored);
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0], "cannot take the filter snapshot: tab not ready");
  filter_fails = false;
  EXPECT_EQ(history::state_buttons(changes), (history::StateButtons{true, false}));

  const auto back = history::change_undo(changes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->status, "Change state undone");
  EXPECT_TRUE(history::items_differ(*back));
  EXPECT_EQ(history::restored_items(back->state), j(R"([{"path":"/a","is_dir":false,"mode":"rename"}])"));
  EXPECT_EQ(history::restored_rules(back->state), rules["changes"]);
  EXPECT_EQ(history::state_buttons(changes), (history::StateButtons{false, true}));

  const auto forward = history::change_redo(changes);
  ASSERT_TRUE(forward);
  EXPECT_EQ(forward->status, "Change state redone");
  EXPECT_EQ(history::restored_items(forward->state), items);

  // A rule edit alone leaves the items shared: restoring them can be skipped.
  rules["changes"][0]["text"] = "y";
  poll();
  const auto rule_back = history::change_undo(changes);
  ASSERT_TRUE(rule_back);
  EXPECT_FALSE(history::items_differ(*rule_back));

  filter["editor_expr"] = "f1";
  poll();
  const auto filter_back = history::filter_undo(filters);
  ASSERT_TRUE(filter_back);
  EXPECT_EQ(filter_back->status, "Filter state undone");
  EXPECT_EQ(filter_back->state.to_json()["editor_expr"], "");
  EXPECT_EQ(history::filter_redo(filters)->status, "Filter state redone");
  EXPECT_FALSE(history::filter_redo(filters));

  // A change state without rules or items reads back as empty lists.
  EXPECT_EQ(history::restored_rules(StateValue()), json::array());
  UIStateManager bare;
  bare.push(j(R"({"cd":{}})"));
  EXPECT_EQ(history::restored_rules(bare.undo_stack().back()), json::array());
  EXPECT_EQ(history::restored_items(bare.undo_stack().back()), json::array());

  EXPECT_EQ(history::change_button_look(true), (history::ButtonLook{true, "accent", "#fff"}));
  EXPECT_EQ(history::change_button_look(false), (history::ButtonLook{false, "entry_bg", "#555"}));
}

}  // namespace
