// asset_get_index and asset_get_type: names of assets and constants to numbers.
#include "code/constants.h"
#include "value/builtin.h"

namespace {
// Asset names win over constants, and a String constant is copied as a String; a wrong argument
// count, a non-string or an unknown name gives -1.
void F_asset_get_index(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  result = Value_Real(-1);
  if (argc != 1 || !args[0].IsString()) return;
  const char* name = args[0].AsText() ? args[0].AsText() : "";
  int32_t index = -1;
  if (Asset_Find(name, &index) != AssetKind::Unknown) {
    result = Value_Real(index);
  } else if (const Value* c = Constant_Find(name)) {
    // The result is reset to zero before Value_Copy writes into it.
    result = Value_Zero();
    Value_Copy(&result, c);
  }
}

void F_asset_get_type(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  result = Value_Real(-1);
  if (argc != 1 || !args[0].IsString()) return;
  // No index is wanted here, so nullptr is passed and only the kind found becomes the result as a
  // number.
  result = Value_Real(static_cast<double>(Asset_Find(args[0].AsText() ? args[0].AsText() : "", nullptr)));
}

const BuiltinDef kBuiltins[] = {
    {"asset_get_index", F_asset_get_index, 1},
    {"asset_get_type", F_asset_get_type, 1},
};
}  // namespace

std::span<const BuiltinDef> Constant_Builtins() { return kBuiltins; }
