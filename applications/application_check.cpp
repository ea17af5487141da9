// The checker reads the file the way the writer writes it: line by line, each line up to its CR.
// An answer can hold any code the field editor keeps, LF and 0 included, but never the Enter that
// ends an entry, so the first CR of a line is its end.
#include "applications/application_check.hpp"

#include "applications/application_file.hpp"
#include "applications/application_name.hpp"
#include "pc/pc_keyboard.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace application_check {
namespace {

using applications::ApplicationKind;
using applications::FormDefinition;

constexpr char carriage_return = '\r';
constexpr char line_feed = '\n';
constexpr std::size_t line_end_length = 2;
constexpr std::size_t separator_length = 80;
// The field editor takes this code back rather than keeping it.
constexpr char backspace = static_cast<char>(pc_keyboard::backspace.plain.value);

constexpr std::array<const FormDefinition*, 2> forms = {&applications::writer_form(), &applications::site_form()};

constexpr std::string_view header_of(const FormDefinition& form)
{
    return form.kind == ApplicationKind::Writer ? applications::writer_file_header : applications::site_file_header;
}

const char* kind_of(const FormDefinition& form) { return form.kind == ApplicationKind::Writer ? "writer" : "site"; }

// How many characters answer `field` can hold: the bracket's dots.
constexpr std::size_t takes(const applications::FormField& field)
{
    return static_cast<std::size_t>(field.capacity - 1);
}

// The file of `form` with every field full.
constexpr std::size_t longest_of(const FormDefinition& form)
{
    std::size_t size = header_of(form).size() + line_end_length + separator_length + line_end_length;
    for (const applications::FormField& field : form.fields)
        size += applications::answer_prefix.size() + takes(field) + line_end_length;
    return size;
}

constexpr std::size_t longest =
    std::max(longest_of(applications::writer_form()), longest_of(applications::site_form()));

std::string answers_word(std::size_t count) { return std::to_string(count) + (count == 1 ? " answer" : " answers"); }

// Walks the bytes a line at a time; the first fault it meets is kept.
class Lines {
public:
    explicit Lines(std::string_view bytes) : bytes_(bytes) {}

    bool at_end() const { return at_ == bytes_.size(); }
    int number() const { return number_; }

    // The next line without its CR LF, or the fault of a line that does not end in CR LF.
    std::optional<std::string_view> next(std::optional<Fault>& fault)
    {
        ++number_;
        const std::size_t end = bytes_.find(carriage_return, at_);
        if (end == std::string_view::npos) {
            fault = Fault{number_, "the line does not end in CR LF"};
            return std::nullopt;
        }
        if (end + 1 == bytes_.size() || bytes_[end + 1] != line_feed) {
            fault = Fault{number_, "a CR is not followed by LF"};
            return std::nullopt;
        }
        const std::string_view line = bytes_.substr(at_, end - at_);
        at_ = end + line_end_length;
        return line;
    }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
    int number_ = 0;
};

std::optional<Fault> check_answer(std::string_view answer, std::size_t n, const applications::FormField& field,
                                  int line)
{
    const std::string which = "answer " + std::to_string(n);
    if (answer.empty())
        return Fault{line, which + " is empty"};
    if (answer.size() > takes(field))
        return Fault{line, which + " has " + std::to_string(answer.size()) + " characters; its field takes " +
                               std::to_string(takes(field))};
    if (answer.find(backspace) != std::string_view::npos)
        return Fault{line, which + " holds a Backspace (byte 8), which an answer never keeps"};
    return std::nullopt;
}

}  // namespace

std::size_t longest_application() { return longest; }

std::optional<std::string> name_fault(std::string_view base_name)
{
    if (applications::is_acceptable_name(base_name))
        return std::nullopt;
    return "the name has " + std::to_string(base_name.size()) + (base_name.size() == 1 ? " character" : " characters") +
           "; a name takes " + std::to_string(applications::shortest_name) + " to " +
           std::to_string(applications::longest_name);
}

std::variant<Checked, Fault> check(std::string_view bytes)
{
    if (bytes.empty())
        return Fault{0, "the file is empty"};
    if (bytes.size() > longest)
        return Fault{0, "the file has " + std::to_string(bytes.size()) + " bytes, more than the longest application (" +
                            std::to_string(longest) + ")"};

    Lines lines(bytes);
    std::optional<Fault> fault;

    const auto header = lines.next(fault);
    if (!header)
        return *fault;
    const auto form = std::find_if(forms.begin(), forms.end(),
                                   [&](const FormDefinition* candidate) { return *header == header_of(*candidate); });
    if (form == forms.end())
        return Fault{lines.number(), "the first line is the header of neither a writer nor a site application"};

    const auto separator = lines.next(fault);
    if (!separator)
        return *fault;
    if (*separator != std::string(separator_length, '-'))
        return Fault{lines.number(), "the second line is not 80 \"-\""};

    Checked checked{*form, {}};
    const std::span<const applications::FormField> fields = (*form)->fields;
    for (std::size_t n = 1; n <= fields.size(); ++n) {
        if (lines.at_end())
            return Fault{lines.number() + 1, "the file ends after " + answers_word(n - 1) + " of the " +
                                                 kind_of(**form) + " application's " + std::to_string(fields.size())};
        const auto line = lines.next(fault);
        if (!line)
            return *fault;
        if (!line->starts_with(applications::answer_prefix))
            return Fault{lines.number(),
                         "answer " + std::to_string(n) + " does not start with the bytes 192 196 196 254"};
        const std::string_view answer = line->substr(applications::answer_prefix.size());
        if (auto answer_fault = check_answer(answer, n, fields[n - 1], lines.number()))
            return *answer_fault;
        checked.answers.push_back(answer);
    }
    if (!lines.at_end())
        return Fault{lines.number() + 1, std::string("more follows the last of the ") + kind_of(**form) +
                                             " application's " + answers_word(fields.size())};
    return checked;
}

}  // namespace application_check
