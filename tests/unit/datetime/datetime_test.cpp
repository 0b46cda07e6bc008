/*
 * Drives the date built-ins through their handler table. A date is a double counting days, with
 * the fraction as the time of day; second 0 maps to day 25569 plus half a second. Helpers look up
 * a handler by name, call it with Value arguments and unwrap the result. ZoneGuard sets TZ for a
 * scope, so the same cases run under UTC, Berlin and New York rules. The tests cover second
 * round-trips, building fields with carries, increments, validity, year queries, spans, strings, a
 * fixed clock and the failure value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "datetime/builtins.h"
#include "datetime/datetime.h"

namespace {

constexpr const char* kUtc = "UTC0";
// POSIX TZ rule: standard time one hour ahead of UTC, with summer time from the last Sunday in
// March (M3.5.0) to the last Sunday in October at 03:00 (M10.5.0/3).
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";
// Five hours behind UTC, with summer time from the second Sunday in March to the first Sunday in
// November.
constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";

// Sets TZ for its lifetime, then restores the previous value, or removes TZ if there was none.
// tzset after each change makes the C library reread the rule; without it, local-time conversions
// would keep the old zone.
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    // The old value is copied because the pointer from getenv may not survive the setenv that
    // follows.
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ZoneGuard() {
    if (had_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  // Tells an unset TZ apart from an empty one, so destruction does not leave an empty TZ behind.
  bool had_;
  std::string old_;
};

// Searches the built-in table linearly for an exact name. An unknown name records a non-fatal
// failure and returns null, so callers skip the call and return their zero result.
BuiltinHandler Handler(const char* name) {
  for (const BuiltinDef& d : Date_Builtins())
    if (std::strcmp(d.name, name) == 0) return d.handler;
  ADD_FAILURE() << "no built-in " << name;
  return nullptr;
}

// Copies at most eight arguments into a fixed array and runs the handler with null for its two
// pointer parameters. The result starts as Value_Zero, so a missing handler yields zero.
Value Call(const char* name, std::initializer_list<Value> in) {
  Value args[8];
  int n = 0;
  for (const Value& v : in) args[n++] = v;
  Value result = Value_Zero();
  if (BuiltinHandler h = Handler(name)) h(result, nullptr, nullptr, n, args);
  return result;
}
// Works like Call, but takes plain numbers and also checks that the result is a real.
double Real(const char* name, std::initializer_list<double> in) {
  Value args[8];
  int n = 0;
  for (double d : in) args[n++] = Value_Real(d);
  Value result = Value_Zero();
  if (BuiltinHandler h = Handler(name)) h(result, nullptr, nullptr, n, args);
  EXPECT_TRUE(result.IsReal()) << name;
  return result.AsReal();
}
std::string Text(const char* name, double d) {
  Value result = Call(name, {Value_Real(d)});
  // A null text result becomes an empty string, and the result is freed only after its text has
  // been copied.
  std::string s = result.AsText() ? result.AsText() : "";
  Value_Free(&result);
  return s;
}

// The defaults let a date be made from year, month and day alone, as midnight.
double Make(double y, double mo, double d, double h = 0, double mi = 0, double s = 0) {
  return Real("date_create_datetime", {y, mo, d, h, mi, s});
}

struct Fields {
  double y, mo, d, h, mi, s;
};
// Each field is read by its own built-in, and Show joins all six into one string for comparison.
Fields Local(double date) {
  return {Real("date_get_year", {date}), Real("date_get_month", {date}),  Real("date_get_day", {date}),
          Real("date_get_hour", {date}), Real("date_get_minute", {date}), Real("date_get_second", {date})};
}
std::string Show(const Fields& f) {
  char b[64];
  // %.0f prints the year without padding, so 10000 and 30000 show in full, while %02.0f pads the
  // other fields to two digits.
  std::snprintf(b, sizeof b, "%.0f-%02.0f-%02.0f %02.0f:%02.0f:%02.0f", f.y, f.mo, f.d, f.h, f.mi, f.s);
  return b;
}

TEST(DateTime, SecondsAndDayNumbers) {
  // Called before any ZoneGuard exists. date_create_date for 1970-01-01 under UTC must give the
  // same day value.
  EXPECT_DOUBLE_EQ(Date_FromSeconds(0), 25569.0 + 0.5 / 86400.0);
  ZoneGuard zone(kUtc);
  EXPECT_DOUBLE_EQ(Real("date_create_date", {1970, 1, 1}), 25569.0 + 0.5 / 86400.0);
  // Every second maps back to itself, before 1970 too.
  for (int64_t t : {int64_t{0}, int64_t{-1}, int64_t{1}, int64_t{-86401}, int64_t{2147483647}, int64_t{2147483648},
                    int64_t{-2208988800}, int64_t{253402300799}, int64_t{32503680000000}}) {
    // The seconds include both sides of the signed 32-bit limit 2147483647, 1900-01-01
    // (-2208988800) and the last second of year 9999 (253402300799).
    int64_t back = 0;
    ASSERT_TRUE(Date_ToSeconds(Date_FromSeconds(t), &back));
    EXPECT_EQ(back, t);
  }
  int64_t s;
  // NaN, huge and infinite day numbers report failure instead of a clamped second count.
  EXPECT_FALSE(Date_ToSeconds(std::nan(""), &s));
  EXPECT_FALSE(Date_ToSeconds(1e300, &s));
  EXPECT_FALSE(Date_ToSeconds(-HUGE_VAL, &s));
}

// Calendar fields made and read back in two zones, across leap days, month and
// year ends, 2038 and far dates.
TEST(DateTime, CreateAndTakeApart) {
  // 1900 is not a leap year while 2000 and 2400 are. 2038-01-19 03:14:08 is one second past the
  // signed 32-bit time limit.
  const Fields cases[] = {
      {1970, 1, 1, 0, 0, 0},     {1969, 12, 31, 23, 59, 59}, {1900, 3, 1, 0, 0, 0},     {1900, 2, 28, 12, 0, 0},
      {2000, 2, 29, 6, 30, 15},  {2012, 2, 29, 23, 59, 59},  {2013, 12, 31, 23, 59, 59}, {2038, 1, 19, 3, 14, 8},
      {2040, 6, 15, 8, 0, 0},    {2100, 2, 28, 0, 0, 0},     {2400, 2, 29, 0, 0, 0},     {9999, 12, 31, 23, 59, 59},
      {30000, 7, 4, 1, 2, 3},
  };
  // Each zone builds the date from local fields and reads local fields back, so the zone's offset
  // must be applied and then undone exactly.
  for (const char* tz : {kUtc, kBerlin, kNewYork}) {
    ZoneGuard zone(tz);
    for (const Fields& f : cases) {
      double d = Make(f.y, f.mo, f.d, f.h, f.mi, f.s);
      EXPECT_EQ(Show(Local(d)), Show(f)) << tz;
    }
  }
}

TEST(DateTime, CreateCarriesOverflowingFields) {
  ZoneGuard zone(kUtc);
  struct Case {
    Fields in;
    const char* want;
  } cases[] = {
      {{2013, 2, 29, 0, 0, 0}, "2013-03-01 00:00:00"},
      {{2013, 13, 1, 0, 0, 0}, "2014-01-01 00:00:00"},
      {{2013, 1, 0, 0, 0, 0}, "2012-12-31 00:00:00"},
      {{2013, 1, 1, 24, 60, 60}, "2013-01-02 01:01:00"},
      {{2013.7, 1.9, 1.9, 1.9, 0, 0}, "2014-01-01 01:00:00"},  // year rounded, the rest truncated
      {{1800, 1, 1, 0, 0, 0}, "1900-01-01 00:00:00"},          // the year is at least 1900
  };
  // Overflowing fields carry into the next larger one. 29 February 2013 becomes 1 March, day 0
  // becomes the last day of the month before, and hour 24, minute 60 and second 60 add a day, an
  // hour and a minute.
  for (const Case& c : cases) EXPECT_EQ(Show(Local(Make(c.in.y, c.in.mo, c.in.d, c.in.h, c.in.mi, c.in.s))), c.want);
  // date_create_date rounds every field and has no lower year.
  EXPECT_EQ(Show(Local(Real("date_create_date", {2012.5, 2.5, 28.5}))), "2012-02-28 00:00:00");
  EXPECT_EQ(Show(Local(Real("date_create_date", {1800, 1, 1}))), "1800-01-01 00:00:00");
}

TEST(DateTime, TimeAloneReadsBack) {
  for (const char* tz : {kUtc, kBerlin}) {
    ZoneGuard zone(tz);
    // In both zones, a time made alone reads back the same local hour, minute and second.
    double t = Real("date_create_time", {13, 45, 30});
    EXPECT_EQ(Real("date_get_hour", {t}), 13);
    EXPECT_EQ(Real("date_get_minute", {t}), 45);
    EXPECT_EQ(Real("date_get_second", {t}), 30);
  }
  ZoneGuard zone(kUtc);
  // 1e-5 days is under a second (0.864 s), wide enough to hold a half-second offset like the one
  // seen for second 0.
  EXPECT_NEAR(Real("date_create_time", {12, 0, 0}), 0.5, 1e-5);
}

TEST(DateTime, Increments) {
  ZoneGuard zone(kUtc);
  struct Case {
    const char* fn;
    Fields from;
    double amount;
    const char* want;
  } cases[] = {
      {"date_inc_month", {2013, 1, 31, 0, 0, 0}, 1, "2013-03-03 00:00:00"},
      {"date_inc_month", {2012, 1, 31, 0, 0, 0}, 1, "2012-03-02 00:00:00"},
      {"date_inc_month", {2012, 12, 15, 0, 0, 0}, -13, "2011-11-15 00:00:00"},
      {"date_inc_month", {2012, 3, 31, 0, 0, 0}, 1.5, "2012-05-31 00:00:00"},  // 1.5 rounds to 2
      {"date_inc_month", {2012, 3, 31, 0, 0, 0}, 2.5, "2012-05-31 00:00:00"},  // 2.5 rounds to 2
      {"date_inc_year", {2012, 2, 29, 0, 0, 0}, 1, "2013-03-01 00:00:00"},
      {"date_inc_year", {2012, 2, 29, 0, 0, 0}, 4, "2016-02-29 00:00:00"},
      {"date_inc_year", {2037, 6, 1, 0, 0, 0}, 3, "2040-06-01 00:00:00"},
      {"date_inc_year", {2000, 1, 1, 0, 0, 0}, 8000, "10000-01-01 00:00:00"},
      {"date_inc_week", {2012, 2, 22, 0, 0, 0}, 1, "2012-02-29 00:00:00"},
      {"date_inc_week", {2012, 2, 22, 0, 0, 0}, -0.6, "2012-02-15 00:00:00"},
      {"date_inc_day", {2012, 2, 28, 0, 0, 0}, 1.9, "2012-02-29 00:00:00"},
      {"date_inc_day", {2013, 12, 31, 0, 0, 0}, 1, "2014-01-01 00:00:00"},
      {"date_inc_day", {1900, 3, 1, 0, 0, 0}, -1, "1900-02-28 00:00:00"},
      {"date_inc_day", {2038, 1, 19, 0, 0, 0}, 1, "2038-01-20 00:00:00"},
      {"date_inc_hour", {2013, 1, 1, 0, 0, 0}, 1.5, "2013-01-01 02:00:00"},
      {"date_inc_hour", {2013, 1, 1, 0, 0, 0}, -1, "2012-12-31 23:00:00"},
      {"date_inc_minute", {2013, 1, 1, 23, 59, 0}, 1, "2013-01-02 00:00:00"},
      {"date_inc_second", {2038, 1, 19, 3, 14, 7}, 1, "2038-01-19 03:14:08"},
      {"date_inc_second", {1970, 1, 1, 0, 0, 0}, -1, "1969-12-31 23:59:59"},
  };
  for (const Case& c : cases) {
    // Month and year increments keep the day of the month and let it carry. 2013-01-31 plus one
    // month is 31 February, which carries to 3 March, or to 2 March in leap 2012. Amounts become
    // whole units differently by unit: week -0.6 gives -1, day 1.9 gives 1, and hour 1.5 gives 2.
    double from = Make(c.from.y, c.from.mo, c.from.d, c.from.h, c.from.mi, c.from.s);
    EXPECT_EQ(Show(Local(Real(c.fn, {from, c.amount}))), c.want) << c.fn << " " << Show(c.from) << " " << c.amount;
  }
}

// Increments work on UTC fields, so an hour added across a daylight-saving change
// is sixty minutes of real time and the local hour jumps.
TEST(DateTime, IncrementsAcrossDaylightSaving) {
  ZoneGuard zone(kBerlin);
  // 01:30 is before Berlin's change at 02:00, so one real hour later the local clock reads 03:30.
  double before = Make(2021, 3, 28, 1, 30, 0);
  double after = Real("date_inc_hour", {before, 1});
  EXPECT_EQ(Show(Local(after)), "2021-03-28 03:30:00");
  EXPECT_NEAR(Real("date_minute_span", {before, after}), 60, 1e-6);
  // A local day across the change is 23 hours long.
  EXPECT_NEAR(Real("date_hour_span", {Make(2021, 3, 28), Make(2021, 3, 29)}), 23, 1e-6);
  // The autumn change makes that local day 25 hours long.
  EXPECT_NEAR(Real("date_hour_span", {Make(2021, 10, 31), Make(2021, 11, 1)}), 25, 1e-6);
}

TEST(DateTime, Validity) {
  struct Case {
    const char* fn;
    std::initializer_list<double> args;
    double want;
  } cases[] = {
      {"date_valid_date", {2013, 2, 29}, 0},       {"date_valid_date", {2012, 2, 29}, 1},
      {"date_valid_date", {2012, 2.5, 1}, 0},      {"date_valid_date", {1900, 2, 29}, 0},
      {"date_valid_date", {2000, 2, 29}, 1},       {"date_valid_date", {2013, 4, 31}, 0},
      {"date_valid_date", {2013, 12, 31}, 1},      {"date_valid_date", {2013, 13, 1}, 0},
      {"date_valid_date", {2013, 1, 0}, 0},        {"date_valid_date", {-1, 1, 1}, 0},
      {"date_valid_date", {0, 1, 1}, 1},           {"date_valid_date", {2013, 1}, 0},
      {"date_valid_time", {23, 59, 59}, 1},        {"date_valid_time", {24, 0, 0}, 0},
      {"date_valid_time", {0, 60, 0}, 0},          {"date_valid_time", {0, 0, 0.5}, 0},
      {"date_valid_time", {-1, 0, 0}, 0},          {"date_valid_datetime", {2012, 2, 29, 23, 59, 59}, 1},
      {"date_valid_datetime", {2012, 2, 30, 0, 0, 0}, 0}, {"date_valid_datetime", {2012, 2, 29, 0, 0}, 0},
      {"date_valid_datetime", {2012, 2, 29, 0, 0, 60}, 0},
  };
  // Validity checks neither carry nor round. A fractional field, an out-of-range field or a
  // missing argument gives 0, and year 0 passes while year -1 does not.
  for (const Case& c : cases) EXPECT_EQ(Real(c.fn, c.args), c.want) << c.fn;
  // Texts are not numbers.
  Value s = Value_String("2012");
  Value r = Call("date_valid_date", {s, Value_Real(1), Value_Real(1)});
  EXPECT_EQ(r.AsReal(), 0);
  Value_Free(&s);
}

TEST(DateTime, YearQueries) {
  ZoneGuard zone(kUtc);
  struct Case {
    Fields at;
    // Judging by the rows, week is (dayOfYear - 1) / 7 truncated, so day 7 is week 0 and day 366
    // is week 52. weekday counts from Sunday as 0; 2013-01-01, a Tuesday, is 2.
    double week, dayOfYear, hourOfYear, minuteOfYear, secondOfYear, daysInMonth, daysInYear, leap, weekday;
  } cases[] = {
      {{2013, 1, 1, 0, 0, 0}, 0, 1, 0, 0, 0, 31, 365, 0, 2},
      {{2013, 1, 7, 0, 0, 0}, 0, 7, 144, 8640, 518400, 31, 365, 0, 1},
      {{2013, 1, 8, 0, 0, 0}, 1, 8, 168, 10080, 604800, 31, 365, 0, 2},
      {{2012, 2, 29, 1, 2, 3}, 8, 60, 1417, 85022, 5101323, 29, 366, 1, 3},
      {{2013, 2, 28, 0, 0, 0}, 8, 59, 1392, 83520, 5011200, 28, 365, 0, 4},
      {{2012, 12, 31, 23, 59, 59}, 52, 366, 8783, 527039, 31622399, 31, 366, 1, 1},
      {{1900, 2, 1, 0, 0, 0}, 4, 32, 744, 44640, 2678400, 28, 365, 0, 4},
      {{2000, 2, 1, 0, 0, 0}, 4, 32, 744, 44640, 2678400, 29, 366, 1, 2},
  };
  for (const Case& c : cases) {
    double d = Make(c.at.y, c.at.mo, c.at.d, c.at.h, c.at.mi, c.at.s);
    SCOPED_TRACE(Show(c.at));
    EXPECT_EQ(Real("date_get_week", {d}), c.week);
    EXPECT_EQ(Real("date_get_day_of_year", {d}), c.dayOfYear);
    EXPECT_EQ(Real("date_get_hour_of_year", {d}), c.hourOfYear);
    EXPECT_EQ(Real("date_get_minute_of_year", {d}), c.minuteOfYear);
    EXPECT_EQ(Real("date_get_second_of_year", {d}), c.secondOfYear);
    EXPECT_EQ(Real("date_days_in_month", {d}), c.daysInMonth);
    EXPECT_EQ(Real("date_days_in_year", {d}), c.daysInYear);
    EXPECT_EQ(Real("date_leap_year", {d}), c.leap);
    EXPECT_EQ(Real("date_get_weekday", {d}), c.weekday);
  }
}

TEST(DateTime, SpansAndComparisons) {
  struct Case {
    const char* fn;
    // Spans are the absolute difference scaled to the unit: day_span(1.5, 3) is 1.5, and
    // hour_span(3, 1.5) is 1.5 days times 24, which is 36.
    double a, b, want;
  } cases[] = {
      {"date_year_span", 0, 365.25, 1.0000000000000002},  // the factor, not a division
      {"date_month_span", 1000, 1000 + 365.25, 12},
      {"date_week_span", 14, 0, 2},
      {"date_day_span", 1.5, 3, 1.5},
      {"date_hour_span", 3, 1.5, 36},
      {"date_minute_span", 0, 0.5, 720},
      {"date_second_span", 0, 1, 86400},
      {"date_compare_datetime", 1.5, 1.5, 0},
      {"date_compare_datetime", 1.6, 1.5, 1},
      {"date_compare_datetime", 1.4, 1.5, -1},
      {"date_compare_date", 41000.9, 41000.1, 0},
      {"date_compare_date", 41001.1, 41000.9, 1},
      {"date_compare_date", -0.5, 0.5, 0},  // both truncate to day 0
      {"date_compare_time", 41000.9, 41000.1, 1},
      {"date_compare_time", 41005.1, 41000.9, -1},
      {"date_compare_time", 7.25, 1.25, 0},
      {"date_date_of", 41000.75, 0, 41000},
      {"date_date_of", -2.75, 0, -2},
      {"date_time_of", 41000.75, 0, 0.75},
      {"date_time_of", -2.75, 0, -0.75},
  };
  for (const Case& c : cases) {
    // date_date_of and date_time_of take one argument, so their rows leave b unused. The date part
    // truncates toward zero: -2.75 splits into -2 and -0.75.
    double got = std::strncmp(c.fn, "date_date_of", 12) == 0 || std::strncmp(c.fn, "date_time_of", 12) == 0
                     ? Real(c.fn, {c.a})
                     : Real(c.fn, {c.a, c.b});
    EXPECT_DOUBLE_EQ(got, c.want) << c.fn << " " << c.a << " " << c.b;
  }
}

TEST(DateTime, Strings) {
  ZoneGuard zone(kUtc);
  double d = Make(2013, 7, 4, 15, 6, 7);
  // Under UTC, the long text shows the fields as made; the date text is MM/DD/YY and the time text
  // is HH:MM:SS.
  EXPECT_EQ(Text("date_datetime_string", d), "Thu Jul  4 15:06:07 2013");
  EXPECT_EQ(Text("date_date_string", d), "07/04/13");
  EXPECT_EQ(Text("date_time_string", d), "15:06:07");
  // NaN and values too large to convert give the text "invalid time", and field queries on them
  // give 0.
  for (double bad : {std::nan(""), 1e300, -1e300}) {
    EXPECT_EQ(Text("date_datetime_string", bad), "invalid time");
    EXPECT_EQ(Text("date_date_string", bad), "invalid time");
    EXPECT_EQ(Text("date_time_string", bad), "invalid time");
    EXPECT_EQ(Real("date_get_year", {bad}), 0);
    EXPECT_EQ(Real("date_days_in_month", {bad}), 0);
    EXPECT_EQ(Real("date_is_today", {bad}), 0);
  }
  // This guard nests inside the first one; destruction in reverse order restores UTC and then the
  // process's own TZ.
  ZoneGuard ny(kNewYork);
  EXPECT_EQ(Text("date_datetime_string", d), "Thu Jul  4 11:06:07 2013");  // the same instant, daylight time
  EXPECT_EQ(Text("date_time_string", Make(2013, 1, 1, 9, 0, 0)), "09:00:00");
}

int64_t FixedNow() { return 1356998400 + 12 * 3600; }  // 2013-01-01 12:00 UTC

TEST(DateTime, CurrentTimeAndToday) {
  ZoneGuard zone(kUtc);
  // FixedNow replaces the clock so the current-time built-ins are repeatable. The source is set
  // back to null at the end so later tests are not tied to this instant.
  Date_SetNowSource(FixedNow);
  double now = Real("date_current_datetime", {});
  EXPECT_DOUBLE_EQ(now, Date_FromSeconds(FixedNow()));
  // Here date_current_date and date_current_time both return the full current instant, not just
  // its day or time part.
  EXPECT_EQ(Real("date_current_date", {}), now);
  EXPECT_EQ(Real("date_current_time", {}), now);
  // Compares local calendar days: 23:59:59 on the fixed day counts as today, the next midnight
  // does not.
  EXPECT_EQ(Real("date_is_today", {Make(2013, 1, 1, 23, 59, 59)}), 1);
  EXPECT_EQ(Real("date_is_today", {Make(2013, 1, 2)}), 0);
  EXPECT_EQ(Real("date_is_today", {Make(2012, 1, 1)}), 0);
  {
    // The same instant is 07:00 in New York.
    ZoneGuard ny(kNewYork);
    EXPECT_EQ(Real("date_get_hour", {now}), 7);
  }
  Date_SetNowSource(nullptr);
}

TEST(DateTime, FailedConversions) {
  ZoneGuard zone(kUtc);
  // Fields beyond what a calendar record holds, and increments past the range.
  EXPECT_EQ(Make(1e12, 1, 1), Date_Failed());
  EXPECT_EQ(Real("date_inc_year", {Make(2000, 1, 1), 1e15}), Date_Failed());
  EXPECT_EQ(Real("date_inc_day", {std::nan(""), 1}), Date_Failed());
  EXPECT_EQ(Real("date_inc_week", {Make(2000, 1, 1), 9.2e18}), Date_Failed());
}

}  // namespace
