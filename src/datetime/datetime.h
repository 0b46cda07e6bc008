// Dates as plain reals: days since 1899-12-30 00:00 with the time of day as the
// fraction, converted to and from the C library's 64-bit calendar time. Local
// time follows the TZ environment variable.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

constexpr double kDateUnixEpoch = 25569.0;  // 1970-01-01 00:00
constexpr double kSecondsPerDay = 86400.0;

// Seconds since 1970 as a date: (t + 0.5) / 86400 + 25569.
double Date_FromSeconds(int64_t t);
// The whole second a date lies in. False for NaN, infinities and dates beyond
// some three billion years, which no calendar conversion can take.
bool Date_ToSeconds(double date, int64_t* t);
// The calendar fields of a date, local or UTC. False when the library cannot
// break the date down (its year does not fit the calendar record).
bool Date_BreakDown(double date, bool utc, std::tm* out);

// Calendar fields to build a date from; months 0-11, years since 1900. Fields
// out of their range carry over (31 February is 3 March).
struct DateFields {
  int64_t year;  // since 1900
  int64_t month;
  int64_t day;
  int64_t hour;
  int64_t minute;
  int64_t second;
};
// Local fields go through mktime (daylight saving left to the library), UTC
// fields through timegm. A conversion the library refuses gives what it reports
// for one, time -1.
double Date_Build(const DateFields& fields, bool utc);
double Date_Failed();

// The field date_inc_* adds to.
enum class DatePart { Year, Month, Day, Hour, Minute, Second };
// Adds to one UTC field and normalises through timegm.
double Date_Add(double date, DatePart part, int64_t amount);

bool Date_IsLeapYear(double year);
// Length of month 1-12 of a year; 0 for a month out of range.
int Date_DaysInMonth(double year, int month);
// Whole-number year, month and day forming a date (the year not negative).
bool Date_IsValid(double year, double month, double day);
bool Date_IsValidTime(double hour, double minute, double second);
// Seconds from 1 January 00:00 of the broken-down date's year.
int64_t Date_SecondOfYear(const std::tm& t);

// The current time in seconds since 1970; tests may replace the source.
int64_t Date_NowSeconds();
void Date_SetNowSource(int64_t (*source)());  // null: the system clock

// strftime into a 1024-byte buffer; "invalid time" when the date cannot be
// broken down in local time.
std::string Date_Format(double date, const char* format);
