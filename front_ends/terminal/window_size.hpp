// The size of the terminal's window in character cells, however it was learnt: a terminal
// device's own, a telnet client's report, a cursor report after a move to the far corner.
#pragma once

namespace terminal {

struct WindowSize {
    int columns = 0;
    int rows = 0;
    friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

}  // namespace terminal
