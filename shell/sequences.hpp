// The opening (title and key prompt) and closing (credits) sequences.
#pragma once

namespace shell {

void opening_sequence();
void closing_sequence();

}  // namespace shell
