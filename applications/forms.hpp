// The two questionnaires: the writer's and the site's.
#pragma once

namespace applications {

void run_writer_application();
void run_site_application();

}  // namespace applications
