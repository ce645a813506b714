/*
 * Grants and releases exclusive and shared locks per resource name, all kept in one table behind
 * one mutex. Lock loops until the state allows the request or the deadline passes, sleeping on a
 * condition that Unlock and ReleaseAll signal. CheckAccess and State only read the table. Both
 * kinds of lock nest by count, and while one session owns the exclusive lock no other session can
 * be among the sharers.
 */
#include "visalib/Locks.h"

namespace visalib {

ResourceLocks& ResourceLocks::Get() {
    static ResourceLocks locks;
    return locks;
}

ViStatus ResourceLocks::Lock(const std::string& resource, ViSession session, ViAccessMode type,
                             Deadline deadline, const char* requestedKey, std::string& accessKey) {
    const bool exclusive = type == VI_EXCLUSIVE_LOCK;
    std::string key;
    if (!exclusive && requestedKey != nullptr) {
        key = requestedKey;
        // The limit leaves room for a terminating null: with a VI_FIND_BUFLEN of 256, a key of 255
        // characters passes and one of 256 is refused.
        if (key.empty() || key.size() >= VI_FIND_BUFLEN) {
            return VI_ERROR_INV_ACCESS_KEY;
        }
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!exclusive && key.empty()) {
        // The counter is shared by all callers, so the key is made under the mutex. The first one
        // is "sfpvisa-shared-1".
        key = "sfpvisa-shared-" + std::to_string(m_nextKey++);
    }
    while (true) {
        Holders& state = m_states[resource];
        if (exclusive) {
            if (state.exclusiveOwner == session) {
                ++state.exclusiveCount;
                return VI_SUCCESS_NESTED_EXCLUSIVE;
            }
            // A session's own shared lock does not block its exclusive one: if only session 5
            // shares, 5 may proceed, but with 5 and 7 sharing neither may.
            const bool othersShare = state.shared.size() > 1 ||
                                     (state.shared.size() == 1 && state.shared.count(session) == 0);
            if (state.exclusiveOwner == VI_NULL && !othersShare) {
                state.exclusiveOwner = session;
                state.exclusiveCount = 1;
                return VI_SUCCESS;
            }
        } else {
            const auto held = state.shared.find(session);
            if (held != state.shared.end()) {
                ++held->second;
                accessKey = state.sharedKey;
                return VI_SUCCESS_NESTED_SHARED;
            }
            const bool otherExclusive =
                state.exclusiveOwner != VI_NULL && state.exclusiveOwner != session;
            // The key left from earlier sharers counts only while someone still shares; with no
            // sharers, the new key replaces it.
            if (!otherExclusive && (state.shared.empty() || state.sharedKey == key)) {
                state.sharedKey = key;
                state.shared[session] = 1;
                accessKey = key;
                return VI_SUCCESS;
            }
        }
        if (deadline.Passed()) {
            return VI_ERROR_TMO;
        }
        // Waiting gives up the mutex, so that other sessions can unlock. Waking proves nothing by
        // itself, hence the loop tests the whole state again.
        m_released.wait_until(lock, std::min(deadline.At(), Clock::now() + deadline.Left()));
    }
}

ViStatus ResourceLocks::Unlock(const std::string& resource, ViSession session) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_states.find(resource);
    if (it == m_states.end()) {
        return VI_ERROR_SESN_NLOCKED;
    }
    Holders& state = it->second;
    // A session holding both kinds gives back its exclusive locks first. Only a count that falls
    // to zero can let others in, so only then are waiters woken.
    if (state.exclusiveOwner == session) {
        if (--state.exclusiveCount == 0) {
            state.exclusiveOwner = VI_NULL;
            m_released.notify_all();
        }
    } else if (auto held = state.shared.find(session); held != state.shared.end()) {
        if (--held->second == 0) {
            state.shared.erase(held);
            m_released.notify_all();
        }
    } else {
        return VI_ERROR_SESN_NLOCKED;
    }
    if (state.exclusiveOwner == session) {
        return VI_SUCCESS_NESTED_EXCLUSIVE;
    }
    if (state.shared.count(session) != 0) {
        return VI_SUCCESS_NESTED_SHARED;
    }
    return VI_SUCCESS;
}

void ResourceLocks::ReleaseAll(const std::string& resource, ViSession session) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_states.find(resource);
    if (it == m_states.end()) {
        return;
    }
    if (it->second.exclusiveOwner == session) {
        it->second.exclusiveOwner = VI_NULL;
        it->second.exclusiveCount = 0;
    }
    it->second.shared.erase(session);
    m_released.notify_all();
}

ViStatus ResourceLocks::CheckAccess(const std::string& resource, ViSession session) const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_states.find(resource);
    if (it == m_states.end()) {
        return VI_SUCCESS;
    }
    const Holders& state = it->second;
    // The exclusive owner is tested first because it may also be listed as a sharer.
    if (state.exclusiveOwner != VI_NULL) {
        return state.exclusiveOwner == session ? VI_SUCCESS : VI_ERROR_RSRC_LOCKED;
    }
    if (!state.shared.empty() && state.shared.count(session) == 0) {
        return VI_ERROR_RSRC_LOCKED;
    }
    return VI_SUCCESS;
}

ViAccessMode ResourceLocks::State(const std::string& resource) const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_states.find(resource);
    if (it == m_states.end()) {
        return VI_NO_LOCK;
    }
    if (it->second.exclusiveOwner != VI_NULL) {
        return VI_EXCLUSIVE_LOCK;
    }
    return it->second.shared.empty() ? VI_NO_LOCK : VI_SHARED_LOCK;
}

} // namespace visalib
