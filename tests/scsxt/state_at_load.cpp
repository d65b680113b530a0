// state_at_load.cpp - a copy of every variable of the extension, taken before
// any test runs (the variables are constant-initialised, so they already hold
// their values at load), and written back on demand.
#include "state_at_load.h"

#include "scsxt.h"

#include <cstring>
#include <vector>

namespace testing_support {

namespace {

struct Slot {
  void *lpVar;
  size_t cb;
  std::vector<unsigned char> aImage;
};

#define SLOT(v)                                                                                    \
  Slot {                                                                                           \
    &(v), sizeof(v), {}                                                                            \
  }
#define SLOT_OVERRIDE(n) SLOT(cSCS##n),

std::vector<Slot> takeImage() {
  std::vector<Slot> a = {SLOT(hLib),       SLOT(bLeaveIt),     SLOT(bDirty),
                         SLOT(uModCmd),    SLOT(cCol),         SLOT(cRow),
                         SLOT(cLeftSpace), SLOT(bSendSpace),   SLOT(uMPL),
                         SLOT(uMPP),       SLOT(uMPLAtLoad),   SLOT(uMPPAtLoad),
                         SLOT(cHtabs),     SLOT(cVtabs),       SLOT(cAttribute),
                         SLOT(outputdev),  SLOT(uFF_AtEnd),    SLOT(uRaw),
                         SLOT(szRawPort),  SLOT(OwnDCs),       SLOT(szTemp),
                         SLOT(uOEM),       SLOT(uEBCDIC),      SLOT(uModTab),
                         SLOT(szTable),    SLOT(cHighByteTab), SLOT(cBypassChar),
                         SLOT(szByPass),   SLOT(bActCount),    SLOT(szPath),
                         SLOT(hPFile),     SLOT(bFileOpen),    SLOT(AutoIncFile),
                         SLOT(szReport),   SLOT(szFileName),   SLOT(szFileNo),
                         SLOT(lpStartNo),  SLOT(szAll),        SLOT(szTopic),
                         SLOT(cInitSeq),   SLOT(cExit),        SLOT(cBoldOn),
                         SLOT(cBoldOff),   SLOT(cUnderOn),     SLOT(cUnderOff),
                         SLOT(c3LPI),      SLOT(c4LPI),        SLOT(c6LPI),
                         SLOT(c8LPI),      SLOT(c10CPI),       SLOT(c12CPI),
                         SLOT(c15CPI),     SLOT(c16CPI),       SCSXT_OVERRIDES(SLOT_OVERRIDE)};
  for (Slot &s : a)
    s.aImage.assign(static_cast<unsigned char *>(s.lpVar),
                    static_cast<unsigned char *>(s.lpVar) + s.cb);
  return a;
}

std::vector<Slot> &image() {
  static std::vector<Slot> a = takeImage();
  return a;
}

// Taken before main, before any test can change a variable.
const bool s_bTaken = (image(), true);

} // namespace

void restoreStateAtLoad() {
  for (Slot &s : image())
    std::memcpy(s.lpVar, s.aImage.data(), s.cb);
}

} // namespace testing_support
