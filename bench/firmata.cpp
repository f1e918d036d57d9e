// The Firmata interface on a board with a world socket (the emulated board
// running the real firmware): from a write to the pin changing and from an
// input pin changing to a read seeing it, through the Firmata driver beside
// the bare protocol on the same port (a port message written straight to it,
// a port report read straight from it).
//   bench_firmata DEVICE WORLD-SOCKET [rounds]
#include "firmatadriver.h"
#include "serialport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One connection to the world socket: one line out, lines in.
class World
{
public:
    explicit World(const char *path)
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        snprintf(address.sun_path, sizeof address.sun_path, "%s", path);
        m_fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            perror(path);
            std::exit(1);
        }
    }
    ~World() { close(m_fd); }
    std::string ask(const std::string &command)
    {
        (void)!write(m_fd, (command + "\n").data(), command.size() + 1);
        return line(2000);
    }
    // The next line, "" after `ms` without one.
    std::string line(int ms)
    {
        for (;;) {
            const auto end = m_buffer.find('\n');
            if (end != std::string::npos) {
                std::string text = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return text;
            }
            pollfd fd { m_fd, POLLIN, 0 };
            char bytes[256];
            if (poll(&fd, 1, ms) <= 0)
                return {};
            const ssize_t count = read(m_fd, bytes, sizeof bytes);
            if (count <= 0)
                return {};
            m_buffer.append(bytes, size_t(count));
        }
    }

private:
    int m_fd = -1;
    std::string m_buffer;
};

// The wall time of the next level change of the watched pin, 0 if none.
int64_t nextChange(World &watcher)
{
    for (int i = 0; i < 100; ++i) {
        const std::string event = watcher.line(1000);
        if (event.empty())
            return 0;
        long long pin, level, wall;
        if (sscanf(event.c_str(), "ev %lld %lld %lld", &pin, &level, &wall) == 3)
            return wall;
    }
    return 0;
}

void print(const char *what, std::vector<double> microseconds)
{
    if (microseconds.empty()) {
        printf("%-46s no samples\n", what);
        return;
    }
    std::sort(microseconds.begin(), microseconds.end());
    const auto at = [&](double q) { return microseconds[size_t(q * (microseconds.size() - 1))]; };
    printf("%-46s median %7.0f us  p90 %7.0f us  max %7.0f us  (%zu)\n", what, at(0.5), at(0.9),
           microseconds.back(), microseconds.size());
}

// `rounds` times: `act(i)` makes a change and returns its start time,
// `seen(i)` the time it was seen (0 when it was not).
std::vector<double> measure(int rounds, const std::function<int64_t(int)> &act,
                            const std::function<int64_t(int)> &seen)
{
    std::vector<double> result;
    for (int i = 0; i < rounds; ++i) {
        const int64_t start = act(i);
        const int64_t end = seen(i);
        if (end > 0)
            result.push_back(double(end - start) / 1000.0);
        usleep(20000);
    }
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: bench_firmata DEVICE WORLD-SOCKET [rounds]\n");
        return 2;
    }
    const char *device = argv[1];
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 50;
    World world(argv[2]), watcher(argv[2]);
    watcher.ask("watch 2");
    // D2 is output bit 0, D12 input bit 0 on an Uno or a Nano.
    const auto inputSeen = [](const std::function<bool(int)> &high) {
        return [high](int i) {
            for (int64_t give = nowNs() + 1'000'000'000; nowNs() < give;) {
                if (high(i) == (i % 2 == 0))
                    return nowNs();
            }
            return int64_t(0);
        };
    };
    const auto setInput = [&](int i) {
        return std::atoll(world.ask("set 12 " + std::to_string(i % 2 == 0)).c_str() + 3);
    };
    printf("Firmata on %s, %d rounds each\n", device, rounds);
    {
        ferrolink::FirmataDriver driver;
        driver.setUp(device);
        if (driver.findHard(0) != 1) {
            fprintf(stderr, "%s\n", driver.error().c_str());
            return 1;
        }
        print("write -> pin, through the driver",
              measure(
                  rounds,
                  [&](int i) {
                      const int64_t start = nowNs();
                      driver.dout(int16_t(i % 2 == 0));
                      return start;
                  },
                  [&](int) { return nextChange(watcher); }));
        print("input pin -> read, through the driver",
              measure(rounds, setInput, inputSeen([&](int) { return driver.din() & 1; })));
    }
    ferrolink::SerialPort port;
    if (!port.open(device)) {
        fprintf(stderr, "%s\n", port.error().c_str());
        return 1;
    }
    print("write -> pin, bare protocol (3 bytes)",
          measure(
              rounds,
              [&](int i) {
                  const uint8_t bytes[] = { 0x90, uint8_t((i % 2 == 0) << 2), 0 };
                  const int64_t start = nowNs();
                  port.write(bytes, 3);
                  return start;
              },
              [&](int) { return nextChange(watcher); }));
    uint8_t report = 0;
    print("input pin -> port report, bare protocol",
          measure(rounds, setInput, inputSeen([&](int) {
                      uint8_t bytes[64];
                      const ssize_t count = read(port.descriptor(), bytes, sizeof bytes);
                      for (ssize_t k = 0; k + 2 < count; ++k) {
                          if (bytes[k] == 0x91)
                              report = bytes[k + 1];
                      }
                      return (report >> 4) & 1; // D12: port 1, bit 4
                  })));
    return 0;
}
