// libFuzzer target for the checker: no input makes it read past the bytes or crash, a fault is
// one line at a line the file has, and what it accepts is exactly the file the writer would write
// for the answers it found, each within its field.
#include "applications/application_check.hpp"

#include "applications/application_file.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto result = application_check::check(bytes);

    if (const auto* fault = std::get_if<application_check::Fault>(&result)) {
        const bool one_line = !fault->reason.empty() && fault->reason.find('\n') == std::string::npos;
        if (!one_line || fault->line < 0 || fault->line > 2 + 15 + 1)
            std::abort();
        return 0;
    }

    const auto& checked = std::get<application_check::Checked>(result);
    if (checked.answers.size() != checked.form->fields.size())
        std::abort();
    std::string file(checked.form->kind == applications::ApplicationKind::Writer ? applications::writer_file_header
                                                                                 : applications::site_file_header);
    file += "\r\n" + std::string(80, '-') + "\r\n";
    for (std::size_t n = 0; n < checked.answers.size(); ++n) {
        const std::string_view answer = checked.answers[n];
        if (answer.empty() || answer.size() > static_cast<std::size_t>(checked.form->fields[n].capacity - 1))
            std::abort();
        file += applications::answer_prefix;
        file += answer;
        file += "\r\n";
    }
    if (file != bytes)
        std::abort();
    return 0;
}
