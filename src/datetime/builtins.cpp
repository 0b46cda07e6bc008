/*
 * Implements the script's date builtins and current-time variables over the datetime library. Date
 * values are reals counted in days, the fraction being the time of day, so spans scale a day
 * difference and date/time splits use trunc. Each builtin reads arguments through Num, Rounded or
 * Truncated, then builds or breaks down a date with the Date_ functions; kBuiltins, handed out by
 * Date_Builtins, lists them with their argument counts.
 */
#include "datetime/builtins.h"

#include <cmath>

#include "core/clock.h"
#include "core/numeric.h"
#include "datetime/datetime.h"
#include "variable/variable.h"

namespace {

// 0.0 is the default handed to Arg_Real. Rounded rounds half to even and Truncated cuts toward
// zero, both saturating at the int64 bounds: 2.5 gives 2 and 2, 2.7 gives 3 and 2, -2.7 gives -3
// and -2.
double Num(int argc, const Value* args, int i) { return Arg_Real(argc, args, i, 0.0); }
int64_t Rounded(int argc, const Value* args, int i) { return RoundToInt64(Num(argc, args, i)); }
int64_t Truncated(int argc, const Value* args, int i) { return TruncToInt64(Num(argc, args, i)); }

double Now() { return Date_FromSeconds(Date_NowSeconds()); }

// The table also binds date_current_date and date_current_time to this function, so all three
// return the full current date and time.
void F_date_current_datetime(Value& result, CInstance*, CInstance*, int, Value*) { Result_Real(result, Now()); }

void F_date_create_datetime(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  // The year is rounded but the other fields are truncated, and they are shifted to the std::tm
  // convention (years since 1900, months from 0). A year before 1900 is clamped: 1850 gives -50,
  // raised to 0, so the date is built in 1900.
  int64_t year = Rounded(argc, args, 0) - 1900;
  DateFields f{year < 0 ? 0 : year,         Truncated(argc, args, 1) - 1, Truncated(argc, args, 2),
               Truncated(argc, args, 3),    Truncated(argc, args, 4),     Truncated(argc, args, 5)};
  Result_Real(result, Date_Build(f, false));
}
void F_date_create_date(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  // Here all three fields are rounded and the year is not clamped, so 1850 passes as -50.
  DateFields f{Rounded(argc, args, 0) - 1900, Rounded(argc, args, 1) - 1, Rounded(argc, args, 2), 0, 0, 0};
  Result_Real(result, Date_Build(f, false));
}
// A time alone is that time of the local day 0 (30 December 1899), so reading
// its hour, minute and second back gives the fields it was made from.
void F_date_create_time(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  DateFields f{-1, 11, 30, Rounded(argc, args, 0), Rounded(argc, args, 1), Rounded(argc, args, 2)};
  Result_Real(result, Date_Build(f, false));
}

// Every argument a Real holding a whole number (Date_IsValid checks wholeness).
bool AllReals(int argc, const Value* args) {
  for (int i = 0; i < argc; ++i)
    if (!args[i].IsReal()) return false;
  return true;
}
void F_date_valid_datetime(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  // The argument count must match exactly; any other count, or any non-real argument, gives false
  // rather than an error, which is why the table lists these three with -1.
  Result_Bool(result, argc == 6 && AllReals(argc, args) &&
                          Date_IsValid(args[0].real, args[1].real, args[2].real) &&
                          Date_IsValidTime(args[3].real, args[4].real, args[5].real));
}
void F_date_valid_date(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  Result_Bool(result, argc == 3 && AllReals(argc, args) && Date_IsValid(args[0].real, args[1].real, args[2].real));
}
void F_date_valid_time(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  Result_Bool(result,
              argc == 3 && AllReals(argc, args) && Date_IsValidTime(args[0].real, args[1].real, args[2].real));
}

template <DatePart Part, int Factor>
void F_date_inc(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  // Only a plain day increment truncates its amount; weeks, years and the rest round half to even
  // first. date_inc_day(d, 1.7) adds 1 day, date_inc_week(d, 1.5) rounds to 2 and adds 14 days.
  int64_t amount = Part == DatePart::Day && Factor == 1 ? Truncated(argc, args, 1) : Rounded(argc, args, 1);
  // The week factor of 7 can overflow int64 for a saturated amount; the product is checked and an
  // overflow yields Date_Failed() instead of a wrapped count.
  if (__builtin_mul_overflow(amount, Factor, &amount)) {
    Result_Real(result, Date_Failed());
    return;
  }
  Result_Real(result, Date_Add(Num(argc, args, 0), Part, amount));
}

// The local fields of the first argument; a date the library cannot break down
// reads as 0 in every field.
template <double (*Field)(const std::tm&)>
void F_date_get(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  std::tm t;
  Result_Real(result, Date_BreakDown(Num(argc, args, 0), false, &t) ? Field(t) : 0.0);
}
double Year(const std::tm& t) { return 1900.0 + t.tm_year; }
double Month(const std::tm& t) { return t.tm_mon + 1; }
// Integer division of the 0-based day of the year: days 0 to 6 are week 0, day 364 is week 52.
double Week(const std::tm& t) { return t.tm_yday / 7; }
double Day(const std::tm& t) { return t.tm_mday; }
double Hour(const std::tm& t) { return t.tm_hour; }
double Minute(const std::tm& t) { return t.tm_min; }
double Second(const std::tm& t) { return t.tm_sec; }
double Weekday(const std::tm& t) { return t.tm_wday; }
// Adding 1 makes the first day of the year day 1, while the hour, minute and second counts start
// at 0.
double DayOfYear(const std::tm& t) { return static_cast<double>(Date_SecondOfYear(t) / 86400 + 1); }
double HourOfYear(const std::tm& t) { return static_cast<double>(Date_SecondOfYear(t) / 3600); }
double MinuteOfYear(const std::tm& t) { return static_cast<double>(Date_SecondOfYear(t) / 60); }
double SecondOfYear(const std::tm& t) { return static_cast<double>(Date_SecondOfYear(t)); }
double DaysInMonth(const std::tm& t) { return Date_DaysInMonth(Year(t), t.tm_mon + 1); }
double DaysInYear(const std::tm& t) { return Date_IsLeapYear(Year(t)) ? 366 : 365; }
double LeapYear(const std::tm& t) { return Date_IsLeapYear(Year(t)) ? 1 : 0; }

template <const double* Factor>
void F_date_span(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  // The absolute difference makes the span independent of argument order; with dates in days, two
  // dates 1.5 apart give an hour span of 36.
  Result_Real(result, std::fabs(Num(argc, args, 0) - Num(argc, args, 1)) * *Factor);
}
// The month and year spans multiply by these factors rather than dividing.
constexpr double kPerYear = 0.0027378507871321013;
constexpr double kPerMonth = 0.03285420944558522;
constexpr double kPerDay = 1.0;
constexpr double kPerHour = 24.0;
constexpr double kPerMinute = 1440.0;
constexpr double kPerSecond = 86400.0;
void F_date_week_span(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  Result_Real(result, std::fabs(Num(argc, args, 0) - Num(argc, args, 1)) / 7.0);
}

int Compare(double a, double b) { return a == b ? 0 : a > b ? 1 : -1; }
double DayOf(double d) { return std::trunc(d); }
// Both split on trunc, toward zero: 2.75 gives day 2 and time 0.75, while -1.25 gives -1 and
// -0.25, so a time part keeps the sign of the date.
double TimeOf(double d) { return d - std::trunc(d); }

void F_date_compare_datetime(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  Result_Real(result, Compare(Num(argc, args, 0), Num(argc, args, 1)));
}
void F_date_compare_date(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  // Only the whole-day parts are compared, so two times on the same day give 0.
  Result_Real(result, Compare(DayOf(Num(argc, args, 0)), DayOf(Num(argc, args, 1))));
}
void F_date_compare_time(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  Result_Real(result, Compare(TimeOf(Num(argc, args, 0)), TimeOf(Num(argc, args, 1))));
}
void F_date_date_of(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  Result_Real(result, DayOf(Num(argc, args, 0)));
}
void F_date_time_of(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  Result_Real(result, TimeOf(Num(argc, args, 0)));
}

// Format is a template parameter so one function serves the three string builtins; a pointer
// template argument needs an object with static storage, which the constexpr arrays below provide.
template <const char* Format>
void F_date_string(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  Result_Text(result, Date_Format(Num(argc, args, 0), Format));
}
constexpr char kDateTimeFormat[] = "%c";
constexpr char kDateFormat[] = "%x";
constexpr char kTimeFormat[] = "%X";

void F_date_is_today(Value& result, CInstance*, CInstance*, int argc, Value* args) {
  std::tm a, now;
  // Both dates are broken down in local time; if either breakdown fails the result is false.
  Result_Bool(result, Date_BreakDown(Num(argc, args, 0), false, &a) && Date_BreakDown(Now(), false, &now) &&
                          a.tm_year == now.tm_year && a.tm_mon == now.tm_mon && a.tm_yday == now.tm_yday);
}

// Each row holds the script name, the function and the argument count; -1 appears only for the
// three validity checks, which test argc themselves.
constexpr BuiltinDef kBuiltins[] = {
    {"date_current_datetime", F_date_current_datetime, 0},
    {"date_current_date", F_date_current_datetime, 0},
    {"date_current_time", F_date_current_datetime, 0},
    {"date_create_datetime", F_date_create_datetime, 6},
    {"date_create_date", F_date_create_date, 3},
    {"date_create_time", F_date_create_time, 3},
    {"date_valid_datetime", F_date_valid_datetime, -1},
    {"date_valid_date", F_date_valid_date, -1},
    {"date_valid_time", F_date_valid_time, -1},
    {"date_inc_year", F_date_inc<DatePart::Year, 1>, 2},
    {"date_inc_month", F_date_inc<DatePart::Month, 1>, 2},
    {"date_inc_week", F_date_inc<DatePart::Day, 7>, 2},
    {"date_inc_day", F_date_inc<DatePart::Day, 1>, 2},
    {"date_inc_hour", F_date_inc<DatePart::Hour, 1>, 2},
    {"date_inc_minute", F_date_inc<DatePart::Minute, 1>, 2},
    {"date_inc_second", F_date_inc<DatePart::Second, 1>, 2},
    {"date_get_year", F_date_get<Year>, 1},
    {"date_get_month", F_date_get<Month>, 1},
    {"date_get_week", F_date_get<Week>, 1},
    {"date_get_day", F_date_get<Day>, 1},
    {"date_get_hour", F_date_get<Hour>, 1},
    {"date_get_minute", F_date_get<Minute>, 1},
    {"date_get_second", F_date_get<Second>, 1},
    {"date_get_weekday", F_date_get<Weekday>, 1},
    {"date_get_day_of_year", F_date_get<DayOfYear>, 1},
    {"date_get_hour_of_year", F_date_get<HourOfYear>, 1},
    {"date_get_minute_of_year", F_date_get<MinuteOfYear>, 1},
    {"date_get_second_of_year", F_date_get<SecondOfYear>, 1},
    {"date_year_span", F_date_span<&kPerYear>, 2},
    {"date_month_span", F_date_span<&kPerMonth>, 2},
    {"date_week_span", F_date_week_span, 2},
    {"date_day_span", F_date_span<&kPerDay>, 2},
    {"date_hour_span", F_date_span<&kPerHour>, 2},
    {"date_minute_span", F_date_span<&kPerMinute>, 2},
    {"date_second_span", F_date_span<&kPerSecond>, 2},
    {"date_compare_datetime", F_date_compare_datetime, 2},
    {"date_compare_date", F_date_compare_date, 2},
    {"date_compare_time", F_date_compare_time, 2},
    {"date_date_of", F_date_date_of, 1},
    {"date_time_of", F_date_time_of, 1},
    {"date_datetime_string", F_date_string<kDateTimeFormat>, 1},
    {"date_date_string", F_date_string<kDateFormat>, 1},
    {"date_time_string", F_date_string<kTimeFormat>, 1},
    {"date_days_in_month", F_date_get<DaysInMonth>, 1},
    {"date_days_in_year", F_date_get<DaysInYear>, 1},
    {"date_leap_year", F_date_get<LeapYear>, 1},
    {"date_is_today", F_date_is_today, 1},
};
static_assert(std::size(kBuiltins) == 47);

// The current local time, one field; 0 when the clock is beyond the calendar.
template <double (*Field)(const std::tm&)>
bool GetCurrent(CInstance*, int32_t, Value* out) {
  std::tm t;
  *out = Value_Real(Date_BreakDown(Now(), false, &t) ? Field(t) : 0.0);
  return true;
}
// Milliseconds since the game started.
bool GetCurrentTime(CInstance*, int32_t, Value* out) {
  *out = Value_Real(static_cast<double>(GetTimeMicroseconds() / 1000));
  return true;
}

}  // namespace

std::span<const BuiltinDef> Date_Builtins() { return kBuiltins; }

void Date_BindVariables() {
  // current_time follows the runtime clock and its time base; the other seven break down Now() in
  // local time on each call of their getter.
  Variable_BindBuiltin("current_time", GetCurrentTime, nullptr);
  Variable_BindBuiltin("current_year", GetCurrent<Year>, nullptr);
  Variable_BindBuiltin("current_month", GetCurrent<Month>, nullptr);
  Variable_BindBuiltin("current_day", GetCurrent<Day>, nullptr);
  Variable_BindBuiltin("current_weekday", GetCurrent<Weekday>, nullptr);
  Variable_BindBuiltin("current_hour", GetCurrent<Hour>, nullptr);
  Variable_BindBuiltin("current_minute", GetCurrent<Minute>, nullptr);
  Variable_BindBuiltin("current_second", GetCurrent<Second>, nullptr);
}
