// error_occurred and error_last: game code reads and clears the error report's
// state through them, so a game running under -noerrors can see what went wrong.
#include "code/error_report.h"
#include "core/numeric.h"
#include "value/text.h"
#include "value/value.h"
#include "variable/variable.h"

void Error_BindVariables() {
  Variable_BindBuiltin(
      "error_occurred",
      [](CInstance*, int32_t, Value* out) {
        *out = Value_Real(Error_Occurred() ? 1 : 0);
        return true;
      },
      [](CInstance*, int32_t, const Value* v) {
        Error_SetOccurred(RoundToInt32(v->AsReal()) != 0);
        return true;
      });
  Variable_BindBuiltin(
      "error_last",
      [](CInstance*, int32_t, Value* out) {
        *out = Value_String(Error_Last().c_str());
        return true;
      },
      [](CInstance*, int32_t, const Value* v) {
        Error_SetLast(Value_ToStdString(v));
        return true;
      });
}
