// The telnet layer over libtelnet, which keeps the option states (the Q method of RFC 1143, so a
// client that repeats itself cannot start a negotiation loop) and refuses every option that is
// not in the table below.
#include "front_ends/terminal/telnet.hpp"

#include "common/ascii.hpp"

#include <libtelnet.h>

#include <algorithm>
#include <new>
#include <string_view>

namespace terminal {
namespace {

// CHARSET (RFC 2066), which libtelnet has no name for, and its subnegotiation's commands.
constexpr unsigned char charset_option = 42;
constexpr char charset_request = 1, charset_accepted = 2, charset_rejected = 3;
// The character sets offered, in the order preferred, after the separator.
constexpr std::string_view offered_charsets = ";UTF-8;IBM437";

// What each side is to do: the server echoes and sends 8-bit data without go-aheads; the client
// sends 8-bit data without go-aheads, its window size and its terminal type; either may speak
// CHARSET, which the server takes up only where the client offers it.
constexpr telnet_telopt_t options[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {charset_option, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

constexpr std::size_t longest_terminal_type = 40;
constexpr std::uint8_t ctrl_c = 3;

// The names RFC 2066's registry gives the two character sets the program speaks.
std::optional<Charset> charset_named(std::string_view name)
{
    for (const std::string_view utf8 : {"UTF-8", "UTF8"})
        if (ascii::equals_ignoring_case(name, utf8))
            return Charset::Utf8;
    for (const std::string_view cp437 : {"IBM437", "CP437", "IBM-437", "437"})
        if (ascii::equals_ignoring_case(name, cp437))
            return Charset::CodePage437;
    return std::nullopt;
}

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
    case TELNET_EV_DO:
        if (event.type == TELNET_EV_WILL && event.neg.telopt == TELNET_TELOPT_TTYPE)
            telnet_ttype_send(telnet_);
        // The client offered CHARSET, or agreed to speak it: the server asks, once.
        if (event.neg.telopt == charset_option && !charset_requested_) {
            charset_requested_ = true;
            std::string request(1, charset_request);
            request += offered_charsets;
            telnet_subnegotiation(telnet_, charset_option, request.data(), request.size());
        }
        return;
    case TELNET_EV_SUBNEGOTIATION:
        if (event.sub.telopt == charset_option) {
            take_charset({event.sub.buffer, event.sub.size});
            return;
        }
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

// The client's answer to the server's request, or a request of its own: refused where the server
// has asked already, whose request stands (RFC 2066), else answered with the first it can speak.
void TelnetLayer::take_charset(std::string_view subnegotiation)
{
    if (subnegotiation.empty())
        return;
    const char command = subnegotiation[0];
    subnegotiation.remove_prefix(1);
    if (command == charset_accepted) {
        if (const auto charset = charset_named(subnegotiation))
            charset_ = charset;
        return;
    }
    if (command != charset_request)
        return;
    const char rejected = charset_rejected;
    if (charset_requested_ || subnegotiation.size() < 2) {
        telnet_subnegotiation(telnet_, charset_option, &rejected, 1);
        return;
    }
    const char separator = subnegotiation[0];
    std::string_view names = subnegotiation.substr(1);
    while (!names.empty()) {
        const std::string_view name = names.substr(0, names.find(separator));
        names.remove_prefix(std::min(names.size(), name.size() + 1));
        if (const auto charset = charset_named(name)) {
            charset_ = charset;
            std::string accepted(1, charset_accepted);
            accepted += name;
            telnet_subnegotiation(telnet_, charset_option, accepted.data(), accepted.size());
            return;
        }
    }
    telnet_subnegotiation(telnet_, charset_option, &rejected, 1);
}

}  // namespace terminal
