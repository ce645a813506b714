// VISA's locks among the sessions of a resource: exclusive, or shared by the
// sessions that hold the same access key. A lock that is not free is waited
// for on a condition, with the caller's time-out; no call holds the table's
// mutex while it waits or does I/O.
#pragma once

#include "visa/visadefs.h"
#include "visalib/Transport.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

namespace visalib {

class ResourceLocks {
public:
    static ResourceLocks& Get();

    // `resource` is the canonical name in upper case. VI_SUCCESS, or
    // VI_SUCCESS_NESTED_EXCLUSIVE / _SHARED for one the session holds already,
    // VI_ERROR_TMO, VI_ERROR_INV_ACCESS_KEY.
    ViStatus Lock(const std::string& resource, ViSession session, ViAccessMode type,
                  Deadline deadline, const char* requestedKey, std::string& accessKey);
    // VI_SUCCESS when the session holds no lock any more, a nested status when
    // it still does, VI_ERROR_SESN_NLOCKED when it held none.
    ViStatus Unlock(const std::string& resource, ViSession session);
    void ReleaseAll(const std::string& resource, ViSession session);
    // VI_SUCCESS, or VI_ERROR_RSRC_LOCKED when another session's lock keeps this one out.
    ViStatus CheckAccess(const std::string& resource, ViSession session) const;
    ViAccessMode State(const std::string& resource) const;

private:
    struct Holders {
        ViSession exclusiveOwner = VI_NULL;
        unsigned exclusiveCount = 0;
        std::string sharedKey;
        std::map<ViSession, unsigned> shared; // session -> nesting
    };

    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::map<std::string, Holders> m_states;
    unsigned m_nextKey = 1;
};

} // namespace visalib
