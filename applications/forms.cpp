// Placeholder applications: return at once.
#include "applications/forms.hpp"

#include "applications/form_definitions.hpp"

namespace applications {

void run_writer_application() {}
void run_site_application() {}

}  // namespace applications
