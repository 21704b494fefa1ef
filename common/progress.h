// What a long extraction or media export reports while it works, and how
// the player stops it: the launch sequence supplies a window that shows it,
// and the pack operations report between pieces. Portable.
#pragma once

#include <cstdint>

namespace kesh {

class Progress {
public:
    virtual ~Progress() = default;
    // This many more bytes of work lie ahead.
    virtual void AddWork(uint64_t bytes) = 0;
    // This many more bytes are done. False once the player has asked to
    // stop: the caller then takes back what it made and returns.
    virtual bool Advance(uint64_t bytes) = 0;
};

// The progress of the pack operation under way; null when nobody watches.
inline Progress* g_pPackProgress = nullptr;

inline void AddPackWork(uint64_t bytes) {
    if (g_pPackProgress != nullptr) g_pPackProgress->AddWork(bytes);
}

// False once the player has asked to stop.
inline bool AdvancePackWork(uint64_t bytes) { return g_pPackProgress == nullptr || g_pPackProgress->Advance(bytes); }

}  // namespace kesh
