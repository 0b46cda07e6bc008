#include "datetime/datetime.h"

#include <climits>
#include <cmath>

namespace {

int64_t (*g_nowSource)() = nullptr;

// Some three billion years either way: past it no calendar record holds the year.
constexpr double kMaxSeconds = 1e17;

bool FitsInt(int64_t v) { return v >= INT_MIN && v <= INT_MAX; }

// The library leaves the record alone when it refuses a conversion, so a
// weekday that stays out of range marks the failure (time -1 is also a real
// second: 1969-12-31 23:59:59 UTC).
constexpr int kUnsetWeekday = 7;

bool Convert(std::tm* t, bool utc, int64_t* out) {
  t->tm_wday = kUnsetWeekday;
  std::time_t r = utc ? timegm(t) : std::mktime(t);
  if (t->tm_wday == kUnsetWeekday) return false;
  *out = static_cast<int64_t>(r);
  return true;
}

}  // namespace

double Date_FromSeconds(int64_t t) { return (static_cast<double>(t) + 0.5) / kSecondsPerDay + kDateUnixEpoch; }

double Date_Failed() { return Date_FromSeconds(-1); }

bool Date_ToSeconds(double date, int64_t* t) {
  // Floor, not truncation: a value made from second t holds t + 0.5 seconds, and
  // before 1970 truncating toward zero would land in the second after it.
  double s = std::floor((date - kDateUnixEpoch) * kSecondsPerDay);
  if (!(std::fabs(s) <= kMaxSeconds)) return false;
  *t = static_cast<int64_t>(s);
  return true;
}

bool Date_BreakDown(double date, bool utc, std::tm* out) {
  int64_t s;
  if (!Date_ToSeconds(date, &s)) return false;
  std::time_t t = static_cast<std::time_t>(s);
  if (!utc) tzset();  // TZ may have changed since the last conversion
  return (utc ? gmtime_r(&t, out) : localtime_r(&t, out)) != nullptr;
}

double Date_Build(const DateFields& f, bool utc) {
  if (!FitsInt(f.year) || !FitsInt(f.month) || !FitsInt(f.day) || !FitsInt(f.hour) || !FitsInt(f.minute) ||
      !FitsInt(f.second))
    return Date_Failed();
  std::tm t{};
  t.tm_year = static_cast<int>(f.year);
  t.tm_mon = static_cast<int>(f.month);
  t.tm_mday = static_cast<int>(f.day);
  t.tm_hour = static_cast<int>(f.hour);
  t.tm_min = static_cast<int>(f.minute);
  t.tm_sec = static_cast<int>(f.second);
  t.tm_isdst = -1;
  if (!utc) tzset();
  int64_t s;
  return Convert(&t, utc, &s) ? Date_FromSeconds(s) : Date_Failed();
}

double Date_Add(double date, DatePart part, int64_t amount) {
  std::tm t;
  if (!Date_BreakDown(date, true, &t)) return Date_Failed();
  DateFields f{t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
  int64_t* field = nullptr;
  switch (part) {
    case DatePart::Year: field = &f.year; break;
    case DatePart::Month: field = &f.month; break;
    case DatePart::Day: field = &f.day; break;
    case DatePart::Hour: field = &f.hour; break;
    case DatePart::Minute: field = &f.minute; break;
    case DatePart::Second: field = &f.second; break;
  }
  if (__builtin_add_overflow(*field, amount, field)) return Date_Failed();
  return Date_Build(f, true);
}

bool Date_IsLeapYear(double year) {
  return std::fmod(year, 4.0) == 0 && (std::fmod(year, 100.0) != 0 || std::fmod(year, 400.0) == 0);
}

int Date_DaysInMonth(double year, int month) {
  static constexpr int kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && Date_IsLeapYear(year) ? 29 : kLengths[month - 1];
}

namespace {
bool Whole(double v) { return std::isfinite(v) && v == std::floor(v); }
}  // namespace

bool Date_IsValid(double year, double month, double day) {
  if (!Whole(year) || !Whole(month) || !Whole(day) || year < 0) return false;
  if (month < 1 || month > 12 || day < 1) return false;
  return day <= Date_DaysInMonth(year, static_cast<int>(month));
}

bool Date_IsValidTime(double hour, double minute, double second) {
  return Whole(hour) && Whole(minute) && Whole(second) && hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 &&
         second >= 0 && second <= 59;
}

int64_t Date_SecondOfYear(const std::tm& t) {
  int64_t before = 0;  // days of the months before this one
  double year = 1900.0 + t.tm_year;
  for (int m = 1; m < t.tm_mon + 1; ++m) before += Date_DaysInMonth(year, m);
  return (((before + t.tm_mday - 1) * 24 + t.tm_hour) * 60 + t.tm_min) * 60 + t.tm_sec;
}

int64_t Date_NowSeconds() { return g_nowSource ? g_nowSource() : static_cast<int64_t>(std::time(nullptr)); }

void Date_SetNowSource(int64_t (*source)()) { g_nowSource = source; }

std::string Date_Format(double date, const char* format) {
  std::tm t;
  if (!Date_BreakDown(date, false, &t)) return "invalid time";
  char buffer[1024];
  std::size_t n = std::strftime(buffer, sizeof buffer, format, &t);
  return std::string(buffer, n);
}
