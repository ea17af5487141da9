// The two questionnaires: the writer's and the site's. Each shows its form, reads every answer
// at its place in the order of entry, waits on "Kick a Key", then has the answers named and
// saved.
#pragma once

#include "applications/form_definitions.hpp"

namespace applications {

void run_writer_application();
void run_site_application();

// The flow both run, over one kind's form.
void run_application(const FormDefinition& form);

}  // namespace applications
