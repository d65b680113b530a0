// sink_device.cpp - a character device as a destination (a printer port such
// as /dev/usb/lp0): opened once, when the device context is made, and written
// as it is; a device is never truncated, and nothing is created.
#include "sink.h"
#include "sys.h"

#include <fcntl.h>

namespace win16::gdi {

namespace {

class DeviceSink : public FdSink {
public:
  using FdSink::FdSink;
  bool open() {
    m_fd = sys::g_sys.pfnOpen(m_sName.c_str(), O_WRONLY | O_NOCTTY, 0);
    return m_fd >= 0 || fail("cannot open");
  }
  bool endDoc() override { return flush(); }
};

} // namespace

std::unique_ptr<Sink> makeDeviceSink(const std::string &sPath, std::string &sError) {
  auto lpSink = std::make_unique<DeviceSink>(sPath);
  if (!lpSink->open()) {
    sError = lpSink->error();
    return nullptr;
  }
  return lpSink;
}

} // namespace win16::gdi
