// A page has no inbox: remote callers' applications are the door's alone (it stores them with
// Linux's own file calls). On the page the inbox is never open, so every file the program writes
// is an ordinary one, offered to the visitor as a download.
#include "applications/inbox.hpp"

#include <cerrno>

namespace inbox {

bool active() { return false; }

int create(std::string_view)
{
    errno = EBADF;
    return -1;
}

int commit(int) { return EBADF; }

void discard(int) {}

}  // namespace inbox
