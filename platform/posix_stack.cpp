// PosixStack: the driver functions on non-blocking IPv4 sockets. Every socket call retries on
// EINTR, every send passes MSG_NOSIGNAL (a peer that has gone never raises SIGPIPE), and a handle
// that names nothing answers err_badhandle.
#include "platform/posix_stack.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "support/clock.h"
#include "support/text.h"

namespace halyard {
namespace {

constexpr std::uint64_t TimeUnitMs = 10;               // one count of a time-out
constexpr std::uint64_t SliceMs = 50;                  // longest wait between two wait-hook calls
constexpr std::uint64_t DrainSliceMs = 10;             // how often a closing send queue is looked at
constexpr std::size_t ReceiveBufferBytes = 64 * 1024;  // read from the kernel at once; gets take from it
// How long what a poll saw answers status queries in place of the kernel: the rest of the pass that
// polled. A caller that stops polling gets the kernel's answers again soon after.
constexpr std::uint64_t PollAnswersMs = 10;
// Held bytes enough for many gets: the poll then reads no more, and the status counts only them.
constexpr std::size_t FullBufferBytes = ReceiveBufferBytes * 3 / 4;
constexpr int ListenBacklog = 8;

// The kernel's TCP states, as TCP_INFO reports them.
enum KernelTcpState : std::uint8_t {
  KernelEstablished = 1,
  KernelSynSent,
  KernelSynRecv,
  KernelFinWait1,
  KernelFinWait2,
  KernelTimeWait,
  KernelClose,
  KernelCloseWait,
  KernelLastAck,
  KernelListen,
  KernelClosing,
};

// Socket waits are real time, whatever clock the rest of the program reads.
std::uint64_t NowMs() { return SystemClock().MonotonicMs(); }
std::uint64_t DeadlineAfter(std::uint16_t timeout) { return NowMs() + timeout * TimeUnitMs; }

sockaddr_in SocketAddress(IpAddress address, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = AddressImage(address);
  return a;
}

void FromSocketAddress(const sockaddr_in& a, IpAddress& ip, std::uint16_t& port) {
  ip = AddressFromImage(a.sin_addr.s_addr);
  port = ntohs(a.sin_port);
}

void LocalName(int fd, IpAddress& ip, std::uint16_t& port) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) FromSocketAddress(a, ip, port);
}

bool Bind(int fd, std::uint16_t port) {
  sockaddr_in a = SocketAddress(NullAddress, port);
  return ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

void SetFlag(int fd, int level, int option) {
  int one = 1;
  ::setsockopt(fd, level, option, &one, sizeof one);
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);  // not retried on EINTR: Linux has released the descriptor already
  fd = -1;
}

bool OutOfDescriptors(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// revents of one descriptor after waiting at most ms (0 on time-out or interruption).
short PollOne(int fd, short events, std::uint64_t ms) {
  pollfd p{fd, events, 0};
  if (::poll(&p, 1, static_cast<int>(ms)) <= 0) return 0;
  return p.revents;
}

enum class WaitEnd { Ready, TimedOut, Gone };

// Waits until the descriptor shows one of the events or the deadline passes, in slices of at most
// 50 ms with the wait hook between them. fdOf is asked again after every slice, because the hook
// makes driver calls of its own and may have closed the record (it then gives -1).
template <class FdOf, class Hook>
WaitEnd WaitSliced(FdOf fdOf, short events, std::uint64_t deadline, Hook hook) {
  for (;;) {
    int fd = fdOf();
    if (fd < 0) return WaitEnd::Gone;
    std::uint64_t now = NowMs();
    if (now >= deadline) return WaitEnd::TimedOut;
    if (PollOne(fd, events, std::min(SliceMs, deadline - now)) != 0) return WaitEnd::Ready;
    if (NowMs() >= deadline) return WaitEnd::TimedOut;
    hook();
  }
}

TcpState FromKernelState(std::uint8_t state) {
  switch (state) {
    case KernelEstablished: return StateEstablished;
    case KernelSynSent: return StateSynSent;
    case KernelSynRecv: return StateSynRcvd;
    case KernelFinWait1: return StateFinWait1;
    case KernelFinWait2: return StateFinWait2;
    case KernelTimeWait: return StateTimeWait;
    case KernelClose: return StateClosed;
    case KernelCloseWait: return StateCloseWait;
    case KernelLastAck: return StateLastAck;
    case KernelListen: return StateListen;
    case KernelClosing: return StateClosing;
    default: return StateError;
  }
}

// TELNET's Synch marks its DM byte urgent; kept in the stream, so no byte is ever taken out of it.
void PrepareStream(int fd) {
  SetFlag(fd, SOL_SOCKET, SO_OOBINLINE);
  // Keystrokes go out at once, so BytesGoing (which holds back reading) empties quickly.
  SetFlag(fd, IPPROTO_TCP, TCP_NODELAY);
}

std::string ReadSmallFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::string text;
  char chunk[4096];
  while (in && text.size() < 1 << 20) {
    in.read(chunk, sizeof chunk);
    text.append(chunk, static_cast<std::size_t>(in.gcount()));
  }
  return text;
}

std::optional<IpAddress> ParseIpv4(const std::string& text) {
  in_addr a{};
  if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return std::nullopt;
  return AddressFromImage(a.s_addr);
}

std::optional<unsigned long> ParseDecimal(std::string_view text, unsigned long max) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  unsigned long value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned long>(ch - '0');
  }
  if (value > max) return std::nullopt;
  return value;
}

}  // namespace

// One TCP record. A listening record holds its listener until a client arrives; the first client
// accepted becomes its connection. Bytes read from the kernel wait in held[head, tail).
struct PosixStack::TcpConnection {
  int fd = -1;
  int listenFd = -1;  // >= 0 for a listening record, until it is closed
  bool eof = false;     // the peer's FIN has been read: nothing more will arrive
  bool failed = false;  // reset, refused or timed out by the kernel
  StatusBlock record{};  // the endpoints, the protocol and Active
  // Not zeroed: only what recv wrote is read, and untouched pages cost nothing at the open.
  std::unique_ptr<std::uint8_t[]> held = std::make_unique_for_overwrite<std::uint8_t[]>(ReceiveBufferBytes);
  std::size_t head = 0;
  std::size_t tail = 0;
  std::uint64_t fromKernel = 0;  // bytes read from the socket so far
  // What the last poll saw, valid while the stack's PollAnswersValid() holds (until the next poll):
  // The socket was polled without error, and its queue was read empty or left while this record
  // holds a full buffer (BytesReady then counts what is held).
  bool polledReady = false;
  bool peerShut = false;     // ... and the peer had sent FIN
  bool listenQuiet = false;  // a listening record: nobody was waiting to be accepted
  bool settled = false;      // the kernel last said ESTABLISHED or CLOSE-WAIT
  bool mayBeSending = true;  // a put since the send queue was last seen empty

  std::size_t Held() const { return tail - head; }
};

struct PosixStack::UdpEndpoint {
  int fd = -1;
  sockaddr_in peer{};
};

PosixStack::PosixStack() = default;

PosixStack::~PosixStack() {
  for (auto& [handle, c] : tcp_) {
    CloseFd(c->fd);
    CloseFd(c->listenFd);
  }
  for (auto& [handle, e] : udp_) CloseFd(e->fd);
  for (auto& [port, fd] : keptListeners_) CloseFd(fd);
}

bool PosixStack::Probe() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  CloseFd(fd);
  return true;
}

DriverConfiguration PosixStack::Configuration() {
  std::optional<IpAddress> routeAddress = AddressOfInterface(DefaultRouteInterface(ReadSmallFile("/proc/net/route")));
  return ConfigurationFrom(std::getenv("HALYARD_ADDRESS"), std::getenv("HALYARD_NAMESERVER"),
                           std::getenv("HALYARD_DEBUG"), routeAddress, ReadSmallFile("/etc/resolv.conf"));
}

PosixStack::TcpConnection* PosixStack::FindTcp(std::uint16_t handle) {
  auto it = tcp_.find(handle);
  return it == tcp_.end() ? nullptr : it->second.get();
}

PosixStack::UdpEndpoint* PosixStack::FindUdp(std::uint16_t handle) {
  auto it = udp_.find(handle);
  return it == udp_.end() ? nullptr : it->second.get();
}

int PosixStack::TcpFd(std::uint16_t handle) {
  TcpConnection* c = FindTcp(handle);
  return c != nullptr ? c->fd : -1;
}

int PosixStack::UdpFd(std::uint16_t handle) {
  UdpEndpoint* e = FindUdp(handle);
  return e != nullptr ? e->fd : -1;
}

// Handles count up and skip those in use, so a closed handle is not soon reused.
std::optional<std::uint16_t> PosixStack::NewHandle() {
  for (unsigned tries = 0; tries < 65536; ++tries) {
    std::uint16_t h = nextHandle_++;
    if (h != 0 && tcp_.count(h) == 0 && udp_.count(h) == 0) return h;
  }
  return std::nullopt;
}

bool PosixStack::PollAnswersValid() const { return pollAnswered_ && NowMs() - pollEndMs_ <= PollAnswersMs; }

void PosixStack::TryAccept(TcpConnection& c) {
  if (c.fd >= 0 || c.listenFd < 0) return;
  // Nobody was waiting at this pass's poll: a client arriving since ends the next poll's wait.
  if (c.listenQuiet && PollAnswersValid()) return;
  // The kernel makes (and frees again) a socket and its file for every accept that finds nobody;
  // asking the listener first is much cheaper.
  pollfd waiting{c.listenFd, POLLIN, 0};
  if (::poll(&waiting, 1, 0) <= 0) return;
  Accept(c);
}

void PosixStack::Accept(TcpConnection& c) {
  for (;;) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    int fd = ::accept4(c.listenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      c.fd = fd;
      PrepareStream(fd);
      LocalName(fd, c.record.SourceIp, c.record.SourcePort);
      FromSocketAddress(peer, c.record.DestinationIp, c.record.DestinationPort);
      return;
    }
    if (errno != EINTR && errno != ECONNABORTED) return;  // nobody waiting (or no descriptor free yet)
  }
}

bool PosixStack::Fill(TcpConnection& c) {
  if (c.fd < 0 || c.eof) return true;
  if (c.head == c.tail) {
    c.head = c.tail = 0;
  } else if (c.head > 0 && ReceiveBufferBytes - c.tail < ReceiveBufferBytes / 4) {
    // Room for more than the next few gets, whenever the bytes still held are few to move.
    std::memmove(c.held.get(), c.held.get() + c.head, c.Held());
    c.tail -= c.head;
    c.head = 0;
  }
  std::size_t room = ReceiveBufferBytes - c.tail;
  if (room == 0) return false;
  for (;;) {
    ssize_t n = ::recv(c.fd, c.held.get() + c.tail, room, MSG_DONTWAIT);
    if (n > 0) {
      c.tail += static_cast<std::size_t>(n);
      c.fromKernel += static_cast<std::uint64_t>(n);
      bytesReceived_ += static_cast<std::uint64_t>(n);
      return static_cast<std::size_t>(n) < room;
    }
    if (n == 0) {
      c.eof = true;
    } else if (errno == EINTR) {
      continue;
    } else if (!WouldBlock(errno)) {
      c.failed = true;
    }
    return true;
  }
}

ResultCode PosixStack::TcpOpen(std::uint8_t mode, IpAddress remote, std::uint16_t localPort,
                               std::uint16_t remotePort, std::uint16_t timeout, std::uint16_t& handle,
                               std::uint16_t& boundPort) {
  handle = 0;
  boundPort = 0;
  auto c = std::make_unique<TcpConnection>();
  c->record.IpProtocol = IPPROTO_TCP;
  // A listener kept by the last drop on this port, with the clients queued in it.
  if (auto kept = keptListeners_.find(localPort); (mode & OpenListen) != 0 && kept != keptListeners_.end()) {
    c->listenFd = kept->second;
    keptListeners_.erase(kept);
    LocalName(c->listenFd, c->record.SourceIp, c->record.SourcePort);
    std::optional<std::uint16_t> h = NewHandle();
    if (!h) {
      CloseFd(c->listenFd);
      return ErrNoHandles;
    }
    handle = *h;
    boundPort = c->record.SourcePort;
    tcp_[*h] = std::move(c);
    return ResultOk;
  }
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return OutOfDescriptors(errno) ? ErrNoHandles : ErrBadCall;

  if ((mode & OpenListen) != 0) {
    // Listen on the local port of every interface, for any peer.
    SetFlag(fd, SOL_SOCKET, SO_REUSEADDR);
    PrepareStream(fd);  // inherited by the client accepted
    if (!Bind(fd, localPort) || ::listen(fd, ListenBacklog) != 0) {
      int error = errno;
      CloseFd(fd);
      return error == EADDRINUSE ? ErrAlreadyAttached : ErrBadCall;
    }
    c->listenFd = fd;
    LocalName(fd, c->record.SourceIp, c->record.SourcePort);
  } else {
    // 0.0.0.0 is "no address" here; Linux would take it for this host.
    if (remote == NullAddress) {
      CloseFd(fd);
      return ErrTimeout;
    }
    if (localPort != 0) {
      SetFlag(fd, SOL_SOCKET, SO_REUSEADDR);
      if (!Bind(fd, localPort)) {
        int error = errno;
        CloseFd(fd);
        return error == EADDRINUSE ? ErrAlreadyAttached : ErrBadCall;
      }
    }
    PrepareStream(fd);
    sockaddr_in to = SocketAddress(remote, remotePort);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
      int error = errno;
      if (error != EINPROGRESS && error != EINTR && error != EALREADY) {
        CloseFd(fd);
        // Refused, unreachable and timed out alike mean that the peer did not answer.
        return error == EADDRNOTAVAIL || error == EAGAIN ? ErrNoHandles : ErrTimeout;
      }
      if (timeout > 0) {
        const WaitEnd end = WaitSliced([fd] { return fd; }, POLLOUT, DeadlineAfter(timeout), [this] { RunWaitHook(); });
        if (end != WaitEnd::Ready) {
          CloseFd(fd);
          return ErrTimeout;
        }
        int soError = 0;
        socklen_t len = sizeof soError;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0 || soError != 0) {
          CloseFd(fd);
          return ErrTimeout;
        }
      }
      // With time-out 0 the connect goes on; the status reports SYN-SENT until it ends.
    }
    c->fd = fd;
    LocalName(fd, c->record.SourceIp, c->record.SourcePort);
    c->record.DestinationIp = remote;
    c->record.DestinationPort = remotePort;
  }
  // Taken only now: the wait hook runs during the connect and may open records of its own.
  std::optional<std::uint16_t> h = NewHandle();
  if (!h) {
    CloseFd(c->fd);
    CloseFd(c->listenFd);
    return ErrNoHandles;
  }
  handle = *h;
  boundPort = c->record.SourcePort;
  tcp_[*h] = std::move(c);
  return ResultOk;
}

ResultCode PosixStack::TcpClose(std::uint16_t handle, std::uint8_t mode, std::uint16_t timeout) {
  TcpConnection* c = FindTcp(handle);
  if (c == nullptr) return ErrBadHandle;
  if ((mode & CloseDrop) != 0 && timeout == 0) {
    // Drop: a reset to the client. The listener is kept for the next listening open of its port
    // (the server's restart), so the clients queued in it are served in turn, not reset.
    if (c->fd >= 0) {
      linger abort{1, 0};
      ::setsockopt(c->fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    if (c->listenFd >= 0 && c->record.SourcePort != 0) {
      if (auto old = keptListeners_.find(c->record.SourcePort); old != keptListeners_.end()) CloseFd(old->second);
      keptListeners_[c->record.SourcePort] = c->listenFd;
      c->listenFd = -1;
    }
  } else if (c->fd >= 0 && !c->failed) {
    // Send FIN after what is queued and wait (bounded) until the peer has acknowledged it all.
    ::shutdown(c->fd, SHUT_WR);
    std::uint64_t deadline = DeadlineAfter(timeout);
    for (;;) {
      int queued = 0;
      if (::ioctl(c->fd, SIOCOUTQ, &queued) != 0 || queued <= 0) break;
      std::uint64_t now = NowMs();
      if (now >= deadline) break;
      ::poll(nullptr, 0, static_cast<int>(std::min(DrainSliceMs, deadline - now)));
      RunWaitHook();
      c = FindTcp(handle);
      if (c == nullptr) return ResultOk;  // the hook closed it meanwhile
      if (c->fd < 0) break;
    }
  }
  CloseFd(c->fd);
  CloseFd(c->listenFd);
  tcp_.erase(handle);
  return ResultOk;
}

ResultCode PosixStack::TcpGet(std::uint16_t handle, std::uint8_t mode, std::uint16_t timeout, std::uint8_t* bytes,
                              std::uint16_t room, std::uint16_t& count, std::uint8_t& flags) {
  count = 0;
  flags = 0;
  TcpConnection* c = FindTcp(handle);
  if (c == nullptr) return ErrBadHandle;
  TryAccept(*c);
  if (c->fd < 0) return ResultOk;  // a listening record without a client: nothing has arrived
  if (timeout > 0 && c->Held() == 0 && !c->eof && !c->failed) {
    auto fdOf = [this, handle] { return TcpFd(handle); };
    WaitSliced(fdOf, POLLIN, DeadlineAfter(timeout), [this] { RunWaitHook(); });
    c = FindTcp(handle);
    if (c == nullptr || c->fd < 0) return ErrBadHandle;
  }
  const bool lineMode = mode == GetLine;
  auto lineEnd = [c, room] {
    std::size_t span = std::min<std::size_t>(c->Held(), room);
    return static_cast<const std::uint8_t*>(std::memchr(c->held.get() + c->head, '\n', span));
  };
  if (c->Held() == 0 || (lineMode && c->Held() < room && lineEnd() == nullptr)) Fill(*c);

  std::size_t n = std::min<std::size_t>(c->Held(), room);
  if (lineMode) {
    if (const std::uint8_t* lf = lineEnd()) {
      n = static_cast<std::size_t>(lf - (c->held.get() + c->head)) + 1;
      flags |= FlagEndOfLine;
    }
  }
  std::memcpy(bytes, c->held.get() + c->head, n);
  c->head += n;
  count = static_cast<std::uint16_t>(n);
  if (n == 0 && c->failed) return ErrBadHandle;
  if (n == 0 && timeout > 0 && !c->eof) return ErrTimeout;
  return ResultOk;
}

ResultCode PosixStack::TcpPut(std::uint16_t handle, std::uint8_t mode, std::uint16_t timeout,
                              const std::uint8_t* bytes, std::uint16_t count, std::uint16_t& sent) {
  sent = 0;
  TcpConnection* c = FindTcp(handle);
  if (c == nullptr) return ErrBadHandle;
  TryAccept(*c);
  if (c->fd < 0) return ErrNotAttached;  // listening, no client yet
  if (c->failed) return ErrBadHandle;

  std::vector<std::uint8_t> line;
  const std::uint8_t* data = bytes;
  std::size_t length = count;
  if (mode == PutLine) {
    line.assign(bytes, bytes + count);
    line.push_back('\r');
    line.push_back('\n');
    data = line.data();
    length = line.size();
  }
  auto fdOf = [this, handle] { return TcpFd(handle); };
  const std::uint64_t deadline = DeadlineAfter(timeout);
  std::size_t done = 0;
  ResultCode result = ResultOk;
  while (done < length) {
    ssize_t n = ::send(c->fd, data + done, length - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      done += static_cast<std::size_t>(n);
      bytesSent_ += static_cast<std::uint64_t>(n);
      if (n > 0) c->mayBeSending = true;
      continue;
    }
    if (errno == EINTR) continue;
    if (!WouldBlock(errno)) {
      c->failed = true;
      result = ErrBadHandle;
      break;
    }
    if (NowMs() >= deadline) {
      result = ErrTimeout;
      break;
    }
    WaitSliced(fdOf, POLLOUT, deadline, [this] { RunWaitHook(); });
    c = FindTcp(handle);
    if (c == nullptr || c->fd < 0) {
      result = ErrBadHandle;
      break;
    }
  }
  sent = static_cast<std::uint16_t>(std::min<std::size_t>(done, count));
  return result;
}

ResultCode PosixStack::TcpStatus(std::uint16_t handle, std::uint8_t, StatusBlock& answer) {
  answer = StatusBlock{};
  TcpConnection* c = FindTcp(handle);
  if (c == nullptr) return ErrBadHandle;
  TryAccept(*c);
  answer = c->record;
  answer.DriverRecord = reinterpret_cast<std::uintptr_t>(c);
  if (c->fd < 0) {
    answer.State = StateListen;
    return ResultOk;
  }
  std::uint8_t kernelState = KernelClose;
  std::uint64_t kernelReady = 0;
  std::uint64_t notSent = 0;
  if (c->polledReady && !c->mayBeSending && !c->failed && c->settled && PollAnswersValid()) {
    // This pass's poll saw no error and read the kernel's queue empty (or this record holds a full
    // buffer); nothing has been put since the send queue was last seen empty. The poll's answer
    // stands until the next poll: what arrives meanwhile ends that poll's wait.
    kernelState = c->peerShut || c->eof ? KernelCloseWait : KernelEstablished;
  } else {
    tcp_info info{};
    socklen_t len = sizeof info;
    const bool haveInfo = ::getsockopt(c->fd, IPPROTO_TCP, TCP_INFO, &info, &len) == 0;
    if (haveInfo) kernelState = info.tcpi_state;
    if (kernelState == KernelClose) c->failed = true;  // reset, refused or timed out

    // The kernel's queue and not-yet-sent bytes (FIONREAD and SIOCOUTQNSD). While established, one
    // TCP_INFO gives both: the in-order bytes received less those read (urgent bytes stay inline,
    // and no FIN has been counted yet). In other states, and on older kernels, ask the two ioctls.
    constexpr socklen_t infoNeeded = offsetof(tcp_info, tcpi_notsent_bytes) + sizeof info.tcpi_notsent_bytes;
    if (haveInfo && len >= infoNeeded && kernelState == KernelEstablished &&
        info.tcpi_bytes_received >= c->fromKernel) {
      kernelReady = info.tcpi_bytes_received - c->fromKernel;
      notSent = info.tcpi_notsent_bytes;
    } else {
      int queued = 0;
      if (::ioctl(c->fd, FIONREAD, &queued) == 0 && queued > 0) kernelReady = static_cast<std::uint64_t>(queued);
      int going = 0;
      if (::ioctl(c->fd, SIOCOUTQNSD, &going) == 0 && going > 0) notSent = static_cast<std::uint64_t>(going);
    }
    c->settled = kernelState == KernelEstablished || kernelState == KernelCloseWait;
    if (notSent == 0) c->mayBeSending = false;
  }
  const std::uint64_t ready = c->Held() + kernelReady;
  // A failed connection sends nothing more, whatever its send queue still counts: callers that
  // hold back reading while bytes are going must go on to read what arrived before the failure.
  if (c->failed) notSent = 0;

  // After the peer's FIN (or its reset) the record reads CLOSE-WAIT while bytes remain to read,
  // so callers go on reading until BytesReady is 0.
  const bool peerClosed = c->eof || kernelState == KernelCloseWait;
  if (ready > 0 && (peerClosed || c->failed)) answer.State = StateCloseWait;
  else if (c->failed) answer.State = StateClosed;
  else if (peerClosed) answer.State = StateCloseWait;
  else answer.State = FromKernelState(kernelState);
  answer.BytesReady = static_cast<std::uint16_t>(std::min<std::uint64_t>(ready, 65535));
  answer.BytesGoing = static_cast<std::uint16_t>(std::min<std::uint64_t>(notSent, 65535));
  const bool dead = c->failed && ready == 0;
  answer.Active = dead ? 0 : 1;
  // A broken connection with nothing left answers a result code, which ends the callers' loops.
  return dead ? ResultCode{ErrBadHandle} : ResultCode{ResultOk};
}

ResultCode PosixStack::UdpOpen(std::uint8_t, IpAddress remote, std::uint16_t localPort, std::uint16_t remotePort,
                               std::uint16_t& handle, std::uint16_t& boundPort) {
  handle = 0;
  boundPort = 0;
  std::optional<std::uint16_t> h = NewHandle();
  if (!h) return ErrNoHandles;
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return OutOfDescriptors(errno) ? ErrNoHandles : ErrBadCall;
  if (localPort != 0 && !Bind(fd, localPort)) {
    int error = errno;
    CloseFd(fd);
    return error == EADDRINUSE ? ErrAlreadyAttached : ErrBadCall;
  }
  auto e = std::make_unique<UdpEndpoint>();
  e->peer = SocketAddress(remote, remotePort);
  // Connected, so that the kernel passes on only datagrams from the server asked.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&e->peer), sizeof e->peer) != 0) {
    CloseFd(fd);
    return ErrBadSession;
  }
  IpAddress ip;
  LocalName(fd, ip, boundPort);
  e->fd = fd;
  handle = *h;
  udp_[*h] = std::move(e);
  return ResultOk;
}

ResultCode PosixStack::UdpClose(std::uint16_t handle, std::uint8_t) {
  UdpEndpoint* e = FindUdp(handle);
  if (e == nullptr) return ErrBadHandle;
  CloseFd(e->fd);
  udp_.erase(handle);
  return ResultOk;
}

ResultCode PosixStack::UdpRecv(std::uint16_t handle, std::uint8_t, std::uint16_t timeout, std::uint8_t* bytes,
                               std::uint16_t room, std::uint16_t& count, std::uint16_t& paramWord,
                               std::uint16_t& ident) {
  count = 0;
  paramWord = 0;
  ident = 0;  // this stack has no identifier word
  UdpEndpoint* e = FindUdp(handle);
  if (e == nullptr) return ErrBadHandle;
  auto fdOf = [this, handle] { return UdpFd(handle); };
  const std::uint64_t deadline = DeadlineAfter(timeout);
  for (;;) {
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = ::recvfrom(e->fd, bytes, room, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
    if (n >= 0) {
      bytesReceived_ += static_cast<std::uint64_t>(n);
      // The connected socket filters already; this also covers anything queued before connect.
      if (from.sin_addr.s_addr == e->peer.sin_addr.s_addr && from.sin_port == e->peer.sin_port) {
        count = static_cast<std::uint16_t>(n);
        return ResultOk;
      }
      continue;
    }
    int error = errno;
    if (error == EINTR) continue;
    // An ICMP "unreachable" for the server counts as no answer: wait on to the time-out.
    if (!WouldBlock(error) && error != ECONNREFUSED && error != EHOSTUNREACH && error != ENETUNREACH) {
      return ErrBadCall;
    }
    if (NowMs() >= deadline) return ErrTimeout;
    WaitSliced(fdOf, POLLIN, deadline, [this] { RunWaitHook(); });
    e = FindUdp(handle);
    if (e == nullptr) return ErrBadHandle;
  }
}

ResultCode PosixStack::UdpSend(std::uint16_t handle, std::uint8_t, std::uint16_t timeout, const std::uint8_t* bytes,
                               std::uint16_t count, std::uint16_t, std::uint16_t, std::uint16_t& sent) {
  sent = 0;
  UdpEndpoint* e = FindUdp(handle);
  if (e == nullptr) return ErrBadHandle;
  auto fdOf = [this, handle] { return UdpFd(handle); };
  const std::uint64_t deadline = DeadlineAfter(timeout);
  bool pendingErrorCleared = false;
  for (;;) {
    ssize_t n = ::send(e->fd, bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      sent = static_cast<std::uint16_t>(n);
      bytesSent_ += static_cast<std::uint64_t>(n);
      return ResultOk;
    }
    int error = errno;
    if (error == EINTR) continue;
    // An "unreachable" left over from an earlier datagram is reported once; send again.
    if ((error == ECONNREFUSED || error == EHOSTUNREACH || error == ENETUNREACH) && !pendingErrorCleared) {
      pendingErrorCleared = true;
      continue;
    }
    if (!WouldBlock(error)) return ErrBadCall;
    if (NowMs() >= deadline) return ErrTimeout;
    WaitSliced(fdOf, POLLOUT, deadline, [this] { RunWaitHook(); });
    e = FindUdp(handle);
    if (e == nullptr) return ErrBadHandle;
  }
}

bool PosixStack::PollWouldTellNothingYet() const {
  if (!pollAnswered_ || NowMs() != pollEndMs_ || !udp_.empty()) return false;
  bool blockHeld = false;
  for (const auto& [h, c] : tcp_) {
    if (c->fd >= 0 && c->mayBeSending && !c->failed) return false;
    if (c->fd >= 0 && c->Held() >= PacketBytes) blockHeld = true;
  }
  return blockHeld;
}

Stack::PollAnswer PosixStack::Poll(std::uint32_t waitMs) {
  const auto answer = [this] {
    PollAnswer counts;
    counts.ValueA = static_cast<std::uint16_t>(bytesReceived_ & 0xFFFF);
    counts.ValueB = static_cast<std::uint16_t>(bytesSent_ & 0xFFFF);
    return counts;
  };
  // In a flood most polls are skipped: while a record holds a whole get's worth of bytes and
  // nothing is being sent, a poll in the same millisecond as the last one would find nothing
  // the caller must see at once. What arrives meanwhile (a key, a client, more bytes, the peer's
  // FIN) shows at the next poll, within the millisecond; the last poll's answers stand as before.
  if (PollWouldTellNothingYet()) return answer();
  enum class Kind { Listener, Connection, Datagram, Input };
  struct Entry {
    Kind kind;
    std::uint16_t handle;
  };
  std::vector<pollfd> fds;
  std::vector<Entry> who;
  bool held = false;
  bool heldBehindSend = false;
  for (auto& [h, c] : tcp_) {
    c->polledReady = c->peerShut = c->listenQuiet = false;  // until this poll has answered
    // A listener counts only until its client is taken; later callers wait in its queue.
    if (c->fd < 0 && c->listenFd >= 0) {
      fds.push_back({c->listenFd, POLLIN, 0});
      who.push_back({Kind::Listener, h});
    }
    if (c->fd >= 0) {
      // Bytes to deliver: those held, and those the kernel still queues on a socket that is no
      // longer polled (a failed one keeps what arrived before the failure).
      int queued = 0;
      const bool toDeliver = c->Held() > 0 || (c->failed && ::ioctl(c->fd, FIONREAD, &queued) == 0 && queued > 0);
      // While bytes are still going the session loop does not read, so bytes held or queued
      // are no reason to return at once: the socket is not polled for reading then, and the wait
      // is only shortened, to look at the send queue again.
      // Only a put fills the send queue, so once it was seen empty it is asked again only after one.
      int going = 0;
      bool sending = false;
      if (!c->failed && c->mayBeSending) {
        sending = ::ioctl(c->fd, SIOCOUTQNSD, &going) == 0 && going > 0;
        if (!sending) c->mayBeSending = false;
      }
      if (sending) heldBehindSend = true;
      else if (toDeliver) held = true;
      // After FIN or a failure a socket stays readable for ever; it has nothing more to say.
      if (!c->eof && !c->failed && !sending) {
        fds.push_back({c->fd, POLLIN | POLLRDHUP, 0});
        who.push_back({Kind::Connection, h});
      }
    }
  }
  for (auto& [h, e] : udp_) {
    fds.push_back({e->fd, POLLIN, 0});
    who.push_back({Kind::Datagram, h});
  }
  for (std::size_t i = 0; i < watched_.size(); ++i) {
    fds.push_back({watched_[i], POLLIN, 0});
    who.push_back({Kind::Input, static_cast<std::uint16_t>(i)});
  }

  std::uint64_t wait = held ? 0 : waitMs;
  if (heldBehindSend) wait = std::min<std::uint64_t>(wait, SliceMs);
  // A signal ends the wait: the caller acts on it (a resize, a break) in its next pass.
  const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::min<std::uint64_t>(wait, INT32_MAX)));

  // What the poll saw answers this pass's status queries (a signal's interruption says nothing).
  pollAnswered_ = ready >= 0;
  std::vector<int> gone;
  quietInputs_.clear();
  for (std::size_t i = 0; ready >= 0 && i < fds.size(); ++i) {
    const short revents = fds[i].revents;
    switch (who[i].kind) {
      case Kind::Listener:
        if (TcpConnection* c = FindTcp(who[i].handle)) {
          if (revents == 0) c->listenQuiet = true;
          else Accept(*c);
        }
        break;
      case Kind::Connection: {
        TcpConnection* c = FindTcp(who[i].handle);
        if (c == nullptr) break;
        // What arrived is read now, so its count is known without asking the kernel again; a
        // read of 0 notes the FIN, a failing one the error, and the next poll does not spin on it.
        // A record that holds a full buffer already leaves the rest in the kernel for later.
        const bool error = (revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
        const bool full = c->Held() >= FullBufferBytes;
        const bool empty = (revents & POLLIN) == 0 || (full && !error) || Fill(*c);
        c->polledReady = (empty || c->Held() >= FullBufferBytes) && !error && !c->failed;
        c->peerShut = (revents & POLLRDHUP) != 0;
        break;
      }
      case Kind::Datagram:
        if ((revents & POLLERR) != 0) {
          int error = 0;
          socklen_t len = sizeof error;
          ::getsockopt(fds[i].fd, SOL_SOCKET, SO_ERROR, &error, &len);  // clears it
        }
        break;
      case Kind::Input:
        if ((revents & POLLNVAL) != 0) gone.push_back(fds[i].fd);
        if (revents == 0) quietInputs_.push_back(fds[i].fd);
        break;
    }
  }
  for (int fd : gone) std::erase(watched_, fd);
  pollEndMs_ = NowMs();
  return answer();
}

void PosixStack::WatchInput(int fd) {
  if (fd >= 0 && std::find(watched_.begin(), watched_.end(), fd) == watched_.end()) watched_.push_back(fd);
}

bool PosixStack::InputQuiet(int fd) const {
  return PollAnswersValid() && std::find(quietInputs_.begin(), quietInputs_.end(), fd) != quietInputs_.end();
}

std::optional<IpAddress> AddressOfInterface(std::string_view name) {
  if (name.empty() || name.size() >= IFNAMSIZ) return std::nullopt;
  // One request for the one address, rather than the kernel's whole list of links and addresses.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  ifreq request{};
  std::memcpy(request.ifr_name, name.data(), name.size());
  std::optional<IpAddress> found;
  if (::ioctl(fd, SIOCGIFADDR, &request) == 0 && request.ifr_addr.sa_family == AF_INET) {
    IpAddress ip;
    std::uint16_t port;
    FromSocketAddress(*reinterpret_cast<const sockaddr_in*>(&request.ifr_addr), ip, port);
    found = ip;
  }
  ::close(fd);
  return found;
}

std::string DefaultRouteInterface(std::string_view procNetRoute) {
  std::istringstream lines{std::string(procNetRoute)};
  std::string line;
  std::getline(lines, line);  // the column titles
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string iface, destination, gateway, flags, refCnt, use, metric, mask;
    if (!(fields >> iface >> destination >> gateway >> flags >> refCnt >> use >> metric >> mask)) continue;
    const unsigned long routeUp = 1;
    if (destination == "00000000" && mask == "00000000" && (std::strtoul(flags.c_str(), nullptr, 16) & routeUp) != 0) {
      return iface;
    }
  }
  return {};
}

std::optional<IpAddress> FirstIpv4NameServer(std::string_view resolvConf) {
  std::istringstream lines{std::string(resolvConf)};
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string keyword, value;
    if (!(fields >> keyword >> value) || keyword != "nameserver") continue;
    if (std::optional<IpAddress> address = ParseIpv4(value)) return address;
  }
  return std::nullopt;
}

std::optional<AddressAndPort> ParseAddressOverride(std::string_view text, bool allowPort) {
  AddressAndPort result;
  std::string_view address = text;
  std::size_t colon = text.find(':');
  if (colon != std::string_view::npos) {
    if (!allowPort) return std::nullopt;
    std::optional<std::uint16_t> port = ParsePortNumber(text.substr(colon + 1));
    if (!port) return std::nullopt;
    result.Port = *port;
    address = text.substr(0, colon);
  }
  std::optional<IpAddress> ip = ParseIpv4(std::string(address));
  if (!ip) return std::nullopt;
  result.Address = *ip;
  return result;
}

DriverConfiguration ConfigurationFrom(const char* addressEnv, const char* nameServerEnv, const char* debugEnv,
                                      std::optional<IpAddress> defaultRouteAddress, std::string_view resolvConf) {
  DriverConfiguration c;
  std::optional<AddressAndPort> own = addressEnv ? ParseAddressOverride(addressEnv, false) : std::nullopt;
  c.OwnAddress = own ? own->Address : defaultRouteAddress.value_or(NullAddress);
  if (std::optional<AddressAndPort> ns = nameServerEnv ? ParseAddressOverride(nameServerEnv, true) : std::nullopt) {
    c.NameServer = ns->Address;
    c.NameServerPort = ns->Port;
  } else {
    c.NameServer = FirstIpv4NameServer(resolvConf).value_or(NullAddress);
  }
  if (debugEnv != nullptr) {
    c.DebugLevel = static_cast<std::uint16_t>(ParseDecimal(debugEnv, 65535).value_or(0));
  }
  return c;
}

}  // namespace halyard
