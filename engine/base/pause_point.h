// Named places in a run where a test build can hold the run still, to check
// what other processes see meanwhile. The engine as shipped installs nothing
// here and never waits.
#pragma once

namespace brisven::base {

using PauseHook = void (*)(const char* point);
inline PauseHook g_pause_hook = nullptr;

inline void PausePoint(const char* point) {
  if (g_pause_hook != nullptr) g_pause_hook(point);
}

}  // namespace brisven::base
