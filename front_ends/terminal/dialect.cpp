// The choice of dialect. A terminal's colours are known from COLORTERM (24-bit) and TERM
// ("...-256color"); its character set only from the locale, since a terminal does not say.
#include "front_ends/terminal/dialect.hpp"

#include <cctype>

namespace terminal {
namespace {

// "UTF-8", "utf8", "UTF8" all name it.
bool names_utf8(std::string_view codeset)
{
    // Case, hyphens and underscores are dropped before comparing, so "Utf_8" becomes "utf8" and
    // matches. The cast to unsigned char matters because std::tolower is undefined for a negative
    // char other than EOF.
    std::string letters;
    for (const char c : codeset)
        if (c != '-' && c != '_')
            letters += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return letters == "utf8";
}

bool ends_with(std::string_view text, std::string_view end)
{
    // The length is compared first: for a shorter text the unsigned subtraction would wrap round
    // and substr would throw.
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

LocaleCharset locale_charset(const char* in_force, const char* codeset, std::string_view named)
{
    // A locale in force decides alone; the name from the environment counts only when setlocale
    // took none.
    if (in_force != nullptr) {
        const std::string_view name(in_force);
        // The names are compared whole, so "C.UTF-8" goes on to report its codeset. A null codeset
        // has to leave here too, since the string built below must not be made from null.
        if (name == "C" || name == "POSIX" || codeset == nullptr)
            return {};
        return {false, codeset};
    }
    // "language_TERRITORY.codeset@modifier"
    const std::size_t dot = named.find('.');
    // A name without a codeset ("fr_FR") gives the default result, c_locale true, which
    // choose_dialect treats as UTF-8.
    if (dot == std::string_view::npos)
        return {};
    std::string_view codeset_part = named.substr(dot + 1);
    // Without an "@" find gives npos and the whole rest stays; "fr_FR.ISO-8859-15@euro" is cut to
    // "ISO-8859-15".
    codeset_part = codeset_part.substr(0, codeset_part.find('@'));
    if (codeset_part.empty())
        return {};
    return {false, std::string(codeset_part)};
}

DialectChoice choose_dialect(const Surroundings& surroundings, const Requested& requested)
{
    DialectChoice choice;
    if (surroundings.term == "dumb") {
        choice.refusal = "this terminal (TERM=dumb) cannot show a full screen; run zuk in a terminal emulator";
        return choice;
    }

    Dialect& dialect = choice.dialect;
    if (surroundings.term == "linux") {
        dialect.family = TerminalFamily::LinuxConsole;
        dialect.style.brightness = Brightness::Bold;
    }

    // The first source that speaks wins: the command line, then COLORTERM, then the ending of
    // TERM. So "xterm-256color" with COLORTERM "truecolor" gives Direct, and an unknown COLORTERM
    // falls through to TERM.
    if (requested.colours)
        dialect.style.colours = *requested.colours;
    else if (surroundings.colour_term == "truecolor" || surroundings.colour_term == "24bit")
        dialect.style.colours = ColourDepth::Direct;
    else if (ends_with(surroundings.term, "-256color"))
        dialect.style.colours = ColourDepth::Palette256;
    else
        dialect.style.colours = ColourDepth::Sixteen;

    const LocaleCharset& locale = surroundings.locale;
    // The requested character set comes before the locale, so --charset cp437 also works in a
    // locale that would otherwise be refused below.
    if (requested.charset) {
        dialect.style.charset = *requested.charset;
    } else if (locale.c_locale || names_utf8(locale.codeset)) {
        // C and POSIX are common on UTF-8 terminals (over ssh, in scripts): they keep UTF-8.
        dialect.style.charset = Charset::Utf8;
    } else {
        // The family and colours are already filled in here, so only a non-empty refusal tells the
        // caller that the dialect is not to be used.
        choice.refusal = "the locale's character set is " + locale.codeset +
                         ", which zuk cannot draw in; use a UTF-8 locale (such as LANG=C.UTF-8) or luit, "
                         "or --charset cp437 for a terminal that shows code page 437";
    }
    return choice;
}

Dialect ansi_bbs_dialect(Charset charset)
{
    return {{ColourDepth::Sixteen, Brightness::Bold, charset, Subset::AnsiBbs}, TerminalFamily::AnsiBbs};
}

std::optional<ColourDepth> colour_depth_named(std::string_view name)
{
    if (name == "16")
        return ColourDepth::Sixteen;
    if (name == "256")
        return ColourDepth::Palette256;
    if (name == "truecolor" || name == "24bit")
        return ColourDepth::Direct;
    return std::nullopt;
}

std::optional<Charset> charset_named(std::string_view name)
{
    if (name == "cp437")
        return Charset::CodePage437;
    // UTF-8 is taken in any spelling names_utf8 accepts, while "cp437" must match exactly.
    if (names_utf8(name))
        return Charset::Utf8;
    return std::nullopt;
}

}  // namespace terminal
