// The telnet layer over libtelnet, which keeps the option states (the Q method of RFC 1143, so a
// client that repeats itself cannot start a negotiation loop) and refuses every option that is
// not in the table below.
#include "front_ends/terminal/telnet.hpp"

#include <libtelnet.h>

#include <new>

namespace terminal {
namespace {

// What each side is to do: the server echoes and sends 8-bit data without go-aheads; the client
// sends 8-bit data without go-aheads, its window size and its terminal type.
constexpr telnet_telopt_t options[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT}, {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO}, {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},  {-1, 0, 0},
};

constexpr std::size_t longest_terminal_type = 40;
constexpr std::uint8_t ctrl_c = 3;

}  // namespace

TelnetLayer::TelnetLayer()
{
    telnet_ = telnet_init(options, &TelnetLayer::on_event, 0, this);
    if (telnet_ == nullptr)
        throw std::bad_alloc();
}

TelnetLayer::~TelnetLayer() { telnet_free(telnet_); }

void TelnetLayer::on_event(telnet_t*, telnet_event_t* event, void* self)
{
    static_cast<TelnetLayer*>(self)->handle(*event);
}

void TelnetLayer::start(std::string& to_peer)
{
    to_peer_ = &to_peer;
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_NAWS);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_TTYPE);
    to_peer_ = nullptr;
}

void TelnetLayer::receive(std::span<const std::uint8_t> bytes, std::string& keys, std::string& to_peer)
{
    keys_ = &keys;
    to_peer_ = &to_peer;
    telnet_recv(telnet_, reinterpret_cast<const char*>(bytes.data()), bytes.size());
    keys_ = nullptr;
    to_peer_ = nullptr;
}

void TelnetLayer::send(std::string_view bytes, std::string& to_peer)
{
    to_peer_ = &to_peer;
    telnet_send(telnet_, bytes.data(), bytes.size());
    to_peer_ = nullptr;
}

void TelnetLayer::take_data(std::string_view data)
{
    if (keys_ == nullptr)
        return;
    for (const char byte : data) {
        // Enter is CR NUL or CR LF on the wire (RFC 854), a lone CR from a client in binary mode.
        if (after_carriage_return_ && (byte == '\0' || byte == '\n')) {
            after_carriage_return_ = false;
            continue;
        }
        after_carriage_return_ = byte == '\r';
        *keys_ += byte;
    }
}

void TelnetLayer::handle(telnet_event_t& event)
{
    switch (event.type) {
    case TELNET_EV_DATA: take_data({event.data.buffer, event.data.size}); return;
    case TELNET_EV_SEND:
        if (to_peer_ != nullptr)
            to_peer_->append(event.data.buffer, event.data.size);
        return;
    case TELNET_EV_IAC:
        // The client's interrupt and break keys are the caller's Ctrl-C: the program's Ctrl-Break.
        if (event.iac.cmd == TELNET_IP || event.iac.cmd == 243 /* BREAK */) {
            after_carriage_return_ = false;
            if (keys_ != nullptr)
                *keys_ += static_cast<char>(ctrl_c);
        }
        return;
    case TELNET_EV_WILL:
        if (event.neg.telopt == TELNET_TELOPT_TTYPE)
            telnet_ttype_send(telnet_);
        return;
    case TELNET_EV_SUBNEGOTIATION:
        if (event.sub.telopt == TELNET_TELOPT_NAWS && event.sub.size == 4) {
            const auto byte = [&](int i) { return static_cast<std::uint8_t>(event.sub.buffer[i]); };
            // A dimension of 0 means the client does not know it (RFC 1073): the last one stands.
            WindowSize size = window_.value_or(WindowSize{});
            if (const int columns = byte(0) << 8 | byte(1); columns != 0)
                size.columns = columns;
            if (const int rows = byte(2) << 8 | byte(3); rows != 0)
                size.rows = rows;
            if (size.columns != 0 && size.rows != 0 && size != window_) {
                window_ = size;
                resized_ = true;
            }
        }
        return;
    case TELNET_EV_TTYPE:
        if (event.ttype.cmd == TELNET_TTYPE_IS && event.ttype.name != nullptr) {
            terminal_type_.clear();
            for (const char* c = event.ttype.name; *c != '\0' && terminal_type_.size() < longest_terminal_type; ++c)
                terminal_type_ += *c >= 0x20 && *c < 0x7F ? *c : '_';
        }
        return;
    default:
        // Warnings and errors of a malformed stream: libtelnet has dropped what it could not
        // parse and goes on with the data after it.
        return;
    }
}

}  // namespace terminal
