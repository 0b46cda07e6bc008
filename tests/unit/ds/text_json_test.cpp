// The hexadecimal text forms, their readers on bad input, and JSON.
#include <string>
#include <vector>

#include "support.h"

namespace {

// Calls with one raw Value after the id (for values game code cannot spell in an Arg).
void CallWithValue(const char* name, double id, const Value& v) {
  // Only the result is freed here, so v stays the caller's to free, as the array case does with
  // arr after its call.
  Value call[2] = {Value_Real(id), v};
  Value r{};
  DsHandler(name)(r, nullptr, nullptr, 2, call);
  Value_Free(&r);
}

// Writes the four bytes of v lowest first in upper-case hex, the layout of every 32-bit word in
// these texts; 301 is 0x12D, so it gives "2D010000", the list header.
std::string Hex32(uint32_t v) {
  char b[9];
  std::snprintf(b, sizeof b, "%02X%02X%02X%02X", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
  return b;
}
// A real's whole record: a zero kind word, then sixteen digits for the eight bytes of the double,
// here for 0 and for 1.
const std::string kReal0 = "00000000" "0000000000000000";
const std::string kReal1 = "00000000" "000000000000F03F";

using DsTextForms = DsTest;

// Tables start empty after SetUp, so each kind's first structure gets id 0 and the second list
// below gets id 1; the expected texts pin every writer byte for byte.
TEST_F(DsTextForms, OneLiteralTextPerKind) {
  Real("ds_stack_create", {});
  // The text lists 1 and then "ab", the push order, after the header and a count of 2; a text
  // record is kind word 1, a length and the bytes.
  Real("ds_stack_push", {0, 1, "ab"});
  EXPECT_EQ(Text("ds_stack_write", {0}), "65000000" "02000000" + kReal1 + "01000000" "02000000" "6162");

  Real("ds_queue_create", {});
  Real("ds_queue_enqueue", {0, 5, 1});
  Real("ds_queue_dequeue", {0});
  // The dequeued 5 leaves a zero record in the first slot and 1 sits in the second; with the loop
  // the text holds sixteen slot records.
  std::string queue = "C9000000" "02000000" "01000000" "10000000" + kReal0 + kReal1;
  for (int i = 2; i < 16; ++i) queue += kReal0;
  EXPECT_EQ(Text("ds_queue_write", {0}), queue);

  Real("ds_list_create", {});
  Real("ds_list_add", {0, 2, "x", 7});
  Real("ds_list_mark_as_list", {0, 2});
  // Undefined has no Arg form, so it goes in raw and makes the count word 4.
  CallWithValue("ds_list_add", 0, Value_Undefined());
  EXPECT_EQ(Text("ds_list_write", {0}),
            "2D010000" "04000000" "00000000" "0000000000000040" "01000000" "01000000" "78" "00000040" "05000000");

  Real("ds_priority_create", {});
  Real("ds_priority_add", {0, "v", 3});
  EXPECT_EQ(Text("ds_priority_write", {0}), "F5010000" "01000000" "00000000" "0000000000000840" "01000000" "01000000" "76");

  Real("ds_grid_create", {2, 2});
  // Unset cells are written as zero records, giving 0, 1, "a", 0 in that order.
  Real("ds_grid_set", {0, 1, 0, "a"});
  Real("ds_grid_set", {0, 0, 1, 1});
  // Column by column: (0,0), (0,1), (1,0), (1,1).
  EXPECT_EQ(Text("ds_grid_write", {0}),
            "59020000" "02000000" "02000000" + kReal0 + kReal1 + "01000000" "01000000" "61" + kReal0);

  // An array: its rows, each with its length and values.
  Value arr{};
  Value one = Value_Real(1), text = Value_String("q");
  Value_Assign(&arr, &one, 0);
  Value_Assign(&arr, &text, ArrayIndex_Make(1, 1));
  Real("ds_list_create", {});
  CallWithValue("ds_list_add", 1, arr);
  // Row 1 has length 2 because its column 0 was never set and is written as a zero record before
  // "q".
  EXPECT_EQ(Text("ds_list_write", {1}), "2D010000" "01000000" "02000000" "02000000" "01000000" + kReal1 +
                                            "02000000" + kReal0 + "01000000" "01000000" "71");
  Value_Free(&arr);
  Value_Free(&text);
}

// Fills id 0, writes it, reads the text into a new id 1 and writes that; equal texts show the read
// loses nothing, a UTF-8 character and 1e300 included.
TEST_F(DsTextForms, EveryKindRoundTrips) {
  struct Kind {
    const char* create;
    const char* fill;
    std::vector<Arg> args;
    const char* write;
    const char* read;
  } kinds[] = {
      {"ds_stack_create", "ds_stack_push", {0, 1.5, "s", -2}, "ds_stack_write", "ds_stack_read"},
      {"ds_queue_create", "ds_queue_enqueue", {0, "a", 3, "b"}, "ds_queue_write", "ds_queue_read"},
      {"ds_list_create", "ds_list_add", {0, 0.1, "text with \xC3\xA9", 1e300}, "ds_list_write", "ds_list_read"},
      {"ds_priority_create", "ds_priority_add", {0, "p", 4}, "ds_priority_write", "ds_priority_read"},
  };
  for (Kind& k : kinds) {
    Real(k.create, {});
    Real(k.create, {});
    // k.args is moved out, so each row of kinds can be used only once.
    Value r = Call(k.fill, std::move(k.args));
    Value_Free(&r);
    std::string text = Text(k.write, {0});
    EXPECT_EQ(Real(k.read, {1, text}), 1) << k.read;
    EXPECT_EQ(Text(k.write, {1}), text) << k.write;
    // Lower-case digits read too.
    std::string lower = text;
    // The unsigned char cast keeps std::tolower defined for the UTF-8 bytes above 127.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(Real(k.read, {1, lower}), 1);
    EXPECT_EQ(Text(k.write, {1}), text);
  }
  // The read must resize the 1 by 1 target to the 3 by 2 source, as the width and the corner cell
  // checked below show.
  Real("ds_grid_create", {3, 2});
  Real("ds_grid_set", {0, 2, 1, "corner"});
  Real("ds_grid_create", {1, 1});
  EXPECT_EQ(Real("ds_grid_read", {1, Text("ds_grid_write", {0})}), 1);
  EXPECT_EQ(Real("ds_grid_width", {1}), 3);
  EXPECT_EQ(Any("ds_grid_get", {1, 2, 1}), "\"corner\"");
  EXPECT_EQ(Text("ds_grid_write", {1}), Text("ds_grid_write", {0}));
}

// Each case reads into a list holding only 7: a result of 0 leaves the 7, while 1 replaces it with
// whatever could be read, even from a text that ends early.
TEST_F(DsTextForms, BadTextGivesAClearResult) {
  const std::string head = "2D010000";
  struct Case {
    std::string text;
    double result;
    const char* contents;  // the list after the read
  } cases[] = {
      {"", 0, "7"},
      {"2D01", 0, "7"},                                         // truncated header
      {"65000000" "00000000", 0, "7"},                          // a stack's header
      {head, 1, ""},                                            // count past the end: 0
      {head + "01000000" "00000000", 1, "0"},                   // value past the end: zeros
      {head + "01000000" + kReal1 + "0", 1, "1"},               // odd length: the last digit is dropped
      {head + "01000000" "ZZ" + kReal1, 1, "0"},                // non-hex: the text ends there
      {head + "FFFFFF7F", 0, "7"},                              // huge count
      {head + "10000000" + kReal1, 0, "7"},                     // more values announced than could follow
      {head + "FFFFFFFF", 1, ""},                               // negative count: none
      {head + "01000000" "01000000" "FFFFFF7F" "6162", 1, "ab"},  // huge text length: what is there
      {head + "01000000" "01000000" "04000000" "61006263", 1, "a"},
      {head + "01000000" "02000000" "FFFFFF7F", 0, "7"},        // huge row count
      {head + "01000000" "07000000", 1, "undefined"},           // unknown kind word
  };
  Real("ds_list_create", {});
  for (const Case& c : cases) {
    Real("ds_list_clear", {0});
    Real("ds_list_add", {0, 7});
    EXPECT_EQ(Real("ds_list_read", {0, c.text}), c.result) << c.text;
    std::string got;
    for (int i = 0; i < Real("ds_list_size", {0}); ++i) {
      Value v = Call("ds_list_find_value", {0, i});
      // Texts come from v.text unquoted, as a C string, so one with a zero byte inside shows only
      // up to it; numbers go through Shown.
      got += v.IsUndefined() ? "undefined" : v.IsString() ? v.text : Shown(v);
      Value_Free(&v);
    }
    EXPECT_EQ(got, c.contents) << c.text;
  }
  // Arrays nested deeper than the writer ever goes are refused.
  std::string deep = head + "01000000";
  // Each step is an array kind word, one row and a row length of 1, so each row's only value is
  // the next array, 600 levels down.
  for (int i = 0; i < 600; ++i) deep += "02000000" "01000000" "01000000";
  EXPECT_EQ(Real("ds_list_read", {0, deep}), 0);
  // Grids and queues with impossible sizes.
  Real("ds_grid_create", {1, 1});
  EXPECT_EQ(Real("ds_grid_read", {0, "59020000" "FFFF0000" "FFFF0000"}), 0);
  EXPECT_EQ(Real("ds_grid_read", {0, "59020000" "FFFFFFFF" "01000000"}), 0);
  EXPECT_EQ(Real("ds_grid_width", {0}), 1);
  Real("ds_queue_create", {});
  // Only the last of these queue texts is accepted; the dequeue then yields 1 from its second
  // slot.
  EXPECT_EQ(Real("ds_queue_read", {0, "C9000000" "01000000" "02000000" "02000000" + kReal0 + kReal0}), 0);
  EXPECT_EQ(Real("ds_queue_read", {0, "C9000000" "03000000" "00000000" "02000000" + kReal0 + kReal0}), 0);
  EXPECT_EQ(Real("ds_queue_read", {0, "C9000000" "02000000" "01000000" "02000000" + kReal0 + kReal1}), 1);
  EXPECT_EQ(Any("ds_queue_dequeue", {0}), "1");
  Real("ds_stack_create", {});
  EXPECT_EQ(Real("ds_stack_read", {0, 5}), 0);  // not a text
  EXPECT_EQ(Hex32(301), "2D010000");
}

using DsJson = DsTest;

std::string DefaultOf(int map) {
  const Value* v = DsMap_FindValue(map, "default");
  return v ? Shown(*v) : "<none>";
}

// Input that is not an object is stored under "default" of a new map; a top-level array becomes a
// list held there with the nested-list mark.
TEST_F(DsJson, DecodeWrapsWhatIsNotAnObject) {
  int m = static_cast<int>(Real("json_decode", {"[1,2]"}));
  ASSERT_GE(m, 0);
  const Value* v = DsMap_FindValue(m, "default");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->kind, kValueMarkNestedList);
  int list = static_cast<int>(v->real);
  EXPECT_EQ(Real("ds_list_size", {list}), 2);
  EXPECT_EQ(Any("ds_list_find_value", {list, 1}), "2");
  // The built-in reads the marked entry as the plain list id, which Shown prints like
  // std::to_string.
  EXPECT_EQ(Any("ds_map_find_value", {m, "default"}), std::to_string(list));  // read plainly

  struct Case {
    Arg arg;
    const char* want;  // the default key, or "-1" for a failed decode
  } cases[] = {
      {"hello", "\"hello\""},
      {"  hello world \n", "\"hello world\""},
      {3, "\"3.00\""},
      {-0.125, "\"-0.12\""},  // printf rounding of the exact binary value
      {"{ bad }", "\"{ bad }\""},
      {"{\"a\":\"b\"", "-1"},  // not an object, and quotes spoil the wrapping
      {"\"quoted\"", "-1"},
      {"", "\"\""},
      {"[1,2", "\"[1,2\""},
  };
  for (Case& c : cases) {
    // Arg has no destructor, so the test frees c.arg.v itself after rebuilding the call from it.
    bool text = c.arg.v.IsString();
    std::string shown = text ? c.arg.v.text : "number";
    double id = text ? Real("json_decode", {c.arg.v.text}) : Real("json_decode", {c.arg.v.real});
    Value_Free(&c.arg.v);
    if (std::string(c.want) == "-1") {
      EXPECT_EQ(id, -1) << shown;
    } else {
      ASSERT_GE(id, 0) << shown;
      EXPECT_EQ(DefaultOf(static_cast<int>(id)), c.want) << shown;
    }
  }
}

// Objects become maps and arrays become lists, each held with a mark; true, false and null read
// back as 1, 0 and 0.
TEST_F(DsJson, NestedDataBecomesMarkedStructures) {
  int m = static_cast<int>(Real("json_decode", {R"({"b": {"c": [true, false, null, 1.5, "s", [7]]}, "a": 12345678901})"}));
  EXPECT_EQ(Real("ds_map_size", {m}), 2);
  // %g keeps six significant digits.
  EXPECT_EQ(Any("ds_map_find_value", {m, "a"}), "1.23457e+10");
  const Value* b = DsMap_FindValue(m, "b");
  ASSERT_TRUE(b && b->kind == kValueMarkNestedMap);
  const Value* c = DsMap_FindValue(static_cast<int>(b->real), "c");
  ASSERT_TRUE(c && c->kind == kValueMarkNestedList);
  int list = static_cast<int>(c->real);
  std::string got;
  for (int i = 0; i < 6; ++i) got += Any("ds_list_find_value", {list, i}) + " ";
  // The inner [7] becomes a list with the next id, held in its parent with a nested-list mark.
  EXPECT_EQ(got, "1 0 0 1.5 \"s\" " + std::to_string(list + 1) + " ");
  EXPECT_EQ(DsList_Get(list, 5)->kind, kValueMarkNestedList);
  EXPECT_EQ(Ds_LiveCount(DsKind::List), 2);
  // Destroying the top map frees every marked child: the map under "b" and both lists.
  Real("ds_map_destroy", {m});
  EXPECT_EQ(Ds_LiveCount(DsKind::List), 0);
  EXPECT_EQ(Ds_LiveCount(DsKind::Map), 0);
}

// No map exists yet in this test, so ids 0 and -1 both encode as empty texts.
TEST_F(DsJson, EncodeFollowsMapOrderAndMarks) {
  EXPECT_EQ(Text("json_encode", {0}), "");
  EXPECT_EQ(Text("json_encode", {-1}), "");
  int m = DsMap_Create();
  int inner = DsMap_Create();
  int list = DsList_Create();
  DsList_AddReal(list, 1);
  DsList_AddText(list, "y");
  DsMap_SetText(inner, "t", "quote\" and \\ and \n");
  DsMap_SetList(m, "list", list);
  DsMap_SetMap(m, "map", inner);
  Real("ds_map_add", {m, 2.7, 0.5});
  Real("ds_map_add", {m, "gone", 0});
  // Adding a map under an existing key leaves its plain 0, as the expected text shows.
  Real("ds_map_add_map", {m, "gone", 0});
  std::string json = Text("json_encode", {m});
  int back = static_cast<int>(Real("json_decode", {json}));
  EXPECT_EQ(Text("json_encode", {back}), json);
  // Keys come out newest first, the real key 2.7 as "2", whole reals with ".0", and quote,
  // backslash and newline escaped.
  EXPECT_EQ(json, "{ \"gone\": 0.0, \"2\": 0.5, \"map\": { \"t\": \"quote\\\" and \\\\ and \\n\" }, \"list\": [ 1.0, \"y\" ] }");
  // A mark naming nothing is null.
  DsMap_SetMap(m, "dead", 99);
  json = Text("json_encode", {m});
  EXPECT_NE(json.find("\"2\": 0.5"), std::string::npos) << json;
  EXPECT_NE(json.find("\"dead\": null"), std::string::npos) << json;
  EXPECT_NE(json.find("\"t\": \"quote\\\" and \\\\ and \\n\""), std::string::npos) << json;
  // A map naming itself ends in null instead of recursing.
  DsMap_SetMap(inner, "self", inner);
  std::string cyclic = Text("json_encode", {inner});
  EXPECT_NE(cyclic.find("\"self\": null"), std::string::npos) << cyclic;
}

TEST_F(DsJson, HostileInputStaysBounded) {
  // 100,000 arrays deep: not an object, wrapped as a text.
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  int m = static_cast<int>(Real("json_decode", {deep}));
  ASSERT_GE(m, 0);
  // 100,000 brackets each way give 200,000 characters, all kept.
  EXPECT_EQ(Text("ds_map_find_value", {m, "default"}).size(), 200000u);
  // 100,000 objects deep: the parser's depth limit refuses it.
  std::string objects;
  for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
  objects += "1" + std::string(100000, '}');
  EXPECT_EQ(Real("json_decode", {objects}), -1);
}

TEST_F(DsJson, InvalidUtf8PassesThrough) {
  // Invalid UTF-8 passes through as bytes.
  int u = static_cast<int>(Real("json_decode", {"{\"s\":\"\xFF\xFE\x80\"}"}));
  EXPECT_EQ(Text("ds_map_find_value", {u, "s"}), "\xFF\xFE\x80");
  EXPECT_EQ(Text("json_encode", {u}), "{ \"s\": \"\xFF\xFE\x80\" }");
}

TEST_F(DsJson, AHundredMegabyteText) {
  // A 100 MB text.
  std::string big = "{\"s\":\"" + std::string(100u << 20, 'x') + "\"}";
  int b = static_cast<int>(Real("json_decode", {big}));
  big.clear();
  // clear alone keeps the capacity; shrink_to_fit releases the input before the check.
  big.shrink_to_fit();
  // A failed decode or a missing key gives 0 and fails the check instead of dereferencing null.
  EXPECT_EQ(DsMap_FindValue(b, "s") ? std::strlen(DsMap_FindValue(b, "s")->text) : 0u, 100u << 20);
  Real("ds_map_destroy", {b});
}

}  // namespace
