// Clients for the SeedLink load benchmark: N connections to 127.0.0.1:PORT that ask for all
// data (uni-station DATA) and read it for a time, one of them never reading. Prints, for the
// readers, the packets each got and whether their sequence numbers followed each other, and
// whether the server closed the one that did not read.
// With "archive", the N readers instead resume from number 0 (DATA 000000: everything the
// server's journal holds, read back from the archive), and one more client reads live: its
// largest delay is printed, from the end of a record's last sample (the stream's time is this
// computer's clock) until the packet arrived.
// Usage: bench_seedlink_clients PORT CLIENTS SECONDS [archive]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct Reader {
  int Fd = -1;
  std::string Pending;
  long Packets = 0;
  long Breaks = 0;  // numbers that did not follow the one before
  long Last = -1;
  bool Closed = false;
};

int Connect(int port, int receiveBuffer = 0, const std::string& ask = "DATA\r\n") {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (receiveBuffer > 0)
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    std::perror("connect");
    std::exit(1);
  }
  if (::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(ask.size())) {
    std::perror("send");
    std::exit(1);
  }
  return fd;
}

double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The end of a record's last sample, in seconds since 1970 (miniSEED 2, big-endian header).
double RecordEnd(const unsigned char* r) {
  const int year = r[20] << 8 | r[21], day = r[22] << 8 | r[23];
  const int samples = r[30] << 8 | r[31];
  int factor = static_cast<int16_t>(r[32] << 8 | r[33]);
  const int multiplier = static_cast<int16_t>(r[34] << 8 | r[35]);
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mday = 1;
  const double yearStart = static_cast<double>(timegm(&t));
  const double start = yearStart + (day - 1) * 86400.0 + r[24] * 3600 + r[25] * 60 + r[26] +
                       (r[28] << 8 | r[29]) / 1e4;
  if (factor == 0) return start;
  double rate = factor > 0 ? factor : -1.0 / factor;
  rate *= multiplier > 0 ? multiplier : (multiplier < 0 ? -1.0 / multiplier : 1);
  return start + (samples - 1) / rate;
}

void Take(Reader& r, double* worstDelay = nullptr) {
  while (r.Pending.size() >= 520) {
    if (r.Pending.compare(0, 2, "SL") == 0) {
      const long seq = std::strtol(r.Pending.substr(2, 6).c_str(), nullptr, 16);
      if (r.Last >= 0 && seq != ((r.Last + 1) & 0xFFFFFF)) ++r.Breaks;
      r.Last = seq;
      ++r.Packets;
      if (worstDelay) {
        const auto* record = reinterpret_cast<const unsigned char*>(r.Pending.data() + 8);
        *worstDelay = std::max(*worstDelay, NowSeconds() - RecordEnd(record));
      }
    }
    r.Pending.erase(0, 520);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && !(argc == 5 && std::string(argv[4]) == "archive")) {
    std::fprintf(stderr, "usage: bench_seedlink_clients PORT CLIENTS SECONDS [archive]\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const int clients = std::atoi(argv[2]);
  const int seconds = std::atoi(argv[3]);
  const bool archive = argc == 5;
  // The one that never reads, with a small receive buffer so that it stalls soon; or, reading
  // the archive back, the one that reads live (the last reader).
  const int stalled = archive ? -1 : Connect(port, 4096);
  std::vector<Reader> readers(static_cast<size_t>(clients - (archive ? 0 : 1)));
  for (Reader& r : readers) r.Fd = Connect(port, 0, archive ? "DATA 000000\r\n" : "DATA\r\n");
  if (archive) readers.push_back(Reader{Connect(port), {}, 0, 0, -1, false});
  double liveDelay = 0;

  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::vector<char> buffer(1 << 16);
  while (std::chrono::steady_clock::now() < end) {
    std::vector<pollfd> fds;
    for (const Reader& r : readers) fds.push_back({r.Fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), 200) <= 0) continue;
    for (size_t i = 0; i < readers.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Reader& r = readers[i];
      const ssize_t n = ::recv(r.Fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (n <= 0) {
        r.Closed = true;
        ::close(r.Fd);
        r.Fd = -1;
        continue;
      }
      r.Pending.append(buffer.data(), static_cast<size_t>(n));
      Take(r, archive && i + 1 == readers.size() ? &liveDelay : nullptr);
    }
  }
  if (archive) {
    const Reader live = readers.back();
    readers.pop_back();
    long least = -1, most = 0, closed = 0;
    for (const Reader& r : readers) {
      least = least < 0 ? r.Packets : std::min(least, r.Packets);
      most = std::max(most, r.Packets);
      closed += r.Closed;
    }
    std::printf("readers of the archive: %zu, packets each: %ld to %ld, closed: %ld\n",
                readers.size(), least, most, closed);
    std::printf("the live client: %ld packets, largest delay %.2f s\n", live.Packets, liveDelay);
    return closed == 0 && !live.Closed ? 0 : 1;
  }
  // The stalled client now reads what is left: the end of its stream tells whether the server
  // closed it.
  long stalledBytes = 0;
  bool stalledClosed = false;
  for (;;) {
    const ssize_t n = ::recv(stalled, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n > 0) {
      stalledBytes += n;
      continue;
    }
    stalledClosed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    break;
  }
  long least = -1, most = 0, breaks = 0, closed = 0;
  for (const Reader& r : readers) {
    least = least < 0 ? r.Packets : std::min(least, r.Packets);
    most = std::max(most, r.Packets);
    breaks += r.Breaks;
    closed += r.Closed;
  }
  std::printf("readers: %zu, packets each: %ld to %ld, numbers out of order: %ld, closed: %ld\n",
              readers.size(), least, most, breaks, closed);
  std::printf("the client that did not read: %s after %ld bytes\n",
              stalledClosed ? "closed by the server" : "still connected", stalledBytes);
  return breaks == 0 && closed == 0 && stalledClosed ? 0 : 1;
}
