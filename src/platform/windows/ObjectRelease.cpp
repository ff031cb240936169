#include "ObjectRelease.h"

namespace portlink {

// The system tells no process when another lets go of an object: nothing is watched.
struct ObjectReleaseWatch::Watcher {};

ObjectReleaseWatch::ObjectReleaseWatch() = default;
ObjectReleaseWatch::ObjectReleaseWatch(const std::string&, HANDLE) {}
ObjectReleaseWatch::ObjectReleaseWatch(ObjectReleaseWatch&& other) noexcept = default;
ObjectReleaseWatch& ObjectReleaseWatch::operator=(ObjectReleaseWatch&& other) noexcept = default;
ObjectReleaseWatch::~ObjectReleaseWatch() = default;

}  // namespace portlink
