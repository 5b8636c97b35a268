#include <mutex>
#include <utility>

#include "platform/SerialLine.h"

namespace platform {
namespace {

std::mutex gResolverMutex;
TPortResolver gResolver;

}  // namespace

TPortResolver SetPortResolver(TPortResolver resolver) {
  std::lock_guard lock(gResolverMutex);
  return std::exchange(gResolver, std::move(resolver));
}

std::string ResolvePortName(const std::string& portName) {
  TPortResolver resolver;
  {
    std::lock_guard lock(gResolverMutex);
    resolver = gResolver;
  }
  return resolver ? resolver(portName) : SystemPortName(portName);
}

}  // namespace platform
