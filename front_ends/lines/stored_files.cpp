// One file is written at a time: the name it was created under is kept until it is in place.
#include "front_ends/lines/stored_files.hpp"

#include <string>

namespace lines {
namespace {

StoredFilesWatch watch;
std::string created_name;

int create(std::string_view name)
{
    const int descriptor = watch.destination->create(name);
    if (descriptor >= 0)
        created_name = file_system::host_name(name).data();
    return descriptor;
}

int commit(int descriptor)
{
    const int error = watch.destination->commit(descriptor);
    if (error == 0 && watch.stored != nullptr)
        watch.stored(watch.stored_name != nullptr ? watch.stored_name() : std::string_view(created_name));
    return error;
}

void discard(int descriptor) { watch.destination->discard(descriptor); }

constexpr file_system::Destination watching = {create, commit, discard};

}  // namespace

void watch_stored_files(const StoredFilesWatch& new_watch)
{
    watch = new_watch;
    file_system::set_destination(watching);
}

}  // namespace lines
