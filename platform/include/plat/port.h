// The platform contract: what the rest of the tree may expect from this
// folder, and the only place where it calls the operating system. Each
// facility is one header that says in a few lines what it promises:
//
//   fd.h          UniqueFd, the one owner of a descriptor; blocking mode, socket shutdown
//   file.h        opening (optionally refusing links), whole-file reads, atomic replace
//                 keeping mode and owner, advisory locks, folders, stamps
//   library.h     shared libraries (dlopen/dlsym/dlclose with the loader's text), the
//                 loaded objects, the object holding an address
//   event.h       manual and auto-reset events over eventfd, adoptable, waitable together
//   thread.h      named threads, thread and process ids, CPU affinity, nice values
//   clock.h       monotonic ns, 32-bit ms ticks, the wall clock, local and UTC time
//   process.h     the program's own path and folder, its arguments, other processes, ids
//   text.h        UTF-8, UTF-16LE and CP1251 conversions
//   shm.h         sealed memory files and checked mappings of exactly their size
//   named_shm.h   shared memory another process of the user opens by name
//   unix_socket.h local SOCK_SEQPACKET sockets, descriptors passed along, peer credentials
//   runtime_dir.h the user's private runtime folder
//   user.h        users of the user database; a child of root that becomes one of them
//   tcp_socket.h  TCP: TcpSocket (send and receive without SIGPIPE), waits, lookups, listener
//   udp_socket.h  UDP: datagrams, multicast membership
//   poller.h      an epoll readiness set several threads wait on, with a wake counter
//   timer.h       timers on the monotonic clock (timerfd)
//   timer_queue.h timer callbacks on one persistent thread; the process's default queue
//   stream_io.h   scatter reads and gather writes on non-blocking stream descriptors
//   address_watch.h  notice of changes to this machine's IPv4 addresses
//
// The rules every facility keeps:
// - Every descriptor, mapping or library handle is owned by an RAII type and
//   made close-on-exec; nothing leaks into a child.
// - Errors come back as std::error_code (the errno value, generic category)
//   or as a documented result; no facility throws, except std::bad_alloc and
//   the one throwing constructor a header names as such (Event(Mode), whose
//   non-throwing form is Event::Create). Callers that export a C function
//   therefore never see an exception cross from here.
// - A call that waits takes a time-out and keeps to it across interruptions.
// - Shared memory, local sockets and the runtime folder are owner-only;
//   a file is made with the mode its caller gives.
// Outside platform/, no source includes <sys/*.h>, <unistd.h>, <dlfcn.h>,
// <fcntl.h> or <netinet/*>; the test platform_check_includes holds the tree
// to that.
#pragma once

#include "plat/clock.h"
#include "plat/event.h"
#include "plat/fd.h"
#include "plat/file.h"
#include "plat/library.h"
#include "plat/named_shm.h"
#include "plat/poller.h"
#include "plat/process.h"
#include "plat/runtime_dir.h"
#include "plat/shm.h"
#include "plat/stream_io.h"
#include "plat/tcp_socket.h"
#include "plat/text.h"
#include "plat/thread.h"
#include "plat/timer.h"
#include "plat/timer_queue.h"
#include "plat/udp_socket.h"
#include "plat/unix_socket.h"
#include "plat/user.h"
