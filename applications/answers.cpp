// Static storage of the answers and base names, one set per kind.
#include "applications/answers.hpp"

#include <array>

namespace applications {
namespace {

std::array<AnswerText, writer_answer_count> writer_answers;
std::array<AnswerText, site_answer_count> site_answers;
AnswerText writer_base_name;
AnswerText site_base_name;

}  // namespace

std::span<AnswerText> answers_of(ApplicationKind kind)
{
    if (kind == ApplicationKind::Writer)
        return writer_answers;
    return site_answers;
}

AnswerText& base_name_of(ApplicationKind kind)
{
    return kind == ApplicationKind::Writer ? writer_base_name : site_base_name;
}

}  // namespace applications
