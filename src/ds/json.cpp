// JSON text to maps and lists and back, on json-c.
#include <json-c/json.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "core/numeric.h"
#include "ds/ds.h"
#include "value/nesting.h"

namespace {

// --- Decoding -------------------------------------------------------------------

int32_t BuildMap(json_object* obj);
int32_t BuildList(json_object* arr);

// The value stored for one JSON value; nested objects and arrays become new
// structures named by marked reals.
Value ToValue(json_object* j) {
  // Objects and arrays are built recursively into new structures, and the returned real holds the
  // new structure's id with a mark bit in its kind; EncodeValue later reads that mark to write the
  // structure back as nested JSON.
  switch (json_object_get_type(j)) {
    case json_type_object: {
      Value v = Value_Real(BuildMap(j));
      v.kind |= kValueMarkNestedMap;
      return v;
    }
    case json_type_array: {
      Value v = Value_Real(BuildList(j));
      v.kind |= kValueMarkNestedList;
      return v;
    }
    // Booleans become the reals 1 and 0, and JSON integers are read as 64-bit values and then
    // stored as the nearest double.
    case json_type_boolean: return Value_Real(json_object_get_boolean(j) ? 1 : 0);
    case json_type_int: return Value_Real(static_cast<double>(json_object_get_int64(j)));
    case json_type_double: return Value_Real(json_object_get_double(j));
    case json_type_string: return Value_String(json_object_get_string(j));
    case json_type_null:
    // Null and any other type become a default Value.
    default: return Value{};
  }
}

// Each member is converted and appended, and the temporaries are freed afterwards because Append
// copies both key and value. The new map's id is returned to the caller.
int32_t BuildMap(json_object* obj) {
  int32_t id = DsMap_Create();
  CDS_Map* m = Ds_GetMap(id);
  json_object_object_foreach(obj, key, member) {
    Value k = Value_String(key);
    Value v = ToValue(member);
    if (!m->Find(k)) m->Append(k, v);  // a repeated key keeps the first
    Value_Free(&k);
    Value_Free(&v);
  }
  return id;
}

int32_t BuildList(json_object* arr) {
  int32_t id = DsList_Create();
  CDS_List* l = Ds_GetList(id);
  // Array order is kept, so index i of the JSON array becomes item i of the list.
  size_t n = json_object_array_length(arr);
  for (size_t i = 0; i < n; ++i) {
    Value v = ToValue(json_object_array_get_idx(arr, i));
    l->Add(v);
    Value_Free(&v);
  }
  return id;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

json_object* ParseObject(std::string_view text) {
  // The length is passed to json-c as an int, so longer texts are refused rather than narrowed.
  if (text.size() > static_cast<size_t>(INT32_MAX)) return nullptr;
  json_tokener* tok = json_tokener_new();
  if (!tok) return nullptr;
  json_object* j = json_tokener_parse_ex(tok, text.data(), static_cast<int>(text.size()));
  // A tree that comes with a parse error is released, so only a fully successful parse survives.
  if (json_tokener_get_error(tok) != json_tokener_success && j) {
    json_object_put(j);
    j = nullptr;
  }
  json_tokener_free(tok);
  // Only a top-level object is returned, e.g. the text 5 parses but yields nullptr, so every
  // non-null result can go straight to BuildMap; the caller must release it.
  if (j && json_object_get_type(j) != json_type_object) {
    json_object_put(j);
    j = nullptr;
  }
  return j;
}

// --- Encoding -------------------------------------------------------------------

struct EncodePath {
  std::vector<std::pair<DsKind, int32_t>> open;  // structures being encoded
  // Entry is refused once kValueMaxNesting structures are open or when the same kind and id is
  // already open, so a map holding itself writes the inner reference as JSON null.
  bool Enter(DsKind kind, int32_t id) {
    if (open.size() >= static_cast<size_t>(kValueMaxNesting)) return false;
    for (const auto& p : open)
      if (p.first == kind && p.second == id) return false;  // nested in itself
    open.emplace_back(kind, id);
    return true;
  }
  // Every successful Enter must be paired with one Leave.
  void Leave() { open.pop_back(); }
};

json_object* EncodeMap(int32_t id, EncodePath& path);
json_object* EncodeList(int32_t id, EncodePath& path);

json_object* EncodeValue(const Value& v, EncodePath& path, ValueNestingGuard& arrays) {
  if (v.IsReal() && (v.kind & (kValueMarkNestedMap | kValueMarkNestedList))) {
    // The real is rounded back to the structure id; an id naming no structure encodes as JSON
    // null.
    int32_t id = RoundToInt32(v.real);
    return v.kind & kValueMarkNestedMap ? EncodeMap(id, path) : EncodeList(id, path);
  }
  // Kinds are compared exactly, so marked reals never reach these branches; undefined and other
  // kinds fall through to JSON null.
  if (v.kind == static_cast<uint32_t>(ValueKind::Real)) return json_object_new_double(v.real);
  if (v.kind == static_cast<uint32_t>(ValueKind::String)) return json_object_new_string(v.text ? v.text : "");
  if (v.kind == static_cast<uint32_t>(ValueKind::Array)) {
    json_object* out = json_object_new_array();
    const ValueArray* a = v.array;
    // No storage, or a refused nesting, gives an empty JSON array.
    if (!a || !arrays.Enter(a)) return out;
    // One row is a flat array; several rows are an array of rows.
    auto row = [&](const ValueArrayRow& r) {
      json_object* items = json_object_new_array();
      for (int32_t c = 0; c < r.length; ++c) json_object_array_add(items, EncodeValue(r.items[c], path, arrays));
      return items;
    };
    // For example a one-row array of three items gives [a,b,c], two rows give [[..],[..]], and
    // zero rows give [].
    if (a->rowCount == 1) {
      json_object_put(out);
      out = row(a->rows[0]);
    } else {
      for (int32_t r = 0; r < a->rowCount; ++r) json_object_array_add(out, row(a->rows[r]));
    }
    arrays.Leave();
    return out;
  }
  return nullptr;  // JSON null
}

json_object* EncodeMap(int32_t id, EncodePath& path) {
  CDS_Map* m = Ds_GetMap(id);
  if (!m || !path.Enter(DsKind::Map, id)) return nullptr;
  json_object* obj = json_object_new_object();
  // Each map and list starts its own array guard; structure nesting is tracked separately in path.
  ValueNestingGuard arrays;
  for (const DsMapNode* n = m->First(); n; n = m->Next(n)) {
    std::string key = n->key.IsString() ? std::string(n->key.text ? n->key.text : "")
                                        : std::to_string(TruncToInt64(n->key.AsReal()));
    json_object_object_add(obj, key.c_str(), EncodeValue(n->value, path, arrays));
  }
  path.Leave();
  return obj;
}

json_object* EncodeList(int32_t id, EncodePath& path) {
  CDS_List* l = Ds_GetList(id);
  if (!l || !path.Enter(DsKind::List, id)) return nullptr;
  json_object* arr = json_object_new_array();
  ValueNestingGuard arrays;
  for (int32_t i = 0; i < l->count; ++i) json_object_array_add(arr, EncodeValue(l->items[i], path, arrays));
  path.Leave();
  return arr;
}

}  // namespace

// An unknown id gives an empty string. json-c keeps the text inside obj, so it is copied into the
// result before the tree is released.
std::string Json_EncodeMap(int32_t id) {
  if (!Ds_GetMap(id)) return std::string();
  EncodePath path;
  json_object* obj = EncodeMap(id, path);
  std::string text = json_object_to_json_string(obj);
  json_object_put(obj);
  return text;
}

// Blanks are trimmed before the text is classified. Object text is parsed as it stands, array text
// becomes the "default" member, and any other text becomes a string under "default". For example
// [1,2] yields a map whose "default" key holds a marked list id.
int32_t Json_DecodeText(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  std::string_view t = text.substr(b, e - b);
  json_object* obj;
  if (!t.empty() && t.front() == '{' && t.back() == '}')
    obj = ParseObject(t);
  else if (!t.empty() && t.front() == '[' && t.back() == ']')
    obj = ParseObject("{ \"default\" : " + std::string(t) + " }");
  else
    obj = ParseObject("{ \"default\" : \"" + std::string(t) + "\" }");
  // When that parse fails, e.g. for {bad} or for text containing a quote, the untrimmed text is
  // tried once more as a string, and -1 is returned if this also fails.
  if (!obj) obj = ParseObject("{ \"default\" : \"" + std::string(text) + "\" }");
  if (!obj) return -1;
  int32_t id = BuildMap(obj);
  // The built map holds copies, so the json-c tree can be released here.
  json_object_put(obj);
  return id;
}
