// destination.h - where a device context's bytes go, as a port of WIN.INI's
// "ports" section or a host program's option names it:
//
//   -                      standard output
//   socket://HOST[:PORT][/][?OPTIONS]
//                          a network printer's raw port (AppSocket), 9100 by
//                          default; HOST[:PORT] as net::parseHostPort reads
//                          it (host.h), an IPv6 address in brackets or bare
//                          without a port; OPTIONS as
//                          print servers write them: waiteof=false (do not
//                          wait for the printer's end of the connection),
//                          contimeout=SECONDS (how long to try to connect),
//                          joined by '&'
//   cups:QUEUE             a raw job on a CUPS queue
//   cups:QUEUE?render=pdf[&OPTIONS]
//                          the job drawn as pdf: draws it and printed on the
//                          queue as a PDF, through its filters and driver;
//                          OPTIONS: those of a preview below but dpi and log
//   |COMMAND               each document piped into COMMAND, run by
//                          /bin/sh -c as it stands; only a host's own
//                          settings may name one
//   pdf:FILE[?OPTIONS]     the job drawn as its printer would print it: every
//                          document into one PDF file
//   pdf:DIR/[?OPTIONS]     one PDF a document, DIR/000001.pdf and so on
//   pdf:DIR/PATTERN[?OPTIONS]
//                          one PDF a document, named by the pattern's
//                          escapes (name_pattern.h: %l, %j, %t, %%)
//   png:DIR/[?OPTIONS]     one PNG a page, DIR/000001-001.png and so on;
//                          OPTIONS: paper=letter|a4 (the page size at reset),
//                          lang=pcl|escp (else ESC/P 2 where a document
//                          begins with ESC @, PCL otherwise), font=FAMILY
//                          (of fixed-pitch text), symset=ID (PCL's symbol set
//                          at reset, 10U unless given: 8U, 10U, 12U, 19U, 0N,
//                          0U, 9J), escp-margins=LEFT,TOP (where an ESC/P
//                          page's printable area begins, in inches: 0.125,0.125
//                          unless given), dpi=10..600 (PNG), log=FILE (what
//                          was drawn, as text), joined by '&'
//   anything else          a path: a character device, else a file; below
//                          /dev only what is there
//
// The prefixes may be written in any case.
#pragma once

#include "preview.h"
#include "sink.h"

#include <memory>
#include <string>

namespace win16::gdi {

struct Destination {
  enum class Kind { Stdout, Path, Socket, Cups, Command, Preview };
  Kind kind = Kind::Path;
  std::string sTarget; // the path, the host, the queue, the command, or a preview as written
  std::string sPort;   // a socket's port number
  SocketOptions socket;
  PreviewOptions preview; // also a rendered queue's
  bool bRender = false;   // cups:QUEUE?render=pdf
};

// False with sError for a destination that cannot be one: empty, a socket or
// queue that is badly written, or a command that is blank.
bool parseDestination(const std::string &sText, Destination &dest, std::string &sError);

// Whether a path lies below /dev, where the system makes the files (shared
// memory aside): only what is there is a destination.
bool namesDevice(const std::string &sPath);

// The sink for it; null with sError when it is unusable from the start (a
// device that cannot be opened or is not there, a file that cannot be
// created). With bEmptyFile a file is emptied when its first document starts.
std::unique_ptr<Sink> openDestination(const Destination &dest, bool bEmptyFile,
                                      std::string &sError);

} // namespace win16::gdi
