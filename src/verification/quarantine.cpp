#include "verification/quarantine.hpp"

#if defined(__APPLE__)
#include <CoreFoundation/CoreFoundation.h>
#include <CoreServices/CoreServices.h>

#include <memory>
#include <string>
#include <type_traits>
#endif

namespace corvane {

#if defined(__APPLE__)
namespace {

struct CoreFoundationRelease {
  void operator()(const void* reference) const { CFRelease(reference); }
};

template <typename Reference>
using CoreFoundationOwner = std::unique_ptr<std::remove_pointer_t<Reference>, CoreFoundationRelease>;

}  // namespace

void mark_as_downloaded(std::string_view path) {
  const std::string file(path);
  const CoreFoundationOwner<CFURLRef> url(CFURLCreateFromFileSystemRepresentation(
      kCFAllocatorDefault, reinterpret_cast<const UInt8*>(file.data()), static_cast<CFIndex>(file.size()), false));
  if (!url) return;
  // The documented way to set the mark: the system writes its own record,
  // with the current time, rather than us spelling its private format.
  const void* keys[] = {kLSQuarantineTypeKey, kLSQuarantineAgentNameKey};
  const void* values[] = {kLSQuarantineTypeOtherDownload, CFSTR("corvane-installer")};
  const CoreFoundationOwner<CFDictionaryRef> properties(CFDictionaryCreate(
      kCFAllocatorDefault, keys, values, 2, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  if (!properties) return;
  (void)CFURLSetResourcePropertyForKey(url.get(), kCFURLQuarantinePropertiesKey, properties.get(), nullptr);
}
#else
void mark_as_downloaded(std::string_view path) { (void)path; }
#endif

}  // namespace corvane
