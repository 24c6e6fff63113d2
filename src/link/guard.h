#pragma once

#include "link/feedback.h"
#include "link/link.h"

namespace zendrik {

// Held by every handler that talks to the board. While one is held, a second
// handler gets an unacquired guard and returns at once; the front end is told
// so it can disable (and later restore) the controls that start exchanges.
class OperationGuard {
public:
    explicit OperationGuard(Link& link) : link_(link), acquired_(!link.busy())
    {
        if (!acquired_)
            return;
        link_.setBusy(true);
        if (link_.feedback())
            link_.feedback()->setBusy(true);
    }
    ~OperationGuard()
    {
        if (!acquired_)
            return;
        link_.setBusy(false);
        if (link_.feedback())
            link_.feedback()->setBusy(false);
    }
    OperationGuard(const OperationGuard&) = delete;
    OperationGuard& operator=(const OperationGuard&) = delete;

    explicit operator bool() const { return acquired_; }

private:
    Link& link_;
    bool acquired_;
};

}  // namespace zendrik
