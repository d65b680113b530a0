// profile_lock.h - a profile shared by several processes: its lock file, which
// every write of the profile takes and a job may hold from its start to its
// end (see win16.h, LockPrivateProfile).
#pragma once

#include <string>

namespace win16::profile {

// The lock of the profile at sTarget (the real file, links resolved). A
// write holds it for the write, a job from LockPrivateProfile to
// UnlockPrivateProfile; a write inside a job's hold takes nothing more.
// False when it cannot be had (errno says why; ECANCELED: the program is to
// stop).
bool lockForWrite(const std::string &sTarget);
void unlockAfterWrite(const std::string &sTarget);
bool lockForJob(const std::string &sTarget);
void unlockAfterJob(const std::string &sTarget);

// The writer's temporary files beside sTarget: ".NAME.tmp.XXXXXX", made under
// the lock, so one that a writer finds when it takes the lock is a crashed
// writer's, and is removed then.
std::string tempPattern(const std::string &sTarget);

} // namespace win16::profile
