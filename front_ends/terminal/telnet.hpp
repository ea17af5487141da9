// The telnet protocol between the program and a caller's telnet client, as bytes in and bytes
// out: libtelnet does the protocol, this layer asks for what a full-screen program needs (the
// server echoes, no go-aheads, 8-bit binary both ways, the window size, the terminal type, and
// the character set where the client offers CHARSET) and hands the caller's keystroke bytes on.
// Pure: the caller reads and writes the connection.
#pragma once

#include "front_ends/terminal/charset.hpp"
#include "front_ends/terminal/window_size.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct telnet_t;
union telnet_event_t;

namespace terminal {

class TelnetLayer {
public:
    TelnetLayer();
    ~TelnetLayer();
    TelnetLayer(const TelnetLayer&) = delete;
    TelnetLayer& operator=(const TelnetLayer&) = delete;

    // The options the program asks for, to be sent before anything else.
    void start(std::string& to_peer);

    // Takes bytes from the connection: the caller's keystroke bytes go to `keys` (Enter as one
    // CR, whether the client sent CR NUL, CR LF or CR alone; an interrupt as byte 3), answers to
    // the client's negotiation go to `to_peer`.
    void receive(std::span<const std::uint8_t> bytes, std::string& keys, std::string& to_peer);

    // The program's bytes for the connection, with byte 255 doubled as the protocol needs.
    void send(std::string_view bytes, std::string& to_peer);

    // The client's window as it last reported it (NAWS); none before it does.
    std::optional<WindowSize> window_size() const { return window_; }

    // True once after each change of the reported window size.
    bool take_resize()
    {
        const bool changed = resized_;
        resized_ = false;
        return changed;
    }

    // The terminal type the client named, empty until it does.
    std::string_view terminal_type() const { return terminal_type_; }

    // The character set the client agreed to by CHARSET (RFC 2066): UTF-8 or code page 437, the
    // two offered; none until it does, or where it does not speak CHARSET.
    std::optional<Charset> charset() const { return charset_; }

private:
    static void on_event(telnet_t* telnet, telnet_event_t* event, void* self);
    void handle(telnet_event_t& event);
    void take_data(std::string_view data);
    void take_charset(std::string_view subnegotiation);

    telnet_t* telnet_ = nullptr;
    std::string* keys_ = nullptr;     // where the current call puts keystrokes
    std::string* to_peer_ = nullptr;  // and bytes for the client
    bool after_carriage_return_ = false;
    std::optional<WindowSize> window_;
    bool resized_ = false;
    std::string terminal_type_;
    std::optional<Charset> charset_;
    bool charset_requested_ = false;
};

}  // namespace terminal
