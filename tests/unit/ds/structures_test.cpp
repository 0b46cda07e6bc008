// The six structures through their built-ins: ids, comparison, lists, queues,
// stacks, priority queues, maps, grids and nested ownership.
#include <string>
#include <vector>

#include "stringmath/random.h"
#include "support.h"

namespace {

using DsIds = DsTest;

// Each kind numbers its ids separately, and a new id takes the lowest free slot. Lists 0, 1 and 2
// are made and 1 is destroyed. The map still gets 0, the next list takes the freed 1, and the one
// after gets 3. Once 2 and 0 are destroyed, new lists take 0 and then 2. Every other kind still
// starts at 0.
TEST_F(DsIds, EachKindHasItsOwnTableAndTheLowestFreeIdIsReused) {
  EXPECT_EQ(Real("ds_list_create", {}), 0);
  EXPECT_EQ(Real("ds_list_create", {}), 1);
  EXPECT_EQ(Real("ds_list_create", {}), 2);
  Real("ds_list_destroy", {1});
  EXPECT_EQ(Real("ds_map_create", {}), 0);
  EXPECT_EQ(Real("ds_list_create", {}), 1);
  EXPECT_EQ(Real("ds_list_create", {}), 3);
  Real("ds_list_destroy", {2});
  Real("ds_list_destroy", {0});
  EXPECT_EQ(Real("ds_list_create", {}), 0);
  EXPECT_EQ(Real("ds_list_create", {}), 2);
  EXPECT_EQ(Real("ds_stack_create", {}), 0);
  EXPECT_EQ(Real("ds_queue_create", {}), 0);
  EXPECT_EQ(Real("ds_priority_create", {}), 0);
  EXPECT_EQ(Real("ds_grid_create", {2, 2}), 0);
}

// The second argument picks the kind by number; the cases read 1 as map, 2 as list, 5 as grid and
// 6 as priority. Ids are rounded first, so 0.4 finds map 0. Negative ids, type numbers outside the
// known ones, and kinds with no structure made all give 0.
TEST_F(DsIds, ExistsByTypeNumber) {
  Real("ds_map_create", {});
  Real("ds_grid_create", {1, 1});
  Real("ds_priority_create", {});
  struct Case {
    double id, type, want;
  } cases[] = {{0, 1, 1}, {0, 2, 0}, {0, 5, 1}, {0, 6, 1}, {1, 1, 0}, {0, 7, 0}, {0, 0, 0}, {-1, 1, 0}, {0.4, 1, 1}};
  for (const Case& c : cases) EXPECT_EQ(Real("ds_exists", {c.id, c.type}), c.want) << c.id << " " << c.type;
}

// Before anything exists, every id (negative, 0, 3 or 1e12) makes each accessor return 0 and
// report the missing message.
TEST_F(DsIds, MissingIdsAreReportedAndChangeNothing) {
  const char* calls[] = {"ds_stack_size",    "ds_queue_size", "ds_list_size", "ds_map_size",
                         "ds_priority_size", "ds_grid_width", "ds_list_find_value"};
  for (const char* name : calls) {
    for (double id : {-1.0, 0.0, 3.0, 1e12}) {
      EXPECT_EQ(Any(name, {id, 0}), "0") << name;
      EXPECT_TRUE(Reported(kDsMissingMessage)) << name << " " << id;
    }
  }
  // Id 0 is destroyed before the add, so both the add and the second destroy report it as missing.
  // The live count of 0 shows the second destroy freed nothing more.
  Real("ds_list_create", {});
  Real("ds_list_destroy", {0});
  Real("ds_list_add", {0, 5});
  EXPECT_TRUE(Reported(kDsMissingMessage));
  Real("ds_list_destroy", {0});
  EXPECT_TRUE(Reported(kDsMissingMessage));
  EXPECT_EQ(Ds_LiveCount(DsKind::List), 0);
  // 0.5 rounds to 0 (ties to even), 1.5 to 2.
  Real("ds_list_create", {});
  EXPECT_EQ(Real("ds_list_size", {0.5}), 0);
  EXPECT_FALSE(Reported(kDsMissingMessage));
  Real("ds_list_size", {1.5});
  EXPECT_TRUE(Reported(kDsMissingMessage));
}

// Plain TEST with no fixture, so the precision is set directly for the real-equality cases.
TEST(DsCompare, Table) {
  Ds_SetPrecision(0.00000001);
  Value marked = Value_Real(1);
  // Setting the nested-list mark on a real of 1 makes it compare above a plain 1, as the last two
  // cases check.
  marked.kind |= kValueMarkNestedList;
  struct Case {
    Value a, b;
    int want;
  } cases[] = {
      {Value_Real(0.3), Value_Real(0.30000000001), 0},
      {Value_Real(1), Value_Real(2), -1},
      {Value_Real(2), Value_Real(1), 1},
      {Value_Real(1e20), Value_Real(1e20 + 1e5), 0},  // equal in single precision
      {Value_String("a"), Value_String("b"), -1},
      {Value_String("b"), Value_String("a"), 1},
      {Value_String("a"), Value_String("a"), 0},
      {Value_Real(5), Value_String("a"), -1},
      {Value_String("a"), Value_Real(5), 1},
      {Value_Undefined(), Value_Real(1), 1},
      {Value_Real(1), Value_Undefined(), -1},
      {marked, Value_Real(1), 1},
      {Value_Real(1), marked, -1},
  };
  for (Case& c : cases) {
    int got = Ds_Compare(c.a, c.b);
    // Only the sign of Ds_Compare is checked, so any positive or negative magnitude passes.
    EXPECT_EQ((got > 0) - (got < 0), c.want) << Shown(c.a) << " vs " << Shown(c.b);
    Value_Free(&c.a);
    Value_Free(&c.b);
  }
}

using DsLists = DsTest;

// Setting index 5 on an empty list pads indices 0 to 4 with 0, giving size 6.
TEST_F(DsLists, SetGrowsInsertAndReplaceStayInRange) {
  Real("ds_list_create", {});
  Real("ds_list_set", {0, 5, "x"});
  EXPECT_EQ(Real("ds_list_size", {0}), 6);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Any("ds_list_find_value", {0, i}), "0");
  EXPECT_EQ(Any("ds_list_find_value", {0, 5}), "\"x\"");
  // Index -1 and the out-of-range positions below change nothing. Insert is allowed at index 6,
  // the current size, where it appends.
  Real("ds_list_set", {0, -1, 9});
  Real("ds_list_insert", {0, 7, 9});   // past the end: nothing
  Real("ds_list_insert", {0, -1, 9});  // nothing
  Real("ds_list_replace", {0, 6, 9});  // nothing
  Real("ds_list_delete", {0, 6});      // nothing
  EXPECT_EQ(Real("ds_list_size", {0}), 6);
  Real("ds_list_insert", {0, 6, "end"});
  Real("ds_list_insert", {0, 0, "start"});
  Real("ds_list_replace", {0, 1, 11});
  // Trace: after the two inserts the list is [start,0,0,0,0,0,x,end], the replace makes index 1
  // equal 11, and deleting index 2 leaves 7 items.
  Real("ds_list_delete", {0, 2});
  EXPECT_EQ(Real("ds_list_size", {0}), 7);
  EXPECT_EQ(Any("ds_list_find_value", {0, 0}), "\"start\"");
  EXPECT_EQ(Any("ds_list_find_value", {0, 1}), "11");
  EXPECT_EQ(Any("ds_list_find_value", {0, 6}), "\"end\"");
  EXPECT_EQ(Any("ds_list_find_value", {0, 7}), "0");
  EXPECT_EQ(Any("ds_list_find_value", {0, -1}), "0");
  // set_pre returns the new value and set_post the old one. Setting index 9 through set_post
  // returns the 0 padding and grows the list to 10.
  EXPECT_EQ(Any("ds_list_set_pre", {0, 1, 12}), "12");
  EXPECT_EQ(Any("ds_list_set_post", {0, 1, 13}), "12");
  EXPECT_EQ(Any("ds_list_set_post", {0, 9, 1}), "0");
  EXPECT_EQ(Real("ds_list_size", {0}), 10);
  EXPECT_EQ(Real("ds_list_empty", {0}), 0);
  Real("ds_list_clear", {0});
  EXPECT_EQ(Real("ds_list_empty", {0}), 1);
  // The out-of-range calls above printed nothing to the console.
  EXPECT_TRUE(TakeConsole().empty());
}

// The list is [1, 0.30000000001, "0.3"]. Real 0.3 matches index 1 within the fixture's precision,
// and string "0.3" matches only the string.
TEST_F(DsLists, FindIndexUsesThePrecision) {
  Real("ds_list_create", {});
  Real("ds_list_add", {0, 1, 0.30000000001, "0.3"});
  EXPECT_EQ(Real("ds_list_find_index", {0, 0.3}), 1);
  EXPECT_EQ(Real("ds_list_find_index", {0, "0.3"}), 2);
  EXPECT_EQ(Real("ds_list_find_index", {0, 2}), -1);
  Real("ds_set_precision", {0});
  EXPECT_EQ(Real("ds_list_find_index", {0, 1}), -1);  // no two reals are equal any more
  EXPECT_EQ(Real("ds_list_find_index", {0, "0.3"}), 2);
  // A negative precision is stored as its absolute value. With 0.5, 1.4 matches the 1 at index 0
  // because they differ by 0.4.
  Real("ds_set_precision", {-0.5});
  EXPECT_EQ(Ds_GetPrecision(), 0.5);
  EXPECT_EQ(Real("ds_list_find_index", {0, 1.4}), 0);
}

// Renders a list as its items joined by single spaces, with strings quoted as Any shows them. An
// empty list gives "".
std::string ListText(int id) {
  std::string s;
  int n = static_cast<int>(Real("ds_list_size", {id}));
  for (int i = 0; i < n; ++i) s += (i ? " " : "") + Any("ds_list_find_value", {id, i});
  return s;
}

// Ascending puts reals before strings and descending reverses that. The flag 0.5 counts as
// ascending and 0.49 as descending.
TEST_F(DsLists, SortIsAnInsertionSort) {
  struct Case {
    std::vector<Arg> items;
    double ascending;
    const char* want;
  } cases[] = {
      {{"b", 2, "a", 1}, 1, "1 2 \"a\" \"b\""},
      {{"b", 2, "a", 1}, 0, "\"b\" \"a\" 2 1"},
      {{3, 1, 2}, 0.5, "1 2 3"},
      {{3, 1, 2}, 0.49, "3 2 1"},
      // Equal within the precision: ascending keeps their order, descending reverses it.
      {{1.000000001, 0, 1.000000002, 1}, 1, "0 1 1 1"},
      {{}, 1, ""},
  };
  for (Case& c : cases) {
    int id = static_cast<int>(Real("ds_list_create", {}));
    // Each item is rebuilt as a string or real Arg from the case's Value. The case's own Values
    // are then freed.
    for (Arg& a : c.items) Real("ds_list_add", {id, a.v.IsString() ? Arg(a.v.text) : Arg(a.v.real)});
    for (Arg& a : c.items) Value_Free(&a.v);
    Real("ds_list_sort", {id, c.ascending});
    EXPECT_EQ(ListText(id), c.want);
  }
  // Stability shown by texts that compare equal as numbers would: use reals tagged by order.
  int id = static_cast<int>(Real("ds_list_create", {}));
  // With precision 0.5, the values 1.1, 1.2 and 1.3 are all equal to one another, but each still
  // differs from 0. Their printed order therefore shows how equal items are kept in each
  // direction.
  Real("ds_set_precision", {0.5});
  Real("ds_list_add", {id, 1.1, 0, 1.2, 1.3});
  Real("ds_list_sort", {id, 1});
  EXPECT_EQ(ListText(id), "0 1.1 1.2 1.3");
  Real("ds_list_sort", {id, 0});
  EXPECT_EQ(ListText(id), "1.3 1.2 1.1 0");
}

// Two lists with the same contents are shuffled from the same seed and must come out the same, and
// different from the starting order.
TEST_F(DsLists, ShuffleDrawsFromTheGamesGenerator) {
  Real("ds_list_create", {});
  Real("ds_list_create", {});
  for (int i = 0; i < 10; ++i) {
    Real("ds_list_add", {0, i});
    Real("ds_list_add", {1, i});
  }
  Random_SetSeed(42);
  Real("ds_list_shuffle", {0});
  std::string first = ListText(0);
  Random_SetSeed(42);
  Real("ds_list_shuffle", {1});
  EXPECT_EQ(ListText(1), first);
  EXPECT_NE(first, "0 1 2 3 4 5 6 7 8 9");
  // 10 elements: 80 swaps, two draws each.
  Random_SetSeed(42);
  // The next value after 160 draws from seed 42 is captured. After a fresh shuffle from that seed,
  // the generator must produce the same value, so the shuffle consumed exactly 160 draws.
  for (int k = 0; k < 160; ++k) Random_Next63();
  int64_t next = Random_Next63();
  Random_SetSeed(42);
  Real("ds_list_shuffle", {1});
  EXPECT_EQ(Random_Next63(), next);
  // Sorting the shuffled list back to 0 through 9 shows the shuffle only rearranged items.
  Real("ds_list_sort", {0, 1});
  EXPECT_EQ(ListText(0), "0 1 2 3 4 5 6 7 8 9");
}

using DsStacksQueues = DsTest;

// The stack gives back items last-in first-out. Pop and top on an empty stack return 0 rather than
// reporting.
TEST_F(DsStacksQueues, StackAndQueueOrder) {
  Real("ds_stack_create", {});
  Real("ds_stack_push", {0, 1, "two", 3});
  EXPECT_EQ(Real("ds_stack_size", {0}), 3);
  EXPECT_EQ(Any("ds_stack_top", {0}), "3");
  EXPECT_EQ(Any("ds_stack_pop", {0}), "3");
  EXPECT_EQ(Any("ds_stack_pop", {0}), "\"two\"");
  EXPECT_EQ(Any("ds_stack_pop", {0}), "1");
  EXPECT_EQ(Any("ds_stack_pop", {0}), "0");
  EXPECT_EQ(Any("ds_stack_top", {0}), "0");
  EXPECT_EQ(Real("ds_stack_empty", {0}), 1);

  // The queue gives back items first-in first-out. Head is the oldest item and tail the newest.
  // Dequeue and head on a cleared queue return 0.
  Real("ds_queue_create", {});
  Real("ds_queue_enqueue", {0, "a", 2, 3});
  EXPECT_EQ(Any("ds_queue_head", {0}), "\"a\"");
  EXPECT_EQ(Any("ds_queue_tail", {0}), "3");
  EXPECT_EQ(Any("ds_queue_dequeue", {0}), "\"a\"");
  EXPECT_EQ(Real("ds_queue_size", {0}), 2);
  Real("ds_queue_clear", {0});
  EXPECT_EQ(Any("ds_queue_dequeue", {0}), "0");
  EXPECT_EQ(Any("ds_queue_head", {0}), "0");
  EXPECT_EQ(Real("ds_queue_empty", {0}), 1);
}

// Twenty items are enqueued and seventeen dequeued. The head index of 17 is past 16 and past half
// of the tail, 20, which causes the compaction seen in the serialized form.
TEST_F(DsStacksQueues, QueueCompactsOnceTheHeadPassesSixteenAndHalfTheTail) {
  Real("ds_queue_create", {});
  for (int i = 0; i < 20; ++i) Real("ds_queue_enqueue", {0, i});
  for (int i = 0; i < 17; ++i) EXPECT_EQ(Real("ds_queue_dequeue", {0}), i);
  // 201, tail 3, head 0, capacity 32.
  EXPECT_EQ(Text("ds_queue_write", {0}).substr(0, 32), "C9000000030000000000000020000000");
  EXPECT_EQ(Real("ds_queue_size", {0}), 3);
  EXPECT_EQ(Any("ds_queue_head", {0}), "17");
  // The copy writes the same text as its source, including the compacted layout.
  Real("ds_queue_create", {});
  Real("ds_queue_copy", {1, 0});
  EXPECT_EQ(Text("ds_queue_write", {1}), Text("ds_queue_write", {0}));
}

using DsPriorities = DsTest;

// Among equal priorities, min and max pick the pair added earliest: b before d at 1, and c before
// e at 9. Looking up the priority of an absent value gives 0.
TEST_F(DsPriorities, MinAndMaxTakeTheEarliestOfEqualPriorities) {
  Real("ds_priority_create", {});
  Real("ds_priority_add", {0, "a", 5});
  Real("ds_priority_add", {0, "b", 1});
  Real("ds_priority_add", {0, "c", 9});
  Real("ds_priority_add", {0, "d", 1});
  Real("ds_priority_add", {0, "e", 9});
  EXPECT_EQ(Any("ds_priority_find_min", {0}), "\"b\"");
  EXPECT_EQ(Any("ds_priority_find_max", {0}), "\"c\"");
  EXPECT_EQ(Any("ds_priority_find_priority", {0, "a"}), "5");
  EXPECT_EQ(Any("ds_priority_find_priority", {0, "zz"}), "0");
  // Removing b moves the last pair (e) into its place: d is now the earliest 1.
  EXPECT_EQ(Any("ds_priority_delete_min", {0}), "\"b\"");
  EXPECT_EQ(Any("ds_priority_find_min", {0}), "\"d\"");
  EXPECT_EQ(Any("ds_priority_delete_max", {0}), "\"e\"");  // e sits at index 1 now
  // Lowering a to priority 0 makes it the minimum. Deleting it by value leaves d and c, which then
  // come out in priority order, followed by 0 once the queue is empty.
  Real("ds_priority_change_priority", {0, "a", 0});
  EXPECT_EQ(Any("ds_priority_find_min", {0}), "\"a\"");
  Real("ds_priority_delete_value", {0, "a"});
  EXPECT_EQ(Real("ds_priority_size", {0}), 2);
  EXPECT_EQ(Any("ds_priority_delete_min", {0}), "\"d\"");
  EXPECT_EQ(Any("ds_priority_delete_min", {0}), "\"c\"");
  EXPECT_EQ(Any("ds_priority_delete_min", {0}), "0");
  EXPECT_EQ(Real("ds_priority_empty", {0}), 1);
}

using DsMaps = DsTest;

// ds_map_add returns 1 for a new key. For an existing key it returns 0 and leaves the old value in
// place.
TEST_F(DsMaps, AddSetReplaceAndTheirResults) {
  Real("ds_map_create", {});
  EXPECT_EQ(Real("ds_map_add", {0, "k", 1}), 1);
  EXPECT_EQ(Real("ds_map_add", {0, "k", 2}), 0);
  EXPECT_EQ(Any("ds_map_find_value", {0, "k"}), "1");
  // ds_map_replace stores the value either way. It returns 1 when the key already existed and 0
  // when it had to add the key.
  EXPECT_EQ(Real("ds_map_replace", {0, "k", 3}), 1);
  EXPECT_EQ(Real("ds_map_replace", {0, "n", 4}), 0);
  EXPECT_EQ(Any("ds_map_find_value", {0, "n"}), "4");
  EXPECT_EQ(Any("ds_map_set_pre", {0, "k", 5}), "5");
  // set_post returns the old value for an existing key. For the new key "new" it returns the
  // stored 7, not 0.
  EXPECT_EQ(Any("ds_map_set_post", {0, "k", 6}), "5");
  EXPECT_EQ(Any("ds_map_set_post", {0, "new", 7}), "7");
  // The real key 8 and the string key "8" are different keys.
  Real("ds_map_set", {0, 8, "eight"});
  EXPECT_EQ(Any("ds_map_find_value", {0, 8}), "\"eight\"");
  EXPECT_EQ(Any("ds_map_find_value", {0, "8"}), "0");
  EXPECT_EQ(Any("ds_map_find_value", {0, "missing"}), "0");
  EXPECT_EQ(Real("ds_map_exists", {0, "new"}), 1);
  // Four keys remain: "k", "n", "new" and the real 8.
  EXPECT_EQ(Real("ds_map_size", {0}), 4);
  EXPECT_EQ(Real("ds_map_delete", {0, "new"}), 1);
  EXPECT_EQ(Real("ds_map_delete", {0, "new"}), 0);
  EXPECT_EQ(Real("ds_map_exists", {0, "new"}), 0);
  EXPECT_EQ(Real("ds_map_size", {0}), 3);
}

// The expected order is found by stable-sorting insertion indices on the key's hash masked to 8
// buckets. Keys that share a bucket therefore keep their insertion order.
TEST_F(DsMaps, OrderIsBucketByBucketThenOldestFirst) {
  // Eight buckets: the order follows hash & 7, then insertion.
  Real("ds_map_create", {8});
  std::vector<std::string> keys;
  for (int i = 0; i < 40; ++i) keys.push_back("key" + std::to_string(i));
  for (const std::string& k : keys) Real("ds_map_add", {0, k, 1});
  std::vector<std::pair<uint32_t, int>> expected;
  for (int i = 0; i < 40; ++i) {
    Value k = Value_String(keys[static_cast<size_t>(i)].c_str());
    expected.push_back({CDS_Map::Hash(k) & 7, i});
    Value_Free(&k);
  }
  std::stable_sort(expected.begin(), expected.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> walked;
  // The walk stops at the first result that is not a string. The end of the map is returned as the
  // real 0.
  Value k = Call("ds_map_find_first", {0});
  while (k.IsString()) {
    walked.push_back(k.text);
    // The next key is fetched before k is freed, because the lookup needs k's text.
    Value next = Call("ds_map_find_next", {0, k.text});
    Value_Free(&k);
    k = next;
  }
  Value_Free(&k);
  ASSERT_EQ(walked.size(), 40u);
  for (size_t i = 0; i < 40; ++i) EXPECT_EQ(walked[i], keys[static_cast<size_t>(expected[i].second)]) << i;
  EXPECT_EQ(Any("ds_map_find_last", {0}), "\"" + walked.back() + "\"");
  // Previous from the first key, next from the last key, and next from an absent key all return 0.
  EXPECT_EQ(Any("ds_map_find_previous", {0, walked[1]}), "\"" + walked[0] + "\"");
  EXPECT_EQ(Any("ds_map_find_previous", {0, walked[0]}), "0");
  EXPECT_EQ(Any("ds_map_find_next", {0, walked.back()}), "0");
  EXPECT_EQ(Any("ds_map_find_next", {0, "absent"}), "0");
  // Deleting keeps the order of the rest; the copy walks the same way.
  Real("ds_map_delete", {0, walked[5]});
  EXPECT_EQ(Any("ds_map_find_next", {0, walked[4]}), "\"" + walked[6] + "\"");
  Real("ds_map_create", {8});
  Real("ds_map_copy", {1, 0});
  EXPECT_EQ(Text("ds_map_write", {1}), Text("ds_map_write", {0}));
  // A map with no keys returns 0 from find_first.
  Real("ds_map_create", {});
  EXPECT_EQ(Any("ds_map_find_first", {2}), "0");
}

// Cases use the keys k0 to k3, two cases per key (n++ / 2). The second k0 add therefore hits an
// existing key, and the final replace_list on k3 is new because the failed replace_map before it
// stored nothing.
TEST_F(DsMaps, NestedAddsCheckTheirValue) {
  Real("ds_map_create", {});
  Real("ds_list_create", {});
  struct Case {
    const char* fn;
    Arg value;
    double want;
    const char* report;
  } cases[] = {
      {"ds_map_add_list", 0, 1, nullptr},
      {"ds_map_add_list", 0, 0, nullptr},  // key exists
      {"ds_map_add_list", 3, 0, "Invalid list index for value"},
      {"ds_map_add_list", "0", 0, "Invalid list index for value"},
      {"ds_map_add_map", 0, 1, nullptr},
      {"ds_map_add_map", 4, 0, "Invalid map index for value"},
      {"ds_map_replace_map", 1, 0, "Invalid map index for value"},  // names a list id only... no map 1
      {"ds_map_replace_list", 0, 0, nullptr},  // a new key: added, result 0
  };
  int n = 0;
  for (Case& c : cases) {
    std::string key = "k" + std::to_string(n++ / 2);
    // The case's Value is passed as a string or real Arg and freed after the call.
    Value v = c.value.v;
    EXPECT_EQ(Real(c.fn, {0, key, v.IsString() ? Arg(v.text) : Arg(v.real)}), c.want) << c.fn << " " << n;
    Value_Free(&c.value.v);
    // Cases without a report must leave the console empty.
    if (c.report) EXPECT_TRUE(Reported(c.report)) << c.fn;
    else EXPECT_EQ(TakeConsole(), "") << c.fn;
  }
  // A value naming a list but no map.
  Real("ds_list_create", {});
  Real("ds_map_replace_map", {0, "x", 1});
  EXPECT_TRUE(Reported("Invalid map index for value"));
  // Reads hand back plain numbers.
  Value v = Call("ds_map_find_value", {0, "k0"});
  EXPECT_EQ(v.kind, 0u);
  Value_Free(&v);
}

TEST_F(DsMaps, WriteAndReadText) {
  struct Case {
    std::vector<std::pair<Arg, Arg>> entries;
    const char* text;
  } cases[] = {
      {{{"a", 1}}, "1:61:3FF0"},
      {{{0, 0}}, "0::"},
      {{{"", ""}}, "3::"},
      {{{2, "hi"}}, "2:40:6869"},
      {{{-1.5, 0.1}}, "0:BFF8:3FB999999999999A"},
      {{}, ""},
  };
  for (Case& c : cases) {
    int id = static_cast<int>(Real("ds_map_create", {}));
    for (auto& [k, v] : c.entries) {
      // The handler is called directly with an argument array of id, key and value.
      Value call[3] = {Value_Real(id), k.v, v.v};
      Value r{};
      DsHandler("ds_map_add")(r, nullptr, nullptr, 3, call);
      Value_Free(&k.v);
      Value_Free(&v.v);
    }
    EXPECT_EQ(Text("ds_map_write", {id}), c.text);
    // Reading the written text into a fresh map returns 1 and writes back identical text,
    // including the empty case.
    int back = static_cast<int>(Real("ds_map_create", {}));
    EXPECT_EQ(Real("ds_map_read", {back, c.text}), 1);
    EXPECT_EQ(Text("ds_map_write", {back}), c.text);
  }
  // Two entries in map order, then reading replaces what was there.
  Real("ds_map_create", {});
  // Each of the six cases made two maps, ids 0 through 11, so this map is 12.
  int id = 12;
  Real("ds_map_add", {id, "x", "y"});
  // Reading replaces the existing "x" entry with the two entries from the text.
  Real("ds_map_read", {id, "1:61:3FF0,0:4000:4008"});
  EXPECT_EQ(Real("ds_map_size", {id}), 2);
  EXPECT_EQ(Any("ds_map_find_value", {id, "a"}), "1");
  EXPECT_EQ(Any("ds_map_find_value", {id, 2}), "3");
  EXPECT_EQ(Any("ds_map_find_value", {id, "x"}), "0");
}

// Each case replaces the map's contents and still returns 1. Entries before the first malformed
// part are kept and nothing after it is read. A trailing comma, lowercase hex, a missing field, an
// extra colon and a 17-digit field all stop the reading.
TEST_F(DsMaps, MalformedTextStopsReading) {
  struct Case {
    const char* text;
    int entries;
  } cases[] = {
      {"1:61:3FF0,", 1}, {"1:61:3FF0,9:00:00", 1}, {"1:6:3FF0", 0},   {"1:61:3ff0", 0},
      {"1:61", 0},        {"x", 0},                {"1:61:3FF0:", 0}, {"0:11223344556677889:0", 0},
      {",,,", 0},         {"3:ZZ:00", 0},          {"0:3FF:1", 1},
  };
  Real("ds_map_create", {});
  for (const Case& c : cases) {
    EXPECT_EQ(Real("ds_map_read", {0, c.text}), 1) << c.text;
    EXPECT_EQ(Real("ds_map_size", {0}), c.entries) << c.text;
  }
  EXPECT_EQ(Real("ds_map_exists", {0, 1}), 1);  // "3FF" fills from the top: the key 1
}

using DsGrids = DsTest;

// Renders a grid row by row, with cells separated by spaces and each row ending in a newline.
std::string GridText(int id) {
  std::string s;
  int w = static_cast<int>(Real("ds_grid_width", {id})), h = static_cast<int>(Real("ds_grid_height", {id}));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) s += (x ? " " : "") + Any("ds_grid_get", {id, x, y});
    s += "\n";
  }
  return s;
}

TEST_F(DsGrids, RegionsAreClippedAtTheEdges) {
  // Region corners may come in either order and are clipped to the 4x3 grid.
  Real("ds_grid_create", {4, 3});
  Real("ds_grid_set_region", {0, 3, -5, 2, 1, 7});  // columns 2..3, rows 0..1
  Real("ds_grid_add_region", {0, -9, 2, 9, 9, 1});   // the whole last row
  Real("ds_grid_multiply_region", {0, 2, 0, 2, 2, 3});
  // Column 2 is multiplied by 3: 7 becomes 21 in rows 0 and 1, and the 1 in row 2 becomes 3.
  EXPECT_EQ(GridText(0), "0 0 21 7\n0 0 21 7\n1 1 3 1\n");
  // The sum is 28 + 28 + 6 = 62. The mean of row 2 is 6 / 4 = 1.5.
  EXPECT_EQ(Real("ds_grid_get_sum", {0, -1, -1, 10, 10}), 62);
  EXPECT_EQ(Real("ds_grid_get_max", {0, 0, 0, 3, 2}), 21);
  EXPECT_EQ(Real("ds_grid_get_min", {0, 3, 0, 3, 2}), 1);
  EXPECT_EQ(Real("ds_grid_get_mean", {0, 0, 2, 3, 2}), 1.5);
  // A region entirely outside the grid sums and averages to 0.
  EXPECT_EQ(Real("ds_grid_get_sum", {0, 5, 5, 9, 9}), 0);   // nothing inside
  EXPECT_EQ(Real("ds_grid_get_mean", {0, 5, 5, 9, 9}), 0);
  // 7 is first found at column 3, row 0. A value that is absent gives -1 for both coordinates.
  EXPECT_EQ(Real("ds_grid_value_exists", {0, 0, 0, 3, 2, 7}), 1);
  EXPECT_EQ(Real("ds_grid_value_x", {0, 0, 0, 3, 2, 7}), 3);
  EXPECT_EQ(Real("ds_grid_value_y", {0, 0, 0, 3, 2, 7}), 0);
  EXPECT_EQ(Real("ds_grid_value_x", {0, 0, 0, 3, 2, 8}), -1);
  EXPECT_EQ(Real("ds_grid_value_y", {0, 0, 0, 3, 2, 8}), -1);
  EXPECT_EQ(Real("ds_grid_value_exists", {0, 0, 0, 1, 1, 7}), 0);
}

TEST_F(DsGrids, DisksCoverCellsWithinTheRadius) {
  Real("ds_grid_create", {5, 5});
  // Radius 1 around (2,2) covers only the four neighbours and the centre; the diagonals at
  // distance √2 fall outside.
  Real("ds_grid_set_disk", {0, 2, 2, 1, 1});
  EXPECT_EQ(GridText(0), "0 0 0 0 0\n0 0 1 0 0\n0 1 1 1 0\n0 0 1 0 0\n0 0 0 0 0\n");
  // Radius 1.5 at the corner covers (0,0), (1,0), (0,1) and (1,1), because √2 is about 1.41.
  Real("ds_grid_add_disk", {0, 0, 0, 1.5, 2});  // clipped at the corner
  EXPECT_EQ(GridText(0), "2 2 0 0 0\n2 2 1 0 0\n0 1 1 1 0\n0 0 1 0 0\n0 0 0 0 0\n");
  Real("ds_grid_multiply_disk", {0, 2, 2, 1, 10});
  // The five cross cells go from 1 to 10, giving sum 50 and mean 10.
  EXPECT_EQ(Real("ds_grid_get_disk_sum", {0, 2, 2, 1}), 50);
  EXPECT_EQ(Real("ds_grid_get_disk_mean", {0, 2, 2, 1}), 10);
  // Radius 2 from (0,0) holds the 2s and some 0 cells, so the max is 2 and the min is 0.
  EXPECT_EQ(Real("ds_grid_get_disk_max", {0, 0, 0, 2}), 2);
  EXPECT_EQ(Real("ds_grid_get_disk_min", {0, 0, 0, 2}), 0);
  // Radius 0.5 covers only cell (1,1), which holds 2.
  EXPECT_EQ(Real("ds_grid_value_disk_exists", {0, 1, 1, 0.5, 2}), 1);
  EXPECT_EQ(Real("ds_grid_value_disk_x", {0, 4, 4, 10, 10}), 1);  // column 1 reaches 10 first, at row 2
  EXPECT_EQ(Real("ds_grid_value_disk_y", {0, 4, 4, 10, 10}), 2);
  // A disk centred wholly outside the grid finds nothing.
  EXPECT_EQ(Real("ds_grid_value_disk_exists", {0, -5, -5, 1, 2}), 0);
  // A huge radius covers the whole grid: 4 + 14 + 30 + 10 = 58.
  EXPECT_EQ(Real("ds_grid_get_disk_sum", {0, 100, 100, 1e300}), 58);
}

TEST_F(DsGrids, CellOperationsAndOutOfBoundsLines) {
  Real("ds_grid_create", {2, 2});
  Real("ds_grid_set", {0, 0, 0, 5});
  // Adding a string to a string concatenates. Multiplying a string cell, or multiplying by a
  // string, leaves the cell as it was.
  Real("ds_grid_add", {0, 0, 0, "s"});  // a string onto a real replaces it
  EXPECT_EQ(Any("ds_grid_get", {0, 0, 0}), "\"s\"");
  Real("ds_grid_add", {0, 0, 0, "t"});
  EXPECT_EQ(Any("ds_grid_get", {0, 0, 0}), "\"st\"");
  Real("ds_grid_multiply", {0, 0, 0, 3});  // unchanged
  EXPECT_EQ(Any("ds_grid_get", {0, 0, 0}), "\"st\"");
  Real("ds_grid_set", {0, 1, 0, 4});
  Real("ds_grid_multiply", {0, 1, 0, "x"});  // unchanged
  // 4 × 2.5 = 10.
  Real("ds_grid_multiply", {0, 1, 0, 2.5});
  EXPECT_EQ(Any("ds_grid_get", {0, 1, 0}), "10");
  EXPECT_EQ(Any("ds_grid_set_pre", {0, 1, 1, 6}), "6");
  EXPECT_EQ(Any("ds_grid_set_post", {0, 1, 1, 7}), "6");
  EXPECT_EQ(TakeConsole(), "");
  // Out-of-bounds writes print one console line each and raise no error. An out-of-bounds read
  // returns 0.
  Real("ds_grid_add", {0, 2, 0, 1});
  Real("ds_grid_set", {0, -1, 1, 1});
  Real("ds_grid_set_post", {0, 0, 5, 1});
  EXPECT_EQ(TakeConsole(),
            "Grid 0, index out of bounds writing [2,0] - size is [2,2]\n"
            "Grid 0, index out of bounds writing [-1,1] - size is [2,2]\n"
            "Grid 0, index out of bounds writing [0,5] - size is [2,2]\n");
  EXPECT_EQ(Any("ds_grid_get", {0, 5, 5}), "0");
  EXPECT_FALSE(Error_Occurred());
  // A long concatenation stops at 1023 bytes.
  std::string half(600, 'x');
  Real("ds_grid_set", {0, 0, 1, half});
  Real("ds_grid_add", {0, 0, 1, half});
  EXPECT_EQ(Text("ds_grid_get", {0, 0, 1}).size(), 1023u);
  // Max of a rectangle starting on a string: the largest string, reals ignored.
  Real("ds_grid_set", {0, 0, 0, "b"});
  Real("ds_grid_set", {0, 0, 1, "c"});
  EXPECT_EQ(Any("ds_grid_get_max", {0, 0, 0, 1, 1}), "\"c\"");
  // Min follows the same rule as max when the region starts on a string: "b" is smallest and the
  // reals 10 and 7 are skipped.
  EXPECT_EQ(Any("ds_grid_get_min", {0, 0, 0, 1, 1}), "\"b\"");
}

TEST_F(DsGrids, ResizeKeepsTheOverlapAndRefusesZero) {
  Real("ds_grid_create", {3, 2});
  Real("ds_grid_set_region", {0, 0, 0, 2, 1, 4});
  Real("ds_grid_set", {0, 2, 1, "z"});
  // Resizing from 3x2 to 2x3 keeps columns 0 and 1 of rows 0 and 1 and drops the "z" in column 2.
  // The new row 2 is zeros.
  Real("ds_grid_resize", {0, 2, 3});
  EXPECT_EQ(GridText(0), "4 4\n4 4\n0 0\n");
  // A zero dimension raises an error and leaves the width at 2.
  Real("ds_grid_resize", {0, 0, 3});
  EXPECT_TRUE(Error_Occurred());
  EXPECT_NE(Error_Last().find("Error: Can not resize a grid with a dimension of 0"), std::string::npos);
  EXPECT_EQ(Real("ds_grid_width", {0}), 2);
  // Clear fills every cell with the given value.
  Real("ds_grid_clear", {0, "c"});
  EXPECT_EQ(GridText(0), "\"c\" \"c\"\n\"c\" \"c\"\n\"c\" \"c\"\n");
}

TEST_F(DsGrids, HugeSizesAreRefusedAndEmptyOnesCostNothing) {
  Real("ds_grid_create", {2, 3});
  // Create refuses the size, returns -1 and reports. The failed resize leaves the existing grid's
  // height at 3.
  EXPECT_EQ(Real("ds_grid_create", {1e6, 1e6}), -1);
  EXPECT_TRUE(Reported(kDsTooLargeMessage));
  Real("ds_grid_resize", {0, 1e6, 1e6});
  EXPECT_TRUE(Reported(kDsTooLargeMessage));
  EXPECT_EQ(Real("ds_grid_height", {0}), 3);
  // A 2e9 by 0 grid has no cells, so creating it succeeds and a sum over it is 0.
  int wide = static_cast<int>(Real("ds_grid_create", {2e9, 0}));
  EXPECT_EQ(Real("ds_grid_get_sum", {wide, 0, 0, 2e9, 5}), 0);
  EXPECT_EQ(Text("ds_grid_write", {wide}), "59020000" "00943577" "00000000");
  Real("ds_list_create", {});
  // Setting index 1e9 is refused and the list stays empty.
  Real("ds_list_set", {0, 1e9, 1});
  EXPECT_TRUE(Reported(kDsTooLargeMessage));
  EXPECT_EQ(Real("ds_list_size", {0}), 0);
}

// Column 1 holds the keys b, 2, a and 1, and column 0 holds each row's original index.
TEST_F(DsGrids, SortPutsStringsBeforeRealsAndPermutesWholeRows) {
  Real("ds_grid_create", {2, 4});
  const Arg keys[] = {"b", 2, "a", 1};
  for (int y = 0; y < 4; ++y) {
    Value call[4] = {Value_Real(0), Value_Real(1), Value_Real(y), keys[y].v};
    Value r{};
    // The handler is called directly so that each key goes in as its own string or real Value.
    DsHandler("ds_grid_set")(r, nullptr, nullptr, 4, call);
    Real("ds_grid_set", {0, 0, y, y});
  }
  // The keys array is const, so its Values are freed through a cast.
  for (const Arg& k : keys) Value_Free(const_cast<Value*>(&k.v));
  Real("ds_grid_sort", {0, 1, 1});
  // Ascending puts strings first: a (row 2), b (row 0), then 1 (row 3) and 2 (row 1). Descending
  // gives the exact reverse.
  EXPECT_EQ(GridText(0), "2 \"a\"\n0 \"b\"\n3 1\n1 2\n");
  Real("ds_grid_sort", {0, 1, 0});
  EXPECT_EQ(GridText(0), "1 2\n3 1\n0 \"b\"\n2 \"a\"\n");
  Real("ds_grid_sort", {0, 2, 1});  // no such column: nothing
  EXPECT_EQ(GridText(0), "1 2\n3 1\n0 \"b\"\n2 \"a\"\n");
}

TEST_F(DsGrids, GridRegionsCopyBetweenAndWithinGrids) {
  Real("ds_grid_create", {4, 1});
  for (int x = 0; x < 4; ++x) Real("ds_grid_set", {0, x, 0, x + 1});
  // Within one grid, shifted right by one: the order keeps the source intact.
  Real("ds_grid_set_grid_region", {0, 0, 0, 0, 2, 0, 1, 0});
  EXPECT_EQ(GridText(0), "1 1 2 3\n");
  // Shifted left past the edge: the source start moves right.
  Real("ds_grid_set_grid_region", {0, 0, 0, 0, 3, 0, -2, 0});
  EXPECT_EQ(GridText(0), "2 3 2 3\n");
  Real("ds_grid_create", {2, 2});
  Real("ds_grid_clear", {1, 10});
  // Only destination column 3 fits, and it receives source cell (0,0): 3 + 10 = 13.
  Real("ds_grid_add_grid_region", {0, 1, 0, 0, 1, 1, 3, 0});  // cut at the right edge
  EXPECT_EQ(GridText(0), "2 3 2 13\n");
  // Cell (0,0) becomes 2 × 10 = 20.
  Real("ds_grid_multiply_grid_region", {0, 1, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(GridText(0), "20 3 2 13\n");
  // The missing source grid 5 is reported.
  Real("ds_grid_set_grid_region", {0, 5, 0, 0, 1, 1, 0, 0});
  EXPECT_TRUE(Reported(kDsMissingMessage));
}

TEST_F(DsGrids, ShuffleMovesCellsOnlyInTwoDimensionalGrids) {
  // A single-row grid comes through the shuffle unchanged.
  Real("ds_grid_create", {5, 1});
  for (int x = 0; x < 5; ++x) Real("ds_grid_set", {0, x, 0, x});
  Real("ds_grid_shuffle", {0});
  EXPECT_EQ(GridText(0), "0 1 2 3 4\n");
  Real("ds_grid_create", {3, 3});
  for (int i = 0; i < 9; ++i) Real("ds_grid_set", {1, i % 3, i / 3, i});
  Random_SetSeed(7);
  Real("ds_grid_shuffle", {1});
  EXPECT_NE(GridText(1), "0 1 2\n3 4 5\n6 7 8\n");
  // The 3x3 shuffle changes the layout but keeps the cells 0 to 8, which sum to 36.
  EXPECT_EQ(Real("ds_grid_get_sum", {1, 0, 0, 2, 2}), 36);
}

TEST_F(DsGrids, ReleaseModeVariantsStayInsideTheGrid) {
  BuiltinHandler fastSet = nullptr, fastGet = nullptr;
  // Looks up the unchecked handlers for grid set and get in the release-variant table.
  for (const DsReleaseVariant& v : Ds_ReleaseVariants()) {
    if (std::string(v.name) == "ds_grid_set") fastSet = v.unchecked;
    if (std::string(v.name) == "ds_grid_get") fastGet = v.unchecked;
  }
  ASSERT_TRUE(fastSet && fastGet);
  Real("ds_grid_create", {2, 2});
  // Only (0,1,1) lies inside grid 0. Columns 2 and -1 are outside it, and grid 9 does not exist.
  for (auto [id, x, y] : {std::tuple{0, 1, 1}, {0, 2, 0}, {0, -1, 0}, {9, 0, 0}}) {
    Value call[4] = {Value_Real(id), Value_Real(x), Value_Real(y), Value_Real(5)};
    Value r{};
    fastSet(r, nullptr, nullptr, 4, call);
    // The same argument array is reused with count 3, so get reads only id, x and y. Its result
    // overwrites the set's.
    fastGet(r, nullptr, nullptr, 3, call);
    EXPECT_EQ(r.AsReal(), id == 0 && x == 1 && y == 1 ? 5 : 0);
  }
  // The unchecked calls print nothing, even for the out-of-range cases.
  EXPECT_EQ(TakeConsole(), "");
}

using DsNesting = DsTest;

TEST_F(DsNesting, DestroyingAListDestroysWhatItsMarksName) {
  Real("ds_list_create", {});  // 0
  Real("ds_map_create", {});   // 0
  Real("ds_list_create", {});  // 1
  // List 0 holds 0, 1 and 1. The first item is marked as map 0 and the second as list 1.
  Real("ds_list_add", {0, 0, 1, 1});
  EXPECT_EQ(Real("ds_list_mark_as_map", {0, 0}), 0);
  EXPECT_EQ(Real("ds_list_mark_as_list", {0, 1}), 1);
  Real("ds_map_add", {0, "inner", 5});
  // Destroying list 0 also destroys map 0 and list 1, which its marks name.
  Real("ds_list_destroy", {0});
  EXPECT_EQ(Real("ds_exists", {0, 1}), 0);
  EXPECT_EQ(Real("ds_exists", {1, 2}), 0);
  // ds_list_delete releases only the value.
  Real("ds_list_create", {});
  Real("ds_map_create", {});
  Real("ds_list_add", {0, 0});
  Real("ds_list_mark_as_map", {0, 0});
  Real("ds_list_delete", {0, 0});
  EXPECT_EQ(Real("ds_exists", {0, 1}), 1);
  // Copies share the nested structures.
  Real("ds_list_add", {0, 0});
  Real("ds_list_mark_as_map", {0, 0});
  Real("ds_list_create", {});
  // The copy and its source name the same map 0. Clearing the copy destroys the map even though
  // list 0 still holds its entry.
  Real("ds_list_copy", {1, 0});
  Real("ds_list_clear", {1});
  EXPECT_EQ(Real("ds_exists", {0, 1}), 0);
  EXPECT_EQ(Real("ds_list_size", {0}), 1);
}

TEST_F(DsNesting, MapsOwnTheirMarkedValuesAndCyclesEnd) {
  Real("ds_map_create", {});   // 0
  Real("ds_map_create", {});   // 1
  Real("ds_list_create", {});  // 0
  // Map 0 holds map 1, and map 1 holds list 0 and map 0 again. List 0 names itself.
  Real("ds_map_add_map", {0, "child", 1});
  Real("ds_map_add_list", {1, "list", 0});
  Real("ds_map_add_map", {1, "parent", 0});  // a cycle back to 0
  Real("ds_list_add", {0, 0});
  Real("ds_list_mark_as_list", {0, 0});  // the list names itself
  // Clearing map 0 destroys map 1 and list 0 through the chain, but map 0 survives, now empty.
  Real("ds_map_clear", {0});
  EXPECT_EQ(Real("ds_exists", {0, 1}), 1);
  EXPECT_EQ(Real("ds_map_size", {0}), 0);
  EXPECT_EQ(Real("ds_exists", {1, 1}), 0);
  EXPECT_EQ(Real("ds_exists", {0, 2}), 0);
  // A new self-naming list takes id 0. Clearing it leaves the list existing.
  Real("ds_list_create", {});
  Real("ds_list_add", {0, 0});
  Real("ds_list_mark_as_list", {0, 0});
  Real("ds_list_clear", {0});  // clearing a list that names itself keeps it
  EXPECT_EQ(Real("ds_exists", {0, 2}), 1);
  Real("ds_map_delete", {0, "none"});
  // Destroying map 0 leaves no maps.
  Real("ds_map_destroy", {0});
  EXPECT_EQ(Ds_LiveCount(DsKind::Map), 0);
}

TEST_F(DsNesting, AHundredThousandDeepChainIsDestroyedWithoutRecursion) {
  // Builds a chain of 100001 lists in which each holds the next as a marked value.
  int first = DsList_Create();
  int prev = first;
  for (int i = 0; i < 100000; ++i) {
    int next = DsList_Create();
    Value v = Value_Real(next);
    v.kind |= kValueMarkNestedList;
    DsList_AddValue(prev, v);
    prev = next;
  }
  // Destroying the head must free the whole chain. A live count of 0 shows all 100001 lists are
  // gone.
  Real("ds_list_destroy", {first});
  EXPECT_EQ(Ds_LiveCount(DsKind::List), 0);
}

TEST(DsMemory, EverythingIsFreedAtShutdown) {
  // Plain TEST: shutdown first empties every table, so the block count is a baseline.
  Ds_Shutdown();
  int64_t blocks = Mem_GetStats().blocksInUse;
  Real("ds_list_create", {});
  Real("ds_list_add", {0, "text", 1});
  Real("ds_map_create", {});
  for (int i = 0; i < 100; ++i) Real("ds_map_add", {0, "k" + std::to_string(i), "v"});
  Real("ds_grid_create", {10, 10});
  Real("ds_grid_clear", {0, "cell"});
  Real("ds_stack_create", {});
  Real("ds_stack_push", {0, "a"});
  Real("ds_queue_create", {});
  Real("ds_queue_enqueue", {0, "a"});
  Real("ds_priority_create", {});
  Real("ds_priority_add", {0, "a", "b"});
  // json_decode builds its own nested structures, which shutdown must also free.
  Real("json_decode", {"{\"a\":[1,{\"b\":\"c\"}]}"});
  EXPECT_GT(Mem_GetStats().blocksInUse, blocks);
  Ds_Shutdown();
  // The second shutdown returns memory to exactly the baseline block count.
  EXPECT_EQ(Mem_GetStats().blocksInUse, blocks);
}

}  // namespace
