#pragma once
// A directory for the files the code under test writes (cache.json,
// queue.json), made once per run and removed when the run ends normally.
// It lies under MERVANA_FUZZ_SCRATCH when set, else in memory (/dev/shm)
// where the system has one, so the writes and flushes of each input cost
// no disk work.

#include <string>

namespace mervana::fuzz {

const std::string& scratchDir();

}  // namespace mervana::fuzz
