// The MQTT bridge's speed against a mosquitto of its own, each figure beside
// its floor measured in the same run on the same broker:
//   bench_mqtt HALVEX IDLE-SECONDS
// command -> interface (a consumer's outputs/set until the simulated lines
// change) beside the same consumer's message reaching a bare subscriber;
// input -> consumer (a simulated input changed until a consumer gets
// `inputs`) beside half the poll interval plus that hop; a burst of 10,000
// outputs/set beside the rate the broker delivers to a bare subscriber; and
// halvex's CPU time while nothing happens, at the default poll and at 10 ms.
#include "benchsupport.h"
#include "simulatedinterface.h"

#include <mosquitto.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Poll = 50; // ms, halvex's default

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

pid_t spawn(const std::vector<std::string> &arguments)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char *> argv;
        for (const std::string &argument : arguments)
            argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

void end(pid_t pid)
{
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

// A libmosquitto client driven by hand, on this thread.
struct Client
{
    mosquitto *mosq = nullptr;
    std::vector<std::pair<std::string, std::string>> received;

    explicit Client(int port, const char *id)
    {
        mosq = mosquitto_new(id, true, this);
        mosquitto_int_option(mosq, MOSQ_OPT_TCP_NODELAY, 1);
        mosquitto_message_callback_set(
            mosq, [](mosquitto *, void *self, const mosquitto_message *m) {
                static_cast<Client *>(self)->received.emplace_back(
                    m->topic,
                    std::string(static_cast<const char *>(m->payload), size_t(m->payloadlen)));
            });
        for (int i = 0; i < 100 && mosquitto_connect(mosq, "127.0.0.1", port, 30) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~Client() { mosquitto_destroy(mosq); }
    void subscribe(const char *topic)
    {
        mosquitto_subscribe(mosq, nullptr, topic, 0);
        pump(200);
    }
    void publish(const std::string &topic, const std::string &payload)
    {
        mosquitto_publish(mosq, nullptr, topic.c_str(), int(payload.size()), payload.c_str(), 0,
                          false);
        for (int i = 0; i < 10000 && mosquitto_want_write(mosq); ++i)
            mosquitto_loop_write(mosq, 1);
    }
    void pump(int ms) { mosquitto_loop(mosq, ms, 1); }
    // Waits (at most `ms`) for `topic` = `payload`; true when it came.
    bool await(const std::string &topic, const std::string &payload, int ms,
               size_t seen = ~size_t())
    {
        const auto start = Clock::now();
        for (seen = std::min(seen, received.size()); msSince(start) < ms; pump(5)) {
            for (; seen < received.size(); ++seen) {
                if (received[seen].first == topic && received[seen].second == payload)
                    return true;
            }
        }
        return false;
    }
};

bool awaitOutputs(ferrolink::SimulatedInterface &box, int value, int ms)
{
    const auto start = Clock::now();
    while (box.outputs() != value) {
        if (msSince(start) > ms)
            return false;
        std::this_thread::yield();
    }
    return true;
}

void row(const char *what, std::vector<double> &samples, double floor)
{
    const double median = bench::percentile(samples, 50);
    std::printf("%-34s median %7.3f ms  p99 %7.3f ms  floor %7.3f ms  ratio %.2f\n", what, median,
                bench::percentile(samples, 99), floor, median / floor);
}

double idleCpu(pid_t halvex, int seconds)
{
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double before = bench::processCpuSeconds(halvex);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    return 100.0 * (bench::processCpuSeconds(halvex) - before) / seconds;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    const std::string halvex = argv[1];
    const int idleSeconds = std::atoi(argv[2]);
    setenv("FERROLINK_INTERFACE_NAME",
           ("/ferrolink-bench-mqtt-" + std::to_string(getpid())).c_str(), 1);
    ferrolink::SimulatedInterface box;
    mosquitto_lib_init();
    const int port = freePort();
    const std::string config = "/tmp/ferrolink-bench-mqtt-" + std::to_string(getpid()) + ".conf";
    std::FILE *file = std::fopen(config.c_str(), "w");
    std::fprintf(file,
                 "listener %d 127.0.0.1\nallow_anonymous true\npersistence false\n"
                 "max_queued_messages 0\n",
                 port);
    std::fclose(file);
    const pid_t broker = spawn({ "/usr/sbin/mosquitto", "-c", config });
    const std::string url = "mqtt://127.0.0.1:" + std::to_string(port);
    const std::vector<std::string> common
        = { halvex, "--mqtt", url, "--mqtt-name", "b", "--port", "0", "--mqtt-discovery", "off" };
    pid_t server = spawn(common);
    Client consumer(port, "consumer"), bare(port, "bare");
    for (const char *topic : { "ferrolink/b/status", "ferrolink/b/inputs", "ferrolink/b/outputs" })
        bare.subscribe(topic);
    bare.subscribe("bench/floor");
    if (!bare.await("ferrolink/b/status", "online", 10000, 0)) {
        std::fprintf(stderr, "halvex did not come online\n");
        return 1;
    }
    std::printf("MQTT bridge (mosquitto on 127.0.0.1, simulated interface, poll %d ms)\n", Poll);

    std::vector<double> hops, commands;
    for (int i = 0; i < 400; ++i) {
        const std::string value = std::to_string(1 + i % 250);
        auto start = Clock::now();
        consumer.publish("bench/floor", value);
        if (bare.await("bench/floor", value, 1000))
            hops.push_back(msSince(start));
        start = Clock::now();
        consumer.publish("ferrolink/b/outputs/set", value);
        if (awaitOutputs(box, 1 + i % 250, 1000))
            commands.push_back(msSince(start));
        bare.pump(0);
    }
    const double hop = bench::percentile(hops, 50);
    row("broker hop (floor)", hops, hop);
    row("command -> interface", commands, hop);

    std::vector<double> inputs;
    std::mt19937 random(1);
    for (int i = 0; i < 100; ++i) {
        // At a random moment of the poll: not right after the last look.
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, Poll * 1000)(random)));
        const int value = 1 + i % 250;
        const auto start = Clock::now();
        box.setInputs(uint8_t(value));
        if (bare.await("ferrolink/b/inputs", std::to_string(value), 1000))
            inputs.push_back(msSince(start));
    }
    row("input -> consumer", inputs, Poll / 2.0 + hop);

    bare.received.clear();
    auto start = Clock::now();
    for (int i = 0; i < 10000; ++i)
        consumer.publish("bench/floor", std::to_string(i % 250));
    for (int i = 0; i < 20000 && bare.received.size() < 10000 && msSince(start) < 20000; ++i)
        bare.pump(5);
    const double floorRate = double(bare.received.size()) / msSince(start) * 1000;
    bare.received.clear();
    start = Clock::now();
    for (int i = 0; i < 10000; ++i)
        consumer.publish("ferrolink/b/outputs/set", std::to_string(i % 250));
    consumer.publish("ferrolink/b/outputs/set", "255");
    const bool last = awaitOutputs(box, 255, 20000);
    const double burstMs = msSince(start);
    bare.await("ferrolink/b/outputs", "255", 2000);
    size_t seen = 0;
    for (const auto &[topic, payload] : bare.received)
        seen += topic == "ferrolink/b/outputs";
    std::printf("burst of 10001 outputs/set (QoS 0): %.0f/s, the last on the outputs: %s, "
                "%zu output states published (merged); bare subscriber %.0f/s, ratio %.2f\n",
                10001 / burstMs * 1000, last ? "yes" : "no", seen, floorRate,
                10001 / burstMs * 1000 / floorRate);

    std::printf("idle CPU of halvex --mqtt over %d s: %.2f %% of one core at %d ms", idleSeconds,
                idleCpu(server, idleSeconds), Poll);
    std::fflush(stdout);
    end(server);
    std::vector<std::string> fast = common;
    fast.insert(fast.end(), { "--mqtt-poll", "10" });
    server = spawn(fast);
    std::printf(", %.2f %% at 10 ms\n", idleCpu(server, idleSeconds));
    end(server);
    end(broker);
    std::remove(config.c_str());
    shm_unlink(ferrolink::SimulatedInterface::name());
    return 0;
}
