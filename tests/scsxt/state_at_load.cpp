// state_at_load.cpp - the image of every variable in the extension's state
// list. The image at load is taken before main: the variables are
// constant-initialised, so they already hold their values at load.
#include "state_at_load.h"

#include "scsxt.h"

#include <cstring>

namespace testing_support {

namespace {

struct Variable {
  void *lpVar;
  size_t cb;
};

#define SCSXT_VARIABLE(type, name, value) Variable{&(name), sizeof(name)},
const Variable kState[] = {SCSXT_STATE(SCSXT_VARIABLE)};
#undef SCSXT_VARIABLE

size_t stateSize() {
  size_t cb = 0;
  for (const Variable &v : kState)
    cb += v.cb;
  return cb;
}

const StateImage &imageAtLoad() {
  static const StateImage image = takeState();
  return image;
}

// Taken before main, before any test can change a variable.
const bool s_bTaken = (imageAtLoad(), true);

} // namespace

StateImage takeState() {
  StateImage image;
  image.reserve(stateSize());
  for (const Variable &v : kState) {
    const auto *lpFrom = static_cast<const unsigned char *>(v.lpVar);
    image.insert(image.end(), lpFrom, lpFrom + v.cb);
  }
  return image;
}

void restoreState(const StateImage &image) {
  const unsigned char *lpFrom = image.data();
  for (const Variable &v : kState) {
    std::memcpy(v.lpVar, lpFrom, v.cb);
    lpFrom += v.cb;
  }
}

void restoreStateAtLoad() {
  restoreState(imageAtLoad());
}

} // namespace testing_support
