// state_at_load.h - the extension's whole state as one image: taken at load
// or at any later point, and written back on demand, so that every unit test
// starts as a fresh load and every fuzz input as the load before it.
#pragma once

#include <vector>

namespace testing_support {

// Every variable of the state, one after the other in the order of the list.
using StateImage = std::vector<unsigned char>;

StateImage takeState();
void restoreState(const StateImage &image);
// The state as the module's data image holds it at load.
void restoreStateAtLoad();

} // namespace testing_support
