// state_at_load.h - puts the extension's whole state back to what the module's
// data image holds at load, so that every unit test starts as a fresh load.
#pragma once

namespace testing_support {

void restoreStateAtLoad();

} // namespace testing_support
