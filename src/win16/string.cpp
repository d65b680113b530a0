// string.cpp - KERNEL's string routines and USER's wsprintf.
#include "win16.h"

#include <cstdarg>
#include <cstring>
#include <string>

/* lstrlen (KERNEL.90) */
int16_t lstrlen(LPCSTR lpString) {
  return lpString ? static_cast<int16_t>(std::strlen(lpString)) : 0;
}

/* lstrcpy (KERNEL.88) */
LPSTR lstrcpy(LPSTR lpDest, LPCSTR lpSrc) {
  return std::strcpy(lpDest, lpSrc);
}

/* lstrcat (KERNEL.89) */
LPSTR lstrcat(LPSTR lpDest, LPCSTR lpSrc) {
  return std::strcat(lpDest, lpSrc);
}

namespace {

// One conversion: flags, width, an optional l, the type letter.
struct Conversion {
  bool bLeft = false, bZero = false, bLong = false;
  unsigned uWidth = 0;
  char cType = 0;
};

const char *parseConversion(const char *lp, Conversion &conv) {
  for (;; lp++) {
    if (*lp == '-')
      conv.bLeft = true;
    else if (*lp == '0')
      conv.bZero = true;
    else
      break;
  }
  while (*lp >= '0' && *lp <= '9')
    conv.uWidth = conv.uWidth * 10 + static_cast<unsigned>(*lp++ - '0');
  if (*lp == 'l') {
    conv.bLong = true;
    lp++;
  }
  conv.cType = *lp;
  return *lp ? lp + 1 : lp;
}

std::string digits(uint32_t u, unsigned uBase, bool bUpper) {
  const char *szDigits = bUpper ? "0123456789ABCDEF" : "0123456789abcdef";
  char aBuf[12];
  char *lp = aBuf + sizeof aBuf;
  do {
    *--lp = szDigits[u % uBase];
    u /= uBase;
  } while (u);
  return std::string(lp, aBuf + sizeof aBuf);
}

// Number conversions take a 16-bit argument, or 32 bits with l.
std::string convert(const Conversion &conv, va_list &ap) {
  switch (conv.cType) {
  case 's': {
    const char *sz = va_arg(ap, const char *);
    return sz ? sz : "(null)";
  }
  case 'c':
    return std::string(1, static_cast<char>(va_arg(ap, int)));
  case 'd':
  case 'i': {
    int32_t i = conv.bLong ? va_arg(ap, int32_t) : static_cast<int16_t>(va_arg(ap, int));
    uint32_t u = i < 0 ? 0u - static_cast<uint32_t>(i) : static_cast<uint32_t>(i);
    std::string sSigned = i < 0 ? "-" : "";
    sSigned += digits(u, 10, false);
    return sSigned;
  }
  case 'u':
  case 'x':
  case 'X': {
    uint32_t u = conv.bLong ? va_arg(ap, uint32_t) : static_cast<uint16_t>(va_arg(ap, unsigned));
    return digits(u, conv.cType == 'u' ? 10 : 16, conv.cType == 'X');
  }
  default: // %% and anything unknown stand for themselves
    return std::string(1, conv.cType);
  }
}

} // namespace

/* wsprintf (USER.420) */
int16_t wsprintf(LPSTR lpOut, LPCSTR lpFormat, ...) {
  va_list ap;
  va_start(ap, lpFormat);
  std::string sOut;
  for (const char *lp = lpFormat; *lp;) {
    if (*lp != '%') {
      sOut += *lp++;
      continue;
    }
    Conversion conv;
    lp = parseConversion(lp + 1, conv);
    std::string s = convert(conv, ap);
    size_t cbPad = s.size() < conv.uWidth ? conv.uWidth - s.size() : 0;
    bool bZeros = conv.bZero && !conv.bLeft && conv.cType != 's' && conv.cType != 'c';
    if (bZeros && !s.empty() && s[0] == '-') { // zeros go between the sign and the digits
      sOut += '-';
      s.erase(0, 1);
    }
    if (!conv.bLeft)
      sOut.append(cbPad, bZeros ? '0' : ' ');
    sOut += s;
    if (conv.bLeft)
      sOut.append(cbPad, ' ');
  }
  va_end(ap);
  std::memcpy(lpOut, sOut.c_str(), sOut.size() + 1);
  return static_cast<int16_t>(sOut.size());
}
