// crt.cpp - the C runtime's time functions and atol, as the extension calls
// them: through the platform, so that a host can stand the clock still.
#include "host.h"
#include "win16.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

bool s_bFixed = false;
std::tm s_tmFixed{}; // the local time that a fixed clock reports
TIME_T s_tFixed = 0;

TM s_tm;          // localtime's result, as the runtime keeps it
char s_szAsc[26]; // asctime's result

TM toTM(const std::tm &tm) {
  auto w = [](int i) { return static_cast<int16_t>(i); };
  return TM{w(tm.tm_sec),  w(tm.tm_min),  w(tm.tm_hour), w(tm.tm_mday), w(tm.tm_mon),
            w(tm.tm_year), w(tm.tm_wday), w(tm.tm_yday), w(tm.tm_isdst)};
}

} // namespace

TIME_T w16_time(TIME_T *lpTime) {
  TIME_T t = s_bFixed ? s_tFixed : static_cast<TIME_T>(std::time(nullptr));
  if (lpTime)
    *lpTime = t;
  return t;
}

TM *w16_localtime(const TIME_T *lpTime) {
  if (s_bFixed && *lpTime == s_tFixed) {
    s_tm = toTM(s_tmFixed);
    return &s_tm;
  }
  auto t = static_cast<std::time_t>(*lpTime);
  std::tm tm;
  if (!localtime_r(&t, &tm))
    return nullptr;
  s_tm = toTM(tm);
  return &s_tm;
}

char *w16_asctime(const TM *lpTm) {
  static const char *const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int iDay = lpTm->tm_wday >= 0 && lpTm->tm_wday < 7 ? lpTm->tm_wday : 0;
  int iMonth = lpTm->tm_mon >= 0 && lpTm->tm_mon < 12 ? lpTm->tm_mon : 0;
  // Every field is written with its full width, so the text always has 24
  // characters before the line feed.
  auto two = [](int i) { return static_cast<unsigned>(i < 0 ? 0 : i) % 100u; };
  std::snprintf(s_szAsc, sizeof s_szAsc, "%s %s %02u %02u:%02u:%02u %04u\n", kDays[iDay],
                kMonths[iMonth], two(lpTm->tm_mday), two(lpTm->tm_hour), two(lpTm->tm_min),
                two(lpTm->tm_sec), static_cast<unsigned>(lpTm->tm_year + 1900) % 10000u);
  return s_szAsc;
}

int32_t w16_atol(LPCSTR lpString) {
  return static_cast<int32_t>(std::atol(lpString));
}

namespace win16::host {

void FixClock(int iYear, int iMonth, int iDay, int iHour, int iMinute, int iSecond) {
  std::tm tm{};
  tm.tm_year = iYear - 1900;
  tm.tm_mon = iMonth - 1;
  tm.tm_mday = iDay;
  tm.tm_hour = iHour;
  tm.tm_min = iMinute;
  tm.tm_sec = iSecond;
  tm.tm_isdst = -1;
  std::tm tmNorm = tm;
  s_tFixed = static_cast<TIME_T>(std::mktime(&tmNorm));
  // The week day and the day of the year come from the calendar; the fields
  // stay as given even where the zone skips that hour.
  tm.tm_wday = tmNorm.tm_wday;
  tm.tm_yday = tmNorm.tm_yday;
  s_tmFixed = tm;
  s_bFixed = true;
}

} // namespace win16::host
